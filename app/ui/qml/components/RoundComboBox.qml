import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

// Shows `default_text` while no entry is selected.
ComboBox {
    id: root
    property string default_text: ""
    implicitHeight: S.text_component_height
    // A choice leaves the keys with the page: Space must not open it again.
    focusPolicy: Qt.NoFocus
    font.family: S.font_family
    displayText: currentIndex < 0 ? default_text : currentText
    contentItem: Text {
        leftPadding: S.margins
        text: root.displayText
        font: root.font
        color: root.enabled ? S.text_color : S.gray_text_color
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width
        color: root.enabled ? S.button_normal_color : S.disabled_bg_color
    }
}
