import QtQuick 2.15
import "../components"
import "../keyboard.js" as Keyboard
import "../styles.js" as S

// The Frame Editor page. Until the media-information model is part of the
// build it shows the video item alone; the controller comes from that model.
FocusScope {
    id: root
    objectName: "frame_editor_page"
    property var media: ui.media_info ? ui.media_info : null
    property var controller: media ? media.controller : null

    Rectangle {
        anchors.fill: parent
        color: S.bg_color
    }
    Placeholder {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: S.margins_x2
        page: "Frame Editor: media information"
    }
    Rectangle {
        id: video_box
        color: "black"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: S.margins
        width: parent.width / 2 - S.margins
        height: parent.height / 2
        GLSLRenderer {
            objectName: "frame_video"
            anchors.fill: parent
            controller: root.controller
        }
    }

    function set_in_point() {
        if (media) media.set_in_point(controller.player_position)
    }
    function set_out_point() {
        if (media) media.set_out_point(controller.player_position)
    }
    function clear_in_out() {
        if (media) media.reset_in_out()
    }
    function show_point(cue, player) {
        if (!cue || !cue.valid)
            return
        var was_paused = player.player_paused
        player.pause()
        player.show_frame(cue.point)
        if (!was_paused)
            player.play()
    }
    function show_in_point(player) {
        if (media) show_point(media.in_point, player)
    }
    function show_out_point(player) {
        if (media) show_point(media.out_point, player)
    }

    focus: true
    Keys.onPressed: {
        if (controller)
            event.accepted = Keyboard.keyboard_event(controller, event, root)
    }
}
