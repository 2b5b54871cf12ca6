import QtQuick 2.15
import "../styles.js" as S

// The editor timeline's ruler, a tick every 20 pixels, above its rows.
Item {
    id: root
    property int rows: 1
    readonly property int ticks: width > 0 ? Math.floor(width / 20) + 1 : 0
    clip: true

    Item {
        id: ruler
        objectName: "timeline_ruler"
        width: parent.width
        height: 20
        Repeater {
            objectName: "timeline_ticks"
            model: root.ticks
            Rectangle {
                x: index * 20
                y: index % 5 === 0 ? 0 : ruler.height / 2
                width: 1
                height: ruler.height - y
                color: S.gray_text_color
            }
        }
    }
    Column {
        anchors.top: ruler.bottom
        anchors.topMargin: S.margins_min
        width: parent.width
        spacing: S.margins_min
        Repeater {
            objectName: "timeline_rows"
            model: root.rows
            Rectangle {
                width: root.width
                height: S.atom_button_height
                color: S.button_normal_color
                border.color: S.border_color
                border.width: S.border_width
            }
        }
    }
}
