import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

// A slim slider in the page style, for the editor timeline.
Slider {
    id: root
    implicitHeight: 16
    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: root.availableWidth
        height: 4
        radius: 2
        color: S.button_normal_color
        border.color: S.border_color
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + root.availableHeight / 2 - height / 2
        width: 24
        height: 12
        radius: S.component_radius
        color: root.pressed ? S.button_pressed_color : S.disabled_bg_color
    }
}
