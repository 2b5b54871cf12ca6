import QtQuick 2.15
import "../styles.js" as S

// The column beside the editor timeline's rows: open a clip, add or
// remove a row.
Column {
    id: root
    signal open_clicked()
    signal add_row()
    signal remove_row()
    spacing: S.margins_min

    RoundButton {
        objectName: "timeline_open"
        text: "Open.."
        width: parent.width
        onClicked: root.open_clicked()
    }
    Row {
        spacing: S.margins_min
        RoundButton {
            objectName: "timeline_add_row"
            text: "+"
            width: (root.width - S.margins_min) / 2
            onClicked: root.add_row()
        }
        RoundButton {
            objectName: "timeline_remove_row"
            text: "-"
            width: (root.width - S.margins_min) / 2
            onClicked: root.remove_row()
        }
    }
}
