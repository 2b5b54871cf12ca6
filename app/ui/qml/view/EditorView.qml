import QtQuick 2.15
import "../styles.js" as S

// The hidden editor page.
Rectangle {
    objectName: "editor_page"
    color: S.bg_color
    Placeholder {
        anchors.centerIn: parent
        page: "Editor"
    }
}
