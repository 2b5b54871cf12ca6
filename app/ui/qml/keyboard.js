.pragma library
// The player keys every page shares. Returns true when the key was handled;
// the page sets event.accepted from it.

function keyboard_event(controller, event, component) {
    var position = controller.player_position
    var duration = controller.player_duration
    var paused = controller.player_paused
    if (event.modifiers & Qt.ShiftModifier) {
        switch (event.key) {
        case Qt.Key_I:
            component.show_in_point(controller)
            return true
        case Qt.Key_O:
            component.show_out_point(controller)
            return true
        case Qt.Key_Right:
            if (paused) {
                if (position + 15 < duration)
                    controller.show_frame(position + 15)
                else
                    controller.show_frame(Math.max(duration - 1, 0))
            }
            return true
        case Qt.Key_Left:
            if (paused)
                controller.show_frame(position - 15 > 0 ? position - 15 : 0)
            return true
        default:
            return false
        }
    }
    switch (event.key) {
    case Qt.Key_K:
    case Qt.Key_Space:
        if (paused)
            controller.play()
        else
            controller.pause()
        return true
    case Qt.Key_I:
        component.set_in_point()
        return true
    case Qt.Key_O:
        component.set_out_point()
        return true
    case Qt.Key_Backspace:
    case Qt.Key_Delete:
        component.clear_in_out()
        return true
    case Qt.Key_Right:
        if (paused && position + 1 < duration)
            controller.show_frame(position + 1)
        return true
    case Qt.Key_Left:
        if (paused && position - 1 >= 0)
            controller.show_frame(position - 1)
        return true
    default:
        return false
    }
}
