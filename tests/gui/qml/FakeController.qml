import QtQuick 2.15

// Records what the player components and keys ask of a controller.
QtObject {
    property int player_position: 0
    property int player_duration: 100
    property bool player_paused: true
    property var calls: []
    function note(what) {
        calls = calls.concat([what])
        return true
    }
    function play() { return note("play") }
    function pause() { return note("pause") }
    function seek(f) { return note("seek " + f) }
    function show_frame(f) { return note("show " + f) }
}
