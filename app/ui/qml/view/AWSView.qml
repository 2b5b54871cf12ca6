import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../components"
import "../styles.js" as S

// Cloud-storage settings. Uploading is not part of this program: nothing
// typed here is read, sent or kept, and the fields are emptied whenever
// the pop-up closes.
Rectangle {
    id: root
    objectName: "aws_popup"
    signal hide_popup()
    color: S.transparent_bg_color

    function clear() {
        key_id.text = ""
        secret.text = ""
        bucket.text = ""
        region.currentIndex = 0
    }
    onVisibleChanged: if (!visible) clear()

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
            RoundText { id: key_id; objectName: "aws_key_id"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Text { text: "AWS Secret key"; color: S.text_color; font.family: S.font_family }
            RoundText { id: secret; objectName: "aws_secret"; Layout.fillWidth: true; echoMode: TextInput.Password }
            Text { text: "Region"; color: S.text_color; font.family: S.font_family }
            RoundComboBox { id: region; objectName: "aws_region"; Layout.fillWidth: true; model: S.aws_model }
            Text { text: "Bucket"; color: S.text_color; font.family: S.font_family }
            RoundText { id: bucket; objectName: "aws_bucket"; Layout.fillWidth: true }
            Text {
                objectName: "aws_notice"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                text: "Uploading is not part of this program: nothing here is sent or kept."
                color: S.gray_text_color
                font.family: S.font_family
                elide: Text.ElideRight
            }
            Item { Layout.fillWidth: true }
            Row {
                Layout.alignment: Qt.AlignRight
                spacing: S.margins
                RoundButton { objectName: "aws_apply"; text: "Apply"; implicitWidth: 80; onClicked: root.hide_popup() }
                RoundButton { objectName: "aws_cancel"; text: "Cancel"; implicitWidth: 80; onClicked: root.hide_popup() }
            }
        }
    }
}
