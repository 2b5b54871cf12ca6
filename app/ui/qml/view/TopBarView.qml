import QtQuick 2.15
import "../components"
import "../styles.js" as S

// The page bar: one active page at a time.
Rectangle {
    id: root
    property int active: 0
    signal show_main()
    signal show_meta()
    signal show_f2f()
    signal show_editor()
    height: 50
    color: S.bg_color

    function activate(index) {
        active = index
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: S.margins
        spacing: S.margins_min

        PageButton {
            objectName: "page_frame_editor"
            text: "Frame Editor"
            active: root.active === 0
            onClicked: {
                if (root.active === 0)
                    return
                root.activate(0)
                root.show_main()
            }
        }
        PageButton {
            objectName: "page_metadata_editor"
            text: "Metadata Editor"
            active: root.active === 1
            onClicked: {
                root.activate(1)
                root.show_meta()
            }
        }
        PageButton {
            objectName: "page_file_to_file"
            text: "File To File"
            active: root.active === 2
            onClicked: {
                root.activate(2)
                root.show_f2f()
            }
        }
        PageButton {
            objectName: "page_editor"
            text: "Editor"
            visible: false
            enabled: false
            active: root.active === 3
            onClicked: {
                root.activate(3)
                root.show_editor()
            }
        }
    }
}
