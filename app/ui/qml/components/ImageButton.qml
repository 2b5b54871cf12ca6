import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

// An icon button; `hover` is true while the pointer is over it.
Item {
    id: root
    property alias source: image.source
    property string tooltip: ""
    property bool hover: area.containsMouse
    signal clicked()
    implicitWidth: 48
    implicitHeight: 48
    opacity: enabled ? (hover ? 1.0 : 0.85) : 0.4

    Image {
        id: image
        anchors.centerIn: parent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    // Below the button: above it lies the row with the timecode, which
    // the pointer on Play would otherwise hide.
    property alias tip: tip
    ToolTip {
        id: tip
        objectName: "tooltip"
        parent: root
        visible: root.tooltip !== "" && area.containsMouse
        text: root.tooltip
        x: (root.width - width) / 2
        y: root.height + S.margins_min
    }
}
