import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

// A page-bar button; `active` marks the page on show.
Button {
    id: root
    property bool active: false
    width: 140
    // The new page takes the keys, not the page bar.
    focusPolicy: Qt.NoFocus
    height: parent ? parent.height : 50
    font.family: S.font_family
    contentItem: Text {
        text: root.text
        font: root.font
        color: root.active ? S.text_color : S.gray_text_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: root.active ? S.active_page_color
             : root.pressed ? S.button_pressed_color
             : root.hovered ? S.button_hover_color : S.button_normal_color
    }
}
