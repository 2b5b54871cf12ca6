import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import "../components"
import "../folders.js" as Folders
import "../styles.js" as S

// One side of the File To File page: the source (prefix "src") or the
// target ("dst") of `model`, with its player, timeline, points and
// rectangle. Every value comes from the model's properties of that side.
ColumnLayout {
    id: root
    property var model: null
    property bool source: true
    property bool selected: false
    // While a transfer runs nothing that it reads may change.
    readonly property bool busy: model ? model.in_progress : false
    signal select()
    signal give_focus_back(bool always)

    readonly property string p: source ? "src" : "dst"
    readonly property var controller: model ? model[p + "_controller"] : null
    readonly property var in_point: model ? model[p + "_in_point"] : null
    readonly property var out_point: model ? model[p + "_out_point"] : null
    readonly property bool valid: model ? model[p + "_valid"] : false
    readonly property int frame_width: model ? model[p + "_width"] : 0
    readonly property int frame_height: model ? model[p + "_height"] : 0
    readonly property int matrix: model ? model[p + "_matrix"] : 1
    readonly property int step: model ? Math.max(1, model[p + "_subsampling"]) : 1
    readonly property var audio_tracks: model ? model[p + "_audio_tracks"] : []
    spacing: S.margins

    // A slider handle's value rounded up to a multiple of the step.
    function round_to_step(value, step) {
        var v = Math.round(value)
        return (v + step - 1) & (0xFFFFFF - step + 1)
    }
    function open(url) {
        return model["open_" + p](String(url))
    }
    // After a file opened: the rectangle is the whole picture again.
    function fit_rect_to_picture() {
        right_field.value = frame_width
        left_field.value = 0
        bottom_field.value = frame_height
        top_field.value = 0
    }
    // A side without an open file (never opened, ejected, or its open
    // failed) has no frames to mark.
    function set_in_point() {
        if (controller && valid)
            model["set_" + p + "_in_point"](controller.player_position)
    }
    function set_out_point() {
        if (controller && valid)
            model["set_" + p + "_out_point"](controller.player_position)
    }
    function clear_in_out() {
        model["reset_" + p + "_in_out"]()
    }
    // Whatever opened or closed the file, the rectangle becomes the whole
    // picture, once the fields' bounds follow the new size.
    onFrame_widthChanged: Qt.callLater(fit_rect_to_picture)
    onFrame_heightChanged: Qt.callLater(fit_rect_to_picture)
    Component.onCompleted: {
        // The page shows what the model holds: it outlives the page.
        // Right and bottom first: they bound left and top.
        right_field.value = model[p + "_x1"] > 0 ? model[p + "_x1"] : frame_width
        bottom_field.value = model[p + "_y1"] > 0 ? model[p + "_y1"] : frame_height
        left_field.value = model[p + "_x0"]
        top_field.value = model[p + "_y0"]
    }

    // Made when asked for: the page is rebuilt on every switch.
    Component {
        id: dialog_component
        FileDialog {
            title: root.source ? "Select source file..." : "Select target file..."
            nameFilters: ["Media file (*.mov *.MOV *.mp4 *.MP4 *.mxf *.MXF)"]
            selectExisting: true
            selectMultiple: false
        }
    }
    // The dialog starts in the side's file's folder, else the last used.
    function ask_for_file() {
        var d = dialog_component.createObject(root)
        var start = Folders.start_folder(root.valid ? root.model[root.p + "_file_path"] : "")
        if (start !== "")
            d.folder = start
        open_dialog_shown = d
        d.accepted.connect(function() {
            var url = String(d.fileUrl)
            Folders.used_file(url)
            root.dialog_closed(d)
            if (root.open(url))
                root.select()
        })
        d.rejected.connect(function() { root.dialog_closed(d) })
        d.open()
    }
    // The dialog on show, if any (tests close it as a user would cancel).
    property var open_dialog_shown: null
    // A dialog that closes, whichever way, hands the keys back to the page.
    function dialog_closed(d) {
        if (open_dialog_shown === d)
            open_dialog_shown = null
        d.destroy()
        root.give_focus_back(true)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: S.margins
        RoundButton {
            objectName: root.p + "_open_button"
            text: root.source ? "Source File..." : "Target File..."
            implicitWidth: 120
            enabled: !root.busy
            onClicked: root.ask_for_file()
        }
        RoundButton {
            objectName: root.p + "_eject_button"
            text: "Eject"
            implicitWidth: 80
            enabled: root.valid && !root.busy
            onClicked: root.model["eject_" + root.p]()
        }
        Text {
            objectName: root.p + "_path"
            Layout.fillWidth: true
            text: root.model ? root.model[root.p + "_file_path"] : ""
            color: S.text_color
            font.family: S.font_family
            elide: Text.ElideMiddle
        }
    }

    Rectangle {
        objectName: root.p + "_preview"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        color: "black"
        border.color: S.border_color
        border.width: root.selected ? S.border_width : 0
        GLSLRenderer {
            anchors.fill: parent
            anchors.margins: parent.border.width
            controller: root.controller
        }
        MouseArea {
            objectName: root.p + "_video_click"
            anchors.fill: parent
            onPressed: root.give_focus_back(true)
            onClicked: root.select()
        }
        DropArea {
            anchors.fill: parent
            onDropped: {
                var url = drop.hasUrls ? String(drop.urls[0]) : (drop.hasText ? drop.text.trim() : "")
                if (url.length > 0)
                    root.open(url)
            }
        }
    }

    PlaybackProgress {
        objectName: root.p + "_timeline"
        Layout.fillWidth: true
        controller: root.controller
        in_point: root.in_point
        out_point: root.out_point
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: S.margins
        Text {
            text: "Color Matrix:"
            color: S.text_color
            font.family: S.font_family
        }
        RoundComboBox {
            objectName: root.p + "_matrix"
            implicitWidth: 110
            visible: !ui.is_rgb(root.matrix)
            model: S.ui_matrix
            // The file's matrix on opening (the model sets it), then the
            // user's choice: the controller keeps it across page switches.
            currentIndex: root.controller ? root.controller.color_matrix : -1
            onCurrentIndexChanged: if (currentIndex !== -1 && root.controller) root.controller.set_color_matrix(currentIndex)
        }
        RoundText {
            implicitWidth: 110
            visible: ui.is_rgb(root.matrix)
            readOnly: true
            text: "RGB"
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: root.p + "_timecode"
            visible: !seek.visible
            text: root.controller ? root.controller.tc_position : ""
            color: S.text_color
            font.family: "Inconsolata"
            font.pixelSize: S.atom_label_size
            MouseArea {
                anchors.fill: parent
                onClicked: if (root.controller) seek.open(root.controller.player_position)
            }
        }
        SeekText {
            id: seek
            objectName: root.p + "_seek"
            implicitWidth: 110
            controller: root.controller
            onClosed: root.give_focus_back(true)
        }
        Item { Layout.fillWidth: true }
        Text {
            text: "Audio Track:"
            color: S.text_color
            font.family: S.font_family
        }
        RoundComboBox {
            objectName: root.p + "_audio"
            implicitWidth: 110
            default_text: "No Audio"
            model: root.audio_tracks
            onModelChanged: currentIndex = count > 0 ? 0 : -1
            onCurrentIndexChanged: if (currentIndex !== -1) root.model["set_" + root.p + "_audio_track"](currentIndex)
        }
    }

    PlayerControls {
        objectName: root.p + "_controls"
        controller: root.controller
        onIn_point_clicked: root.set_in_point()
        onOut_point_clicked: root.set_out_point()
        onReset_points_clicked: root.clear_in_out()
    }

    GridLayout {
        objectName: root.p + "_rect_editor"
        Layout.fillWidth: true
        enabled: root.model ? root.model.rect_ready && !root.busy : false
        columns: 5
        columnSpacing: S.margins
        rowSpacing: S.margins_min

        Text { text: "Left"; color: S.text_color; font.family: S.font_family }
        SpinBox {
            focusPolicy: Qt.NoFocus
            id: left_field
            objectName: root.p + "_left"
            editable: true
            from: 0
            to: right_field.value
            stepSize: root.step
            onValueChanged: {
                root.model[root.p + "_x0"] = value
                h_slider.first.value = value
            }
            Keys.onReturnPressed: root.give_focus_back(true)
            Keys.onEnterPressed: root.give_focus_back(true)
            Keys.onEscapePressed: root.give_focus_back(true)
            onActiveFocusChanged: if (!activeFocus) root.give_focus_back(false)
        }
        RangeSlider {
            focusPolicy: Qt.NoFocus
            id: h_slider
            objectName: root.p + "_h_slider"
            Layout.fillWidth: true
            from: 0
            to: root.frame_width
            first.onMoved: left_field.value = root.round_to_step(first.value, root.step)
            second.onMoved: right_field.value = root.round_to_step(second.value, root.step)
        }
        Text { text: "Right"; color: S.text_color; font.family: S.font_family }
        SpinBox {
            focusPolicy: Qt.NoFocus
            id: right_field
            objectName: root.p + "_right"
            editable: true
            from: left_field.value
            to: root.frame_width
            stepSize: root.step
            onValueChanged: {
                root.model[root.p + "_x1"] = value
                h_slider.second.value = value
            }
            Keys.onReturnPressed: root.give_focus_back(true)
            Keys.onEnterPressed: root.give_focus_back(true)
            Keys.onEscapePressed: root.give_focus_back(true)
            onActiveFocusChanged: if (!activeFocus) root.give_focus_back(false)
        }

        Text { text: "Top"; color: S.text_color; font.family: S.font_family }
        SpinBox {
            focusPolicy: Qt.NoFocus
            id: top_field
            objectName: root.p + "_top"
            editable: true
            from: 0
            to: bottom_field.value
            onValueChanged: {
                root.model[root.p + "_y0"] = value
                v_slider.first.value = value
            }
            Keys.onReturnPressed: root.give_focus_back(true)
            Keys.onEnterPressed: root.give_focus_back(true)
            Keys.onEscapePressed: root.give_focus_back(true)
            onActiveFocusChanged: if (!activeFocus) root.give_focus_back(false)
        }
        RangeSlider {
            focusPolicy: Qt.NoFocus
            id: v_slider
            objectName: root.p + "_v_slider"
            Layout.fillWidth: true
            from: 0
            to: root.frame_height
            stepSize: 1
            first.onMoved: top_field.value = Math.round(first.value)
            second.onMoved: bottom_field.value = Math.round(second.value)
        }
        Text { text: "Bottom"; color: S.text_color; font.family: S.font_family }
        SpinBox {
            focusPolicy: Qt.NoFocus
            id: bottom_field
            objectName: root.p + "_bottom"
            editable: true
            from: top_field.value
            to: root.frame_height
            onValueChanged: {
                root.model[root.p + "_y1"] = value
                v_slider.second.value = value
            }
            Keys.onReturnPressed: root.give_focus_back(true)
            Keys.onEnterPressed: root.give_focus_back(true)
            Keys.onEscapePressed: root.give_focus_back(true)
            onActiveFocusChanged: if (!activeFocus) root.give_focus_back(false)
        }
    }
}
