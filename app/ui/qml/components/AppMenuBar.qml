import QtQuick 2.15
import QtQuick.Controls 2.15

// Drawn by Qt Quick Controls: Qt.labs.platform has no native menu bar on
// Linux without a global-menu theme, and "Help" must stay reachable.
MenuBar {
    id: root
    signal show_shortcuts()

    Menu {
        objectName: "help_menu"
        title: "Help"
        MenuItem {
            objectName: "show_shortcuts_item"
            text: "Show Shortcuts"
            onTriggered: root.show_shortcuts()
        }
    }
}
