import QtQuick 2.15
import "../styles.js" as S

// The playback timeline of one controller: a bar filled to position /
// length with the in and out marks of two optional cue points. A click
// shows the frame under the pointer, at most the last one, and playback
// goes on from there if it was running.
Item {
    id: root
    property var controller: null
    property var in_point: null
    property var out_point: null
    readonly property int position: controller ? controller.player_position : 0
    readonly property int length: controller ? controller.player_duration : 1
    implicitHeight: 26

    // The frame a click at x asks for.
    function frame_at(x) {
        if (length <= 0 || width <= 0)
            return 0
        var frame = Math.floor(x * length / width)
        return Math.max(0, Math.min(frame, length - 1))
    }
    function seek_to(x) {
        if (!controller)
            return
        var was_playing = !controller.player_paused
        var frame = frame_at(x)
        controller.pause()
        if (was_playing) {
            controller.seek(frame)
            controller.play()
        } else {
            controller.show_frame(frame)
        }
    }

    Rectangle {
        id: bar
        objectName: "progress_bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 8
        radius: S.component_radius
        color: S.button_normal_color
        border.color: S.border_color
        border.width: S.border_width
        Rectangle {
            objectName: "progress_fill"
            height: parent.height
            radius: S.component_radius
            color: S.text_color
            width: root.length > 0 ? parent.width * Math.min(Math.max(root.position / root.length, 0), 1) : 0
        }
    }
    Image {
        objectName: "in_point_mark"
        source: "qrc:/img/in_point_mark.png"
        visible: root.in_point !== null && root.in_point.valid
        x: root.in_point ? root.width * root.in_point.progress_point - width / 2 : 0
        anchors.verticalCenter: parent.verticalCenter
    }
    Image {
        objectName: "out_point_mark"
        source: "qrc:/img/out_point_mark.png"
        visible: root.out_point !== null && root.out_point.valid
        x: root.out_point ? root.width * root.out_point.progress_point - width / 2 : 0
        anchors.verticalCenter: parent.verticalCenter
    }
    MouseArea {
        objectName: "progress_area"
        anchors.fill: parent
        onClicked: root.seek_to(mouse.x)
    }
}
