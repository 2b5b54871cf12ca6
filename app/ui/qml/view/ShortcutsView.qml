import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../components"
import "../styles.js" as S

// The list of player keys over a dimmed page that takes all mouse input.
// It is modal for the keys too: while it is up it holds the keyboard, so
// no key reaches the player beneath; Escape, Enter and Return close it.
Rectangle {
    id: root
    objectName: "shortcuts_popup"
    signal hide_popup()
    color: S.transparent_bg_color

    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onPressed: {
        event.accepted = true
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            root.hide_popup()
    }
    Keys.onShortcutOverride: event.accepted = true

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
    Rectangle {
        width: 500
        height: 300
        anchors.centerIn: parent
        color: S.bg_color
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: S.margins_x2
            spacing: S.margins_min
            Repeater {
                model: [
                    "<b>Space</b> – Play/Pause",
                    "<b>Arrow Left</b> – Go to the previous frame (works only if paused)",
                    "<b>Arrow Right</b> – Go to the next frame (works only if paused)",
                    "<b>Shift+Arrow Left </b> – Go 15 frames back (works only if paused)",
                    "<b>Shift+Arrow Right     </b> – Go 15 frames forward (works only if paused)",
                    "<b>I</b> – Set In Point",
                    "<b>O</b> – Set Out Point",
                    "<b>Shift+I</b> – Go to the In Point",
                    "<b>Shift+O</b> – Go to the Out Point",
                    "<b>Delete/Backspace</b> – Clear In and Out points"
                ]
                Text {
                    text: modelData
                    textFormat: Text.StyledText
                    color: S.text_color
                    font.family: S.font_family
                    font.pixelSize: S.media_info_text_size
                }
            }
            Item { Layout.fillHeight: true }
            RoundButton {
                objectName: "shortcuts_ok"
                text: "OK"
                Layout.alignment: Qt.AlignRight
                implicitWidth: 80
                onClicked: root.hide_popup()
            }
        }
    }
}
