import QtQuick 2.15
import "../styles.js" as S

// A bar filled to position / length.
Rectangle {
    id: root
    property real position: 0
    property real length: 1
    height: 8
    radius: S.component_radius
    color: S.button_normal_color
    border.color: S.border_color
    border.width: S.border_width

    Rectangle {
        objectName: "fill"
        x: 0
        height: parent.height
        radius: S.component_radius
        color: S.active_page_color
        width: root.length > 0 ? parent.width * Math.min(Math.max(root.position / root.length, 0), 1) : 0
    }
}
