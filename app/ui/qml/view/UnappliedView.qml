import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../components"
import "../styles.js" as S

// Asked before the Metadata Editor lets go of a file whose changes its
// Apply has not written: each answer does what it says, and nothing is
// dropped without one. Over a dimmed window that takes all mouse input and
// every key.
FocusScope {
    id: root
    objectName: "unapplied_popup"
    visible: false
    property var model: null
    property string path: ""
    property var changes: []
    // What was asked for (eject, open another file, close the window).
    property var then: null

    function ask(m, action) {
        if (!m || !m.has_unapplied()) {
            action()
            return
        }
        model = m
        path = m.file_path
        changes = m.unapplied_changes()
        then = action
        visible = true
        forceActiveFocus()
    }
    function finish(go) {
        var action = then
        then = null
        visible = false
        if (go && action)
            action()
    }
    function apply() {
        model.apply_file_data()
        // A refused or failed write says why and keeps the file open.
        finish(model.error === "" && !model.has_unapplied())
    }

    // Escape is Cancel; no other key reaches the page beneath.
    Keys.onPressed: {
        if (event.key === Qt.Key_Escape)
            finish(false)
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: S.transparent_bg_color
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
        }
    }
    Rectangle {
        width: 640
        height: Math.max(200, column.implicitHeight + 2 * S.margins_x2)
        anchors.centerIn: parent
        color: S.bg_color
        radius: S.component_radius
        border.color: S.border_color
        border.width: S.border_width

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: S.margins_x2
            spacing: S.margins_min
            Text {
                objectName: "unapplied_title"
                Layout.fillWidth: true
                text: "Changes not yet written to " + root.path + ":"
                color: S.text_color
                font.family: S.font_family
                font.pixelSize: S.media_info_text_size
                wrapMode: Text.WrapAnywhere
            }
            Repeater {
                model: root.changes
                Text {
                    text: modelData
                    color: S.text_color
                    font.family: S.font_family
                    font.pixelSize: S.media_info_text_size
                    leftPadding: S.margins
                }
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: S.margins
                RoundButton {
                    objectName: "unapplied_apply"
                    text: "Apply"
                    implicitWidth: 90
                    onClicked: root.apply()
                }
                RoundButton {
                    objectName: "unapplied_discard"
                    text: "Discard"
                    implicitWidth: 90
                    onClicked: root.finish(true)
                }
                RoundButton {
                    objectName: "unapplied_cancel"
                    text: "Cancel"
                    implicitWidth: 90
                    onClicked: root.finish(false)
                }
            }
        }
    }
}
