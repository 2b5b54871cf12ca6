import QtQuick 2.15
import QtTest 1.15
import "qrc:/keyboard.js" as Keyboard

// The player keys every page shares, pressed for real on a focused item
// that hands them to the keyboard script like the pages do.
FocusScope {
    id: page
    width: 200
    height: 200
    focus: true

    property var page_calls: []
    property bool last_accepted: false
    function note(what) { page_calls = page_calls.concat([what]) }
    function set_in_point() { note("set_in") }
    function set_out_point() { note("set_out") }
    function clear_in_out() { note("clear") }
    function show_in_point(player) { note(player === fake ? "show_in" : "show_in, wrong player") }
    function show_out_point(player) { note(player === fake ? "show_out" : "show_out, wrong player") }

    FakeController { id: fake }

    Item {
        id: target
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            event.accepted = Keyboard.keyboard_event(fake, event, page)
            page.last_accepted = event.accepted
        }
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function init() {
            fake.calls = []
            page.page_calls = []
            target.forceActiveFocus()
        }

        // Position 10 of 100 unless the row says otherwise.
        function test_key_data() {
            var S = Qt.ShiftModifier
            var N = Qt.NoModifier
            return [
                {tag: "Shift+I", key: Qt.Key_I, mod: S, paused: true, page: ["show_in"], calls: [], handled: true},
                {tag: "Shift+O", key: Qt.Key_O, mod: S, paused: true, page: ["show_out"], calls: [], handled: true},
                {tag: "Shift+I playing", key: Qt.Key_I, mod: S, paused: false, page: ["show_in"], calls: [],
                 handled: true},
                {tag: "Shift+Right", key: Qt.Key_Right, mod: S, paused: true, calls: ["show 25"], handled: true},
                {tag: "Shift+Right near the end", key: Qt.Key_Right, mod: S, paused: true, pos: 90,
                 calls: ["show 99"], handled: true},
                {tag: "Shift+Right at 85", key: Qt.Key_Right, mod: S, paused: true, pos: 85, calls: ["show 99"],
                 handled: true},
                {tag: "Shift+Right at 84", key: Qt.Key_Right, mod: S, paused: true, pos: 84, calls: ["show 99"],
                 handled: true},
                {tag: "Shift+Right at 83", key: Qt.Key_Right, mod: S, paused: true, pos: 83, calls: ["show 98"],
                 handled: true},
                {tag: "Shift+Right playing", key: Qt.Key_Right, mod: S, paused: false, calls: [], handled: true},
                {tag: "Shift+Left at 10", key: Qt.Key_Left, mod: S, paused: true, calls: ["show 0"], handled: true},
                {tag: "Shift+Left at 40", key: Qt.Key_Left, mod: S, paused: true, pos: 40, calls: ["show 25"],
                 handled: true},
                {tag: "Shift+Left at 15", key: Qt.Key_Left, mod: S, paused: true, pos: 15, calls: ["show 0"],
                 handled: true},
                {tag: "Shift+Left playing", key: Qt.Key_Left, mod: S, paused: false, pos: 40, calls: [],
                 handled: true},
                {tag: "Shift+K", key: Qt.Key_K, mod: S, paused: true, calls: [], handled: false},
                {tag: "Shift+Space", key: Qt.Key_Space, mod: S, paused: true, calls: [], handled: false},
                {tag: "K paused", key: Qt.Key_K, mod: N, paused: true, calls: ["play"], handled: true},
                {tag: "K playing", key: Qt.Key_K, mod: N, paused: false, calls: ["pause"], handled: true},
                {tag: "Space paused", key: Qt.Key_Space, mod: N, paused: true, calls: ["play"], handled: true},
                {tag: "Space playing", key: Qt.Key_Space, mod: N, paused: false, calls: ["pause"], handled: true},
                {tag: "I", key: Qt.Key_I, mod: N, paused: true, page: ["set_in"], calls: [], handled: true},
                {tag: "O", key: Qt.Key_O, mod: N, paused: true, page: ["set_out"], calls: [], handled: true},
                {tag: "Backspace", key: Qt.Key_Backspace, mod: N, paused: true, page: ["clear"], calls: [],
                 handled: true},
                {tag: "Delete", key: Qt.Key_Delete, mod: N, paused: true, page: ["clear"], calls: [],
                 handled: true},
                {tag: "Right", key: Qt.Key_Right, mod: N, paused: true, calls: ["show 11"], handled: true},
                {tag: "Right at the last frame", key: Qt.Key_Right, mod: N, paused: true, pos: 99, calls: [],
                 handled: true},
                {tag: "Right playing", key: Qt.Key_Right, mod: N, paused: false, calls: [], handled: true},
                {tag: "Left", key: Qt.Key_Left, mod: N, paused: true, calls: ["show 9"], handled: true},
                {tag: "Left at 0", key: Qt.Key_Left, mod: N, paused: true, pos: 0, calls: [], handled: true},
                {tag: "Left playing", key: Qt.Key_Left, mod: N, paused: false, calls: [], handled: true},
                {tag: "A", key: Qt.Key_A, mod: N, paused: true, calls: [], handled: false},
                {tag: "Up", key: Qt.Key_Up, mod: N, paused: true, calls: [], handled: false},
            ]
        }
        function test_key(data) {
            fake.player_position = data.pos !== undefined ? data.pos : 10
            fake.player_duration = 100
            fake.player_paused = data.paused
            keyClick(data.key, data.mod)
            compare(fake.calls, data.calls)
            compare(page.page_calls, data.page ? data.page : [])
            compare(page.last_accepted, data.handled)
        }
    }
}
