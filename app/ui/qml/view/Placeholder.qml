import QtQuick 2.15
import "../styles.js" as S

// Stands in for a page whose model is not part of this build yet.
Text {
    property string page: ""
    text: page + " (not part of this build yet)"
    color: S.gray_text_color
    font.family: S.font_family
    font.pixelSize: S.block_label_size
}
