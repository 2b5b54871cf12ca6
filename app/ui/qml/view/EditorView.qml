import QtQuick 2.15
import "../styles.js" as S

// The hidden editor page: two video panels without a player, an empty
// settings panel and the timeline's area beneath.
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
                width: (panels.width - S.margins) / 2
                height: panels.height
                color: "black"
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
        color: S.button_normal_color
        border.color: S.border_color
        border.width: S.border_width
    }
    Rectangle {
        objectName: "editor_timeline"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: S.margins
        height: parent.height / 2 - 2 * S.margins
        color: S.button_normal_color
        border.color: S.border_color
        border.width: S.border_width
    }
}
