import QtQuick 2.15
import QtTest 1.15

// The quiet line under the Frame Editor's player when the file has sound
// but no sound device plays it (the clock sink is forced for these tests).
TestCase {
    id: test
    name: "SoundOutput"
    when: windowShown

    property var window: null
    property var page: null

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = find(kids[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            var inContent = find(item.contentItem, name)
            if (inContent)
                return inContent
        }
        return null
    }

    SignalSpy {
        id: received
        signalName: "received"
    }

    function init() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        page = find(window.contentItem, "page_stack").currentItem
        compare(page.objectName, "frame_editor_page")
        received.target = ui.media_info.controller
    }

    function cleanup() {
        ui.media_info.controller.pause()
        window.destroy()
        window = null
        page = null
        wait(0)
    }

    function open(name) {
        received.clear()
        verify(page.open_file("file://" + fixtures + "/" + name))
        tryVerify(function() { return received.count > 0 }, 10000)
    }

    function test_line_shows_while_a_file_with_sound_is_open() {
        var line = find(page, "no_sound_text")
        verify(line !== null)
        verify(!line.visible)
        open("prores_std_2pcm_tc.mov")
        tryCompare(line, "visible", true)
        compare(line.text, "No sound output: no audio device could be opened")
        // Playing goes on by the clock.
        var c = ui.media_info.controller
        received.clear()
        mouseClick(find(page, "play_button"))
        tryVerify(function() { return received.count > 3 }, 10000)
        mouseClick(find(page, "pause_button"))
        tryCompare(c, "player_paused", true)
        // A file without sound has nothing to miss; the line's place stays,
        // so the player and its buttons do not move under the mouse.
        function place(name) {
            var item = find(page, name)
            var p = item.mapToItem(null, 0, 0)
            return name + " " + p.x + "," + p.y + " " + item.width + "x" + item.height
        }
        var before = [place("play_button"), place("frame_video"), place("playback_progress")]
        open("prores_hq_moov_end.mov")
        tryCompare(line, "visible", false)
        waitForRendering(page, 5000)
        compare([place("play_button"), place("frame_video"), place("playback_progress")], before)
    }
}
