import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "../components"
import "../keyboard.js" as Keyboard
import "../styles.js" as S

// The File To File page: a source on the left and a target on the right,
// each with its own player, and the transfer between them. The page keeps
// only which side is selected; the keys and the page functions act on it.
Rectangle {
    id: root
    objectName: "file_to_file_page"
    color: S.bg_color
    focus: true
    property var model: ui.f2f
    // 0: the source, 1: the target.
    property int selected: 0
    readonly property bool busy: model.in_progress
    readonly property bool points_set: model.src_in_point.valid && model.src_out_point.valid &&
                                       model.dst_in_point.valid && model.dst_out_point.valid
    readonly property bool can_apply: model.src_valid && model.dst_valid && !busy && points_set
    signal show_aws_popup()

    function selected_side() {
        return selected === 0 ? src_side : dst_side
    }
    function set_in_point() {
        selected_side().set_in_point()
    }
    function set_out_point() {
        selected_side().set_out_point()
    }
    function clear_in_out() {
        selected_side().clear_in_out()
    }
    function show_point(point, player) {
        if (!point.valid)
            return
        var was_paused = player.player_paused
        player.pause()
        player.show_frame(point.point)
        if (!was_paused)
            player.play()
    }
    function show_in_point(player) {
        show_point(selected_side().in_point, player)
    }
    function show_out_point(player) {
        show_point(selected_side().out_point, player)
    }
    // A field that is done hands the keys back to the page; one that only
    // lost the focus does so unless another control took it.
    function give_focus_back(always) {
        Qt.callLater(function() {
            var item = root.Window.activeFocusItem
            if (always || !item || item === root.Window.contentItem)
                root.forceActiveFocus()
        })
    }

    Keys.onPressed: event.accepted = Keyboard.keyboard_event(selected_side().controller, event, root)
    Component.onCompleted: forceActiveFocus()

    // A click on the background hands the keys back to the page.
    MouseArea {
        objectName: "page_background"
        anchors.fill: parent
        onPressed: root.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: S.margins_x2
        spacing: S.margins

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: S.margins_x2
            FileToFileSide {
                id: src_side
                objectName: "f2f_source"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                model: root.model
                source: true
                selected: root.selected === 0
                onSelect: root.selected = 0
                onGive_focus_back: root.give_focus_back(always)
            }
            FileToFileSide {
                id: dst_side
                objectName: "f2f_target"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                model: root.model
                source: false
                // The transfer writes the target: nothing of it may change.
                enabled: !root.busy
                selected: root.selected === 1
                onSelect: root.selected = 1
                onGive_focus_back: root.give_focus_back(always)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: S.margins
            ProcessProgress {
                objectName: "f2f_progress"
                Layout.fillWidth: true
                visible: root.busy
                length: root.model.length
                position: root.model.progress
            }
            // What the last transfer wrote, or a restore found on opening:
            // in the row's own room, so nothing moves when it shows.
            Text {
                objectName: "f2f_status"
                Layout.fillWidth: true
                visible: !root.busy
                text: root.model.status
                color: S.text_color
                font.family: S.font_family
                elide: Text.ElideMiddle
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
            }
            RoundButton {
                objectName: "apply_button"
                text: "Apply to Target File"
                implicitWidth: 180
                enabled: root.can_apply
                onClicked: root.model.apply()
            }
            RoundButton {
                objectName: "apply_aws_button"
                text: "Apply to AWS S3 File"
                implicitWidth: 180
                enabled: root.can_apply
                onClicked: root.show_aws_popup()
            }
        }
    }

    // Errors of either side, in one box over the page.
    Rectangle {
        objectName: "f2f_error"
        anchors.fill: parent
        color: S.transparent_bg_color
        visible: root.model.src_error !== "" || root.model.dst_error !== ""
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
                objectName: "f2f_error_text"
                anchors.fill: parent
                anchors.margins: S.margins_x2
                anchors.bottomMargin: S.margins_x2 + S.atom_button_height + S.margins
                text: [root.model.src_error, root.model.dst_error].filter(function(e) { return e !== "" }).join("\n")
                color: S.text_color
                font.family: S.font_family
                font.pixelSize: 14
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            RoundButton {
                objectName: "f2f_error_ok"
                text: "OK"
                implicitWidth: 80
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: S.margins_x2
                onClicked: {
                    root.model.reset_src_error()
                    root.model.reset_dst_error()
                    root.forceActiveFocus()
                }
            }
        }
    }
}
