import QtQuick 2.15
import "../components"
import "../styles.js" as S

// The hidden editor page: two video panels with no player yet, an empty
// settings panel and the timeline across the bottom half.
Rectangle {
    id: root
    objectName: "editor_page"
    color: S.bg_color

    Row {
        id: panels
        anchors.left: parent.left
        anchors.right: settings.left
        anchors.top: parent.top
        anchors.margins: S.margins
        height: parent.height / 2 - 2 * S.margins
        spacing: S.margins
        Repeater {
            model: 2
            Rectangle {
                objectName: "editor_video_panel"
                width: (panels.width - S.margins) / 2
                height: panels.height
                color: "black"
                GLSLRenderer {
                    anchors.fill: parent
                }
            }
        }
    }
    Rectangle {
        id: settings
        objectName: "editor_settings"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: S.margins
        width: 300
        height: panels.height
        color: S.bg_color
        border.color: S.border_color
        border.width: S.border_width
    }
    ORVEXTimeline {
        objectName: "editor_timeline"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: S.margins
        height: parent.height / 2 - S.margins
    }
}
