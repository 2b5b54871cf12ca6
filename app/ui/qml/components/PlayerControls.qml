import QtQuick 2.15
import "../styles.js" as S

// The nine player buttons over one controller. The three point buttons
// only signal: each page keeps its cue points in its own model.
Row {
    id: root
    property var controller: null
    signal in_point_clicked()
    signal out_point_clicked()
    signal reset_points_clicked()
    spacing: S.margins_min

    readonly property int position: controller ? controller.player_position : 0
    readonly property int duration: controller ? controller.player_duration : 1
    readonly property bool paused: controller ? controller.player_paused : true

    ImageButton {
        objectName: "first_frame_button"
        source: "qrc:/img/first_frame.png"
        tooltip: "Position to the first frame"
        onClicked: {
            if (!root.controller)
                return
            root.controller.pause()
            root.controller.show_frame(0)
        }
    }
    ImageButton {
        objectName: "in_point_button"
        source: "qrc:/img/in_point.png"
        tooltip: "Set In point to current frame"
        onClicked: root.in_point_clicked()
    }
    ImageButton {
        objectName: "prev_frame_button"
        source: "qrc:/img/prev_frame.png"
        tooltip: "Position to the privous frame"
        onClicked: {
            if (!root.controller)
                return
            var position = root.position
            root.controller.pause()
            if (position > 0)
                root.controller.show_frame(position - 1)
        }
    }
    ImageButton {
        objectName: "play_button"
        source: "qrc:/img/play.png"
        tooltip: "Play"
        visible: root.paused
        onClicked: if (root.controller) root.controller.play()
    }
    ImageButton {
        objectName: "pause_button"
        source: "qrc:/img/pause.png"
        tooltip: "Pause"
        visible: !root.paused
        onClicked: if (root.controller) root.controller.pause()
    }
    ImageButton {
        objectName: "next_frame_button"
        source: "qrc:/img/next_frame.png"
        tooltip: "Position to the next frame"
        onClicked: {
            if (!root.controller)
                return
            var position = root.position
            root.controller.pause()
            if (position + 1 < root.duration)
                root.controller.show_frame(position + 1)
        }
    }
    ImageButton {
        objectName: "out_point_button"
        source: "qrc:/img/out_point.png"
        tooltip: "Set Out point to current frame"
        onClicked: root.out_point_clicked()
    }
    ImageButton {
        objectName: "last_frame_button"
        source: "qrc:/img/last_frame.png"
        tooltip: "Position to the last frame"
        onClicked: {
            if (!root.controller)
                return
            root.controller.pause()
            root.controller.show_frame(Math.max(root.duration - 1, 0))
        }
    }
    ImageButton {
        objectName: "reset_points_button"
        source: "qrc:/img/reset_in_out.png"
        tooltip: "Remove In and Out points"
        onClicked: root.reset_points_clicked()
    }
}
