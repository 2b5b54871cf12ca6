import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

Button {
    id: root
    implicitHeight: S.atom_button_height
    // A click leaves the keys with the page: Space must not press it again.
    focusPolicy: Qt.NoFocus
    font.family: S.font_family
    contentItem: Text {
        text: root.text
        font: root.font
        color: root.enabled ? S.text_color : S.gray_text_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width
        color: !root.enabled ? S.disabled_bg_color
             : root.pressed ? S.button_pressed_color
             : root.hovered ? S.button_hover_color : S.button_normal_color
    }
}
