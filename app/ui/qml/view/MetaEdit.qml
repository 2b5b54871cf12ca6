import QtQuick 2.15
import "../styles.js" as S

// The Metadata Editor page; filled in with its model.
Rectangle {
    objectName: "metadata_editor_page"
    color: S.bg_color
    Placeholder {
        anchors.centerIn: parent
        page: "Metadata Editor"
    }
}
