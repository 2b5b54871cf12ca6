import QtQuick 2.15
import "../styles.js" as S

// A frame-number field over a controller: Enter or Return shows the frame
// typed (at most the last one) and hides the field, Escape only hides it.
// `closed` tells the page to take the keyboard focus back.
RoundText {
    id: root
    property var controller: null
    signal closed()
    visible: false
    validator: RegExpValidator { regExp: /[0-9]*/ }
    font.family: "Inconsolata"

    // Shows the field holding `position`, ready for typing.
    function open(position) {
        text = String(position)
        visible = true
        forceActiveFocus()
        selectAll()
    }
    function close() {
        if (!visible)
            return
        visible = false
        closed()
    }
    function commit() {
        if (controller && text.length > 0) {
            var frame = parseInt(text, 10)
            var last = controller.player_duration - 1
            controller.show_frame(Math.max(0, Math.min(frame, last)))
        }
        close()
    }

    Keys.onReturnPressed: commit()
    Keys.onEnterPressed: commit()
    Keys.onEscapePressed: close()
    onActiveFocusChanged: if (!activeFocus) close()
}
