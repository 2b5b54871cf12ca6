import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import "../components"
import "../keyboard.js" as Keyboard
import "../folders.js" as Folders
import "../styles.js" as S

// The Frame Editor page: the open file's tracks on the left, its player
// and the frame operations on the right. Everything shown comes from the
// models; the page keeps nothing of its own.
FocusScope {
    id: root
    objectName: "frame_editor_page"
    readonly property var media: ui.media_info
    readonly property var controller: media.controller
    readonly property var blur: ui.blur
    readonly property bool busy: blur.in_progress

    // Opens a path or a file URL unless a job runs on the open file.
    function open_file(url) {
        if (busy)
            return false
        var opened = media.open(String(url))
        if (opened)
            Folders.used_file(media.file_path)
        return opened
    }

    // A new picture (every open announces its size) starts with the whole
    // picture as the rectangle.
    Connections {
        target: root.media
        function onWidth_changed() {
            root.blur.x0 = 0
            root.blur.x1 = root.media.width
        }
        function onHeight_changed() {
            root.blur.y0 = 0
            root.blur.y1 = root.media.height
        }
    }

    // A box showing one side of the blur model's rectangle. It takes the
    // model's value again whenever its range moves, so a range that lags
    // behind the model never leaves a clamped value on show.
    component RectBox: SpinBox {
        property int shown: 0
        editable: true
        function sync() {
            value = shown
        }
        onShownChanged: sync()
        onFromChanged: sync()
        onToChanged: sync()
        Component.onCompleted: sync()
        Keys.onReturnPressed: root.take_keys()
        Keys.onEnterPressed: root.take_keys()
        Keys.onEscapePressed: root.take_keys()
        // The arrows leave the keys with the page; typing in the text takes
        // them until Enter, Escape or a click elsewhere.
        focusPolicy: Qt.NoFocus
    }

    // Without an open file there are no frames to mark.
    function set_in_point() {
        if (media.valid)
            media.set_in_point(controller.player_position)
    }
    function set_out_point() {
        if (media.valid)
            media.set_out_point(controller.player_position)
    }
    function clear_in_out() {
        media.reset_in_out()
    }
    function show_point(cue, player) {
        if (!cue.valid)
            return
        var was_paused = player.player_paused
        player.pause()
        player.show_frame(cue.point)
        if (!was_paused)
            player.play()
    }
    function show_in_point(player) {
        show_point(media.in_point, player)
    }
    function show_out_point(player) {
        show_point(media.out_point, player)
    }
    // Rounded up to a multiple of the chroma step, as the encoder needs.
    function to_step(value, step) {
        return (Math.round(value) + step - 1) & (0xffffff - step + 1)
    }

    focus: true
    Keys.onPressed: event.accepted = Keyboard.keyboard_event(controller, event, root)

    // The page's own keys: a field that is done hands them back here. The
    // page is a focus scope, so focusing the page itself would return the
    // keys to whichever field had them last.
    function take_keys() {
        key_sink.forceActiveFocus()
    }
    Item {
        id: key_sink
        objectName: "key_sink"
        focus: true
    }

    // A click on the background or the video hands the keys back to the
    // page, whatever field had them.
    Rectangle {
        anchors.fill: parent
        color: S.bg_color
        MouseArea {
            objectName: "page_background"
            anchors.fill: parent
            onPressed: root.take_keys()
        }
    }

    // Left column: the file, its tracks and the frame operations. It is
    // the narrower one, so the picture gets the room: at 1280x720 the
    // picture is more than half the window wide, and the track list is
    // what shrinks (it scrolls).
    Item {
        id: left_half
        objectName: "left_column"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: S.margins_x2
        width: Math.max(460, Math.round(root.width * 0.36))

        Text {
            id: path_text
            objectName: "file_path_text"
            anchors.left: parent.left
            anchors.right: parent.right
            text: root.media.file_path
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: S.media_info_title_size
            elide: Text.ElideMiddle
        }
        MedioInfoList {
            objectName: "media_info_list"
            anchors.top: path_text.bottom
            anchors.topMargin: S.margins
            anchors.bottom: edit_holder.top
            anchors.bottomMargin: S.margins
            anchors.left: parent.left
            anchors.right: parent.right
            media: root.media
        }
        // The frame operations, or the running job in their place; the
        // place keeps the edit area's height so nothing moves when a job
        // starts or ends.
        Item {
            id: edit_holder
            anchors.bottom: file_buttons.top
            anchors.bottomMargin: S.margins
            anchors.left: parent.left
            anchors.right: parent.right
            height: edit_area.height

            // The rectangle and the frame operations; hidden while a job runs.
            Rectangle {
                id: edit_area
                objectName: "edit_area"
                visible: !root.busy
                enabled: root.media.valid
                width: edit_holder.width
                height: edit_column.implicitHeight + 2 * S.margins_x2
                color: "transparent"
                radius: S.component_radius
                border.color: S.border_color
                border.width: S.border_width

                Column {
                    id: edit_column
                    anchors.fill: parent
                    anchors.margins: S.margins_x2
                    spacing: S.margins

                    Text {
                        text: "Edit Settings"
                        color: S.text_color
                        font.family: S.font_family
                        font.pixelSize: S.block_label_size
                    }
                    Row {
                        spacing: S.margins
                        Text { text: "Left"; color: S.text_color; font.family: S.font_family; width: 50; anchors.verticalCenter: parent.verticalCenter }
                        RectBox {
                            id: left_box
                            objectName: "left_box"
                            from: 0
                            to: right_box.value
                            stepSize: root.media.subsampling
                            shown: root.blur.x0
                            onValueModified: root.blur.x0 = value
                        }
                        Text { text: "Right"; color: S.text_color; font.family: S.font_family; width: 50; anchors.verticalCenter: parent.verticalCenter }
                        RectBox {
                            id: right_box
                            objectName: "right_box"
                            from: left_box.value
                            to: root.media.width
                            stepSize: root.media.subsampling
                            shown: root.blur.x1 ? root.blur.x1 : root.media.width
                            onValueModified: root.blur.x1 = value
                        }
                    }
                    RangeSlider {
                        focusPolicy: Qt.NoFocus
                        objectName: "horizontal_slider"
                        width: parent.width
                        from: 0
                        to: root.media.width
                        first.value: left_box.value
                        second.value: right_box.value
                        first.onMoved: root.blur.x0 = root.to_step(first.value, root.media.subsampling)
                        second.onMoved: root.blur.x1 = root.to_step(second.value, root.media.subsampling)
                    }
                    Row {
                        spacing: S.margins
                        Text { text: "Top"; color: S.text_color; font.family: S.font_family; width: 50; anchors.verticalCenter: parent.verticalCenter }
                        RectBox {
                            id: top_box
                            objectName: "top_box"
                            from: 0
                            to: bottom_box.value
                            shown: root.blur.y0
                            onValueModified: root.blur.y0 = value
                        }
                        Text { text: "Bottom"; color: S.text_color; font.family: S.font_family; width: 50; anchors.verticalCenter: parent.verticalCenter }
                        RectBox {
                            id: bottom_box
                            objectName: "bottom_box"
                            from: top_box.value
                            to: root.media.height
                            shown: root.blur.y1 ? root.blur.y1 : root.media.height
                            onValueModified: root.blur.y1 = value
                        }
                    }
                    RangeSlider {
                        focusPolicy: Qt.NoFocus
                        objectName: "vertical_slider"
                        width: parent.width
                        from: 0
                        to: root.media.height
                        stepSize: 1
                        first.value: top_box.value
                        second.value: bottom_box.value
                        first.onMoved: root.blur.y0 = Math.round(first.value)
                        second.onMoved: root.blur.y1 = Math.round(second.value)
                    }
                    Row {
                        spacing: S.margins
                        RoundButton {
                            objectName: "insert_png_button"
                            text: "Insert from PNG..."
                            implicitWidth: 160
                            onClicked: root.ask(image_dialog)
                        }
                        RoundButton {
                            objectName: "save_png_button"
                            text: "Save to PNG..."
                            implicitWidth: 160
                            onClicked: root.ask(folder_dialog)
                        }
                    }
                }
            }

            // The running job.
            Column {
                id: progress_area
                objectName: "progress_area"
                visible: root.busy
                width: edit_holder.width
                spacing: S.margins
                Text {
                    text: "Processing..."
                    color: S.text_color
                    font.family: S.font_family
                }
                ProcessProgress {
                    objectName: "process_progress"
                    width: parent.width
                    length: root.blur.length
                    position: root.blur.position
                }
                RoundButton {
                    objectName: "cancel_button"
                    text: "Cancel"
                    implicitWidth: 120
                    onClicked: root.blur.abort_process()
                }
            }
        }
        Row {
            id: file_buttons
            anchors.bottom: parent.bottom
            spacing: S.margins
            RoundButton {
                objectName: "reload_button"
                text: "Reload"
                implicitWidth: 120
                enabled: root.media.valid && !root.busy
                onClicked: root.open_file(root.media.file_path)
            }
            RoundButton {
                objectName: "open_button"
                text: "Open file..."
                implicitWidth: 120
                enabled: !root.busy
                onClicked: root.ask(open_dialog)
            }
        }
    }

    // Right half: the video, its timeline and controls, and the edit area.
    Column {
        id: right_half
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: S.margins_x2
        width: parent.width - left_half.width - 3 * S.margins_x2
        spacing: S.margins

        Rectangle {
            id: video_box
            color: "black"
            width: parent.width
            // The video takes what everything shown beneath it leaves, so a
            // 1280x720 window shows all of it, whatever lines are added.
            readonly property real beneath: {
                var h = 0
                for (var i = 0; i < right_half.children.length; ++i) {
                    var c = right_half.children[i]
                    if (c !== video_box && c.visible)
                        h += c.height + right_half.spacing
                }
                return h
            }
            height: Math.max(90, Math.min(width * 9 / 16, root.height - 2 * S.margins_x2 - beneath))
            GLSLRenderer {
                objectName: "frame_video"
                anchors.fill: parent
                controller: root.controller
            }
            MouseArea {
                objectName: "video_click"
                anchors.fill: parent
                onPressed: root.take_keys()
            }
            DropArea {
                objectName: "video_drop"
                anchors.fill: parent
                onDropped: {
                    if (root.busy)
                        return
                    var url = drop.hasUrls ? drop.urls[0] : drop.text
                    if (url)
                        root.open_file(url)
                }
            }
        }

        PlaybackProgress {
            id: timeline
            objectName: "playback_progress"
            width: parent.width
            controller: root.controller
            in_point: root.media.in_point
            out_point: root.media.out_point
        }

        Item {
            id: controls_row
            width: parent.width
            height: S.text_component_height
            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: S.margins
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Color Matrix:"
                    color: S.text_color
                    font.family: S.font_family
                }
                RoundComboBox {
                    objectName: "color_matrix_box"
                    width: 110
                    model: S.ui_matrix
                    // The controller keeps a hand-picked matrix for the open
                    // file; the page is rebuilt on every switch.
                    currentIndex: root.controller.color_matrix
                    onCurrentIndexChanged: {
                        if (currentIndex !== -1)
                            root.controller.set_color_matrix(currentIndex)
                    }
                }
            }
            Item {
                anchors.centerIn: parent
                width: 220
                height: parent.height
                Text {
                    id: timecode_text
                    objectName: "timecode_text"
                    anchors.centerIn: parent
                    visible: !seek_text.visible
                    text: root.controller.tc_position
                    color: S.text_color
                    font.family: "Inconsolata"
                    font.pixelSize: S.block_label_size
                    MouseArea {
                        anchors.fill: parent
                        onClicked: seek_text.open(root.controller.player_position)
                    }
                }
                SeekText {
                    id: seek_text
                    objectName: "seek_text"
                    anchors.fill: parent
                    controller: root.controller
                    onClosed: root.take_keys()
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: S.margins
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Audio Track:"
                    color: S.text_color
                    font.family: S.font_family
                }
                RoundComboBox {
                    id: audio_box
                    objectName: "audio_track_box"
                    width: 110
                    model: root.media.audio_tracks
                    default_text: "No Audio"
                    currentIndex: count > 0 ? 0 : -1
                    onCurrentIndexChanged: {
                        if (currentIndex !== -1)
                            root.media.set_audio_track(currentIndex)
                    }
                    Connections {
                        target: root.media
                        function onAudio_tracks_changed() {
                            audio_box.currentIndex = root.media.audio_tracks.length > 0 ? 0 : -1
                        }
                    }
                }
            }
        }

        PlayerControls {
            id: player_controls
            objectName: "player_controls"
            anchors.horizontalCenter: parent.horizontalCenter
            controller: root.controller
            onIn_point_clicked: root.set_in_point()
            onOut_point_clicked: root.set_out_point()
            onReset_points_clicked: root.clear_in_out()
        }

        // Reserved lines: what the last job wrote (or a restore found on
        // opening) and the sound warning keep their place whether they say
        // anything or not, so nothing on the page moves when they do.
        Item {
            id: status_area
            objectName: "status_area"
            width: parent.width
            height: 2 * status_metrics.height + S.margins_min
            FontMetrics {
                id: status_metrics
                font.family: S.font_family
            }
            Text {
                objectName: "job_status"
                width: parent.width
                height: status_metrics.height
                visible: text !== ""
                text: root.media.status
                horizontalAlignment: Text.AlignHCenter
                color: S.text_color
                font.family: S.font_family
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                objectName: "no_sound_text"
                y: status_metrics.height + S.margins_min
                height: status_metrics.height
                visible: root.controller.no_sound_output
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No sound output: no audio device could be opened"
                color: S.text_color
                opacity: 0.6
                font.family: S.font_family
            }
        }

    }

    // Dialogs are made when asked for: a page is rebuilt on every switch.
    function ask(dialog) {
        var d = dialog.createObject(root)
        var start = Folders.start_folder(root.media.valid ? root.media.file_path : "")
        if (start !== "")
            d.folder = start
        open_dialog_shown = d
        d.accepted.connect(function() {
            var url = String(d.fileUrl)
            if (dialog === folder_dialog)
                Folders.used_folder(url)
            else
                Folders.used_file(url)
            root.dialog_closed(d)
            if (dialog === open_dialog)
                root.open_file(url)
            else if (dialog === image_dialog)
                root.blur.apply_img(root.controller.player_position, root.controller.player_position, url)
            else
                root.blur.save_png(root.controller.player_position, root.controller.player_position, url)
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
        root.take_keys()
    }
    Component {
        id: open_dialog
        FileDialog {
            title: "Choose a file to open..."
            selectExisting: true
            selectMultiple: false
            nameFilters: [S.media_filter]
        }
    }
    Component {
        id: image_dialog
        FileDialog {
            title: "Please choose a file to open..."
            selectExisting: true
            selectMultiple: false
            nameFilters: [S.image_filter]
        }
    }
    Component {
        id: folder_dialog
        FileDialog {
            title: "Please choose a file to open..."
            selectFolder: true
        }
    }

    // An error over the whole page until OK; nothing beneath takes clicks.
    Rectangle {
        objectName: "error_popup"
        anchors.fill: parent
        visible: root.media.error !== ""
        color: S.transparent_bg_color
        z: 5
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
        }
        Rectangle {
            width: 640
            height: 160
            anchors.centerIn: parent
            color: S.bg_color
            radius: S.component_radius
            border.color: S.border_color
            border.width: S.border_width
            Text {
                objectName: "error_text"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: error_ok.top
                anchors.margins: S.margins_x2
                text: root.media.error
                color: S.text_color
                font.family: S.font_family
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            RoundButton {
                id: error_ok
                objectName: "error_ok"
                text: "OK"
                implicitWidth: 80
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: S.margins_x2
                onClicked: root.media.reset_error()
            }
        }
    }
}
