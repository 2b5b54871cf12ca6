import QtQuick 2.15
import ORVEXClipmend 0.5
import "../styles.js" as S

// The video item at its own aspect ratio, centred in whatever room the
// page gives it.
Flickable {
    id: root
    property PlaybackController controller: null
    property alias renderer: loader.item
    clip: true
    interactive: false
    contentWidth: width
    contentHeight: height

    Loader {
        id: loader
        sourceComponent: VideoRenderer {
            objectName: "video_renderer"
            controller: root.controller
        }
        property real aspect: item ? item.aspect_ratio : 16 / 9
        width: root.width / aspect < root.height ? root.width : root.height * aspect
        height: root.width / aspect < root.height ? root.width / aspect : root.height
        x: (root.width - width) / 2
        y: (root.height - height) / 2
    }

    // Pictures this program does not draw: one line over the blank one.
    Text {
        objectName: "picture_note"
        anchors.centerIn: parent
        width: parent.width - 20
        visible: text !== ""
        text: root.controller ? root.controller.picture_note : ""
        color: S.text_color
        font.family: S.font_family
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
