import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../components"
import "../styles.js" as S

// Cloud-storage settings. Nothing typed here is read or kept.
Rectangle {
    id: root
    objectName: "aws_popup"
    signal hide_popup()
    color: S.transparent_bg_color

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
    Rectangle {
        width: 500
        height: 200
        anchors.centerIn: parent
        color: S.bg_color
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width

        GridLayout {
            anchors.fill: parent
            anchors.margins: S.margins_x2
            columns: 2
            columnSpacing: S.margins
            rowSpacing: S.margins_min

            Text { text: "AWS Access key ID"; color: S.text_color; font.family: S.font_family }
            RoundText { Layout.fillWidth: true; echoMode: TextInput.Password }
            Text { text: "AWS Secret key"; color: S.text_color; font.family: S.font_family }
            RoundText { Layout.fillWidth: true; echoMode: TextInput.Password }
            Text { text: "Region"; color: S.text_color; font.family: S.font_family }
            RoundComboBox { Layout.fillWidth: true; model: S.aws_model }
            Text { text: "Bucket"; color: S.text_color; font.family: S.font_family }
            RoundText { Layout.fillWidth: true }
            Item { Layout.fillWidth: true }
            Row {
                Layout.alignment: Qt.AlignRight
                spacing: S.margins
                RoundButton { text: "Apply"; implicitWidth: 80; onClicked: root.hide_popup() }
                RoundButton { text: "Cancel"; implicitWidth: 80; onClicked: root.hide_popup() }
            }
        }
    }
}
