import QtQuick 2.15
import "../styles.js" as S

// The hidden editor page's timeline: controls on the left, the ruler and
// rows beside them, and two sliders beneath (position and zoom).
Rectangle {
    id: root
    property int rows: 1
    color: S.bg_color
    border.color: S.border_color
    border.width: S.border_width

    TimelineControls {
        id: controls
        objectName: "timeline_controls"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: S.margins
        width: 140
        onAdd_row: root.rows += 1
        onRemove_row: if (root.rows > 1) root.rows -= 1
    }
    TimelineFrames {
        objectName: "timeline_frames"
        anchors.left: controls.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: sliders.top
        anchors.margins: S.margins
        rows: root.rows
    }
    Column {
        id: sliders
        anchors.left: controls.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: S.margins
        ORVEXScrollBar {
            objectName: "timeline_position"
            width: parent.width
        }
        ORVEXScrollBar {
            objectName: "timeline_zoom"
            width: parent.width
        }
    }
}
