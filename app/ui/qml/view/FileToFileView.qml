import QtQuick 2.15
import "../components"
import "../styles.js" as S

// The File To File page; until its model is part of the build it shows the
// two players' video items.
Rectangle {
    id: root
    objectName: "file_to_file_page"
    color: S.bg_color
    property var model: ui.f2f ? ui.f2f : null

    Row {
        anchors.fill: parent
        anchors.margins: S.margins
        spacing: S.margins
        Repeater {
            model: 2
            Rectangle {
                width: (root.width - 3 * S.margins) / 2
                height: root.height / 2
                color: "black"
                GLSLRenderer {
                    anchors.fill: parent
                    controller: root.model ? (index === 0 ? root.model.src_controller : root.model.dst_controller)
                                           : null
                }
            }
        }
    }
    Placeholder {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: S.margins_x2
        page: "File To File"
    }
}
