import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

TextField {
    id: root
    implicitHeight: S.text_component_height
    font.family: S.font_family
    color: enabled ? S.text_color : S.gray_text_color
    selectByMouse: true
    background: Rectangle {
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width
        color: root.enabled ? S.button_normal_color : S.disabled_bg_color
    }
}
