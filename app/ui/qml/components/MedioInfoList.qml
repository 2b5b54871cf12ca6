import QtQuick 2.15
import QtQuick.Controls 2.15
import "../styles.js" as S

// The tracks of the open file: each track's name and, beneath it, its
// rows. A name past the model's records (the filler the model adds so that
// every open changes the list) is not shown.
ListView {
    id: root
    property var media: null
    model: media ? media.track_names : []
    clip: true
    spacing: S.margins
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: Column {
        id: track
        readonly property int track_index: index
        visible: root.media !== null && root.media.is_valid_record(track_index)
        height: visible ? implicitHeight : 0
        width: root.width
        spacing: S.margins_min
        Text {
            objectName: "track_title"
            text: modelData
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: S.media_info_title_size
            font.bold: true
        }
        Repeater {
            model: track.visible ? root.media.records(track.track_index) : 0
            Text {
                objectName: "track_row"
                x: S.margins_x2
                text: root.media.record(track.track_index, index)
                color: S.gray_text_color
                font.family: S.font_family
                font.pixelSize: S.media_info_text_size
            }
        }
    }
}
