import QtQuick 2.15
import QtTest 1.15

// The shared player components from the program's resources, over a
// controller that records what it is asked.
Item {
    id: scene
    width: 800
    height: 200

    FakeController { id: fake }
    QtObject {
        id: cue_in
        property bool valid: false
        property double progress_point: 0
    }
    QtObject {
        id: cue_out
        property bool valid: false
        property double progress_point: 0
    }

    TestCase {
        id: test
        name: "PlayerComponents"
        when: windowShown

        property var made: null

        function make(url, props) {
            var component = Qt.createComponent(url)
            compare(component.status, Component.Ready, component.errorString())
            made = component.createObject(scene, props)
            verify(made !== null)
            return made
        }

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = find(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function init() {
            fake.player_position = 0
            fake.player_duration = 100
            fake.player_paused = true
            fake.calls = []
            cue_in.valid = false
            cue_out.valid = false
        }
        function cleanup() {
            if (made)
                made.destroy()
            made = null
            wait(0)
        }

        // A click at x on a 400-wide bar of 100 frames; the far right edge
        // asks for the last frame, never one past it.
        function test_progress_click_data() {
            return [
                {tag: "paused, middle", x: 200, paused: true, duration: 100, calls: ["pause", "show 50"]},
                {tag: "paused, left edge", x: 0, paused: true, duration: 100, calls: ["pause", "show 0"]},
                {tag: "paused, right edge", x: 400, paused: true, duration: 100, calls: ["pause", "show 99"]},
                {tag: "playing, middle", x: 100, paused: false, duration: 100, calls: ["pause", "seek 25", "play"]},
                {tag: "one frame", x: 399, paused: true, duration: 1, calls: ["pause", "show 0"]},
                {tag: "no frames", x: 200, paused: true, duration: 0, calls: ["pause", "show 0"]},
            ]
        }
        function test_progress_click(data) {
            var bar = make("qrc:/components/PlaybackProgress.qml", {controller: fake, width: 400})
            fake.player_paused = data.paused
            fake.player_duration = data.duration
            bar.seek_to(data.x)
            compare(fake.calls, data.calls)
        }

        function test_progress_bar_click_and_marks() {
            var bar = make("qrc:/components/PlaybackProgress.qml",
                           {controller: fake, width: 400, in_point: cue_in, out_point: cue_out})
            mouseClick(bar, 300, bar.height / 2)
            compare(fake.calls, ["pause", "show 75"])

            fake.player_position = 25
            compare(find(bar, "progress_fill").width, find(bar, "progress_bar").width / 4)

            var in_mark = find(bar, "in_point_mark")
            var out_mark = find(bar, "out_point_mark")
            verify(!in_mark.visible)
            verify(!out_mark.visible)
            cue_in.progress_point = 0.25
            cue_in.valid = true
            cue_out.progress_point = 0.5
            cue_out.valid = true
            verify(in_mark.visible)
            verify(out_mark.visible)
            compare(in_mark.x, 100 - 5.5)
            compare(out_mark.x, 200 - 5.5)
        }

        // Each button with its tooltip and what it asks of the controller
        // at position 10 of 100 while paused.
        function test_player_buttons_data() {
            return [
                {tag: "first", name: "first_frame_button", tip: "Position to the first frame",
                 calls: ["pause", "show 0"]},
                {tag: "previous", name: "prev_frame_button", tip: "Position to the privous frame",
                 calls: ["pause", "show 9"]},
                {tag: "play", name: "play_button", tip: "Play", calls: ["play"]},
                {tag: "next", name: "next_frame_button", tip: "Position to the next frame",
                 calls: ["pause", "show 11"]},
                {tag: "last", name: "last_frame_button", tip: "Position to the last frame",
                 calls: ["pause", "show 99"]},
                {tag: "in", name: "in_point_button", tip: "Set In point to current frame", calls: [], signal: "in"},
                {tag: "out", name: "out_point_button", tip: "Set Out point to current frame", calls: [],
                 signal: "out"},
                {tag: "reset", name: "reset_points_button", tip: "Remove In and Out points", calls: [],
                 signal: "reset"},
            ]
        }
        function test_player_buttons(data) {
            var controls = make("qrc:/components/PlayerControls.qml", {controller: fake})
            var signals = []
            controls.in_point_clicked.connect(function() { signals.push("in") })
            controls.out_point_clicked.connect(function() { signals.push("out") })
            controls.reset_points_clicked.connect(function() { signals.push("reset") })
            fake.player_position = 10
            var button = find(controls, data.name)
            verify(button !== null)
            verify(button.visible)
            compare(button.tooltip, data.tip)
            mouseClick(button)
            compare(fake.calls, data.calls)
            compare(signals, data.signal ? [data.signal] : [])
        }

        function test_player_buttons_at_the_ends() {
            var controls = make("qrc:/components/PlayerControls.qml", {controller: fake})
            // At the first frame "previous" only pauses; at the last "next" too.
            mouseClick(find(controls, "prev_frame_button"))
            compare(fake.calls, ["pause"])
            fake.calls = []
            fake.player_position = 99
            mouseClick(find(controls, "next_frame_button"))
            compare(fake.calls, ["pause"])
            // Play shows while paused, Pause while playing.
            verify(find(controls, "play_button").visible)
            verify(!find(controls, "pause_button").visible)
            fake.player_paused = false
            verify(!find(controls, "play_button").visible)
            verify(find(controls, "pause_button").visible)
            fake.calls = []
            mouseClick(find(controls, "pause_button"))
            compare(fake.calls, ["pause"])
        }

        function test_seek_text_data() {
            return [
                {tag: "enter", typed: "42", key: Qt.Key_Enter, calls: ["show 42"]},
                {tag: "return", typed: "7", key: Qt.Key_Return, calls: ["show 7"]},
                {tag: "past the end", typed: "500", key: Qt.Key_Return, calls: ["show 99"]},
                {tag: "letters ignored", typed: "1a2", key: Qt.Key_Return, calls: ["show 12"]},
                {tag: "empty", typed: "", key: Qt.Key_Return, calls: []},
                {tag: "escape", typed: "42", key: Qt.Key_Escape, calls: []},
            ]
        }
        function test_seek_text(data) {
            var field = make("qrc:/components/SeekText.qml", {controller: fake, width: 120})
            var closed = 0
            field.closed.connect(function() { ++closed })
            verify(!field.visible)
            field.open(31)
            verify(field.visible)
            compare(field.text, "31")
            tryCompare(field, "activeFocus", true)
            keyClick(Qt.Key_Backspace)
            compare(field.text, "")
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed[i])
            keyClick(data.key)
            compare(fake.calls, data.calls)
            verify(!field.visible)
            compare(closed, 1)
        }
    }
}
