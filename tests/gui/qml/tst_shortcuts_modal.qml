import QtQuick 2.15
import QtTest 1.15

// The Shortcuts pop-up is modal: opened from the Help menu with the mouse,
// no player key reaches the page beneath while it is up, a closing key
// takes it down, and the keys then work on the page again.
TestCase {
    id: test
    name: "ShortcutsModal"
    when: windowShown

    property var window: null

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
    function page() {
        return find(window.contentItem, "page_stack").currentItem
    }

    function init() {
        verify(long_clip !== "", "ffmpeg made no clip")
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
    }
    function cleanup() {
        ui.media_info.controller.pause()
        ui.f2f.src_controller.pause()
        ui.f2f.eject_src()
        ui.f2f.eject_dst()
        window.destroy()
        window = null
        wait(0)
    }

    function open_shortcuts() {
        var bar = window.menuBar
        mouseClick(bar.itemAt(0))
        var menu = bar.menuAt(0)
        tryCompare(menu, "opened", true, 5000)
        mouseClick(menu.itemAt(0))
        var shortcuts = find(window.contentItem, "shortcuts_popup")
        tryCompare(shortcuts, "visible", true, 5000)
        tryCompare(menu, "visible", false, 5000)
        return shortcuts
    }

    function test_modal_data() {
        var rows = []
        var closers = [{name: "Escape", key: Qt.Key_Escape}, {name: "Return", key: Qt.Key_Return},
                       {name: "Enter", key: Qt.Key_Enter}]
        var pages = ["Frame Editor", "File To File"]
        for (var p = 0; p < pages.length; ++p)
            for (var c = 0; c < closers.length; ++c)
                rows.push({tag: pages[p] + ", " + closers[c].name, page: pages[p], close: closers[c].key})
        return rows
    }
    function test_modal(data) {
        var c, in_point
        if (data.page === "File To File") {
            mouseClick(find(window.header, "page_file_to_file"))
            tryCompare(page(), "objectName", "file_to_file_page", 5000)
            verify(ui.f2f.open_src(long_clip), ui.f2f.src_error)
            c = ui.f2f.src_controller
            in_point = ui.f2f.src_in_point
            ui.f2f.reset_src_in_out()
        } else {
            verify(page().open_file(long_clip), ui.media_info.error)
            c = ui.media_info.controller
            in_point = ui.media_info.in_point
            ui.media_info.reset_in_out()
        }
        tryCompare(c, "player_duration", 250, 10000)
        c.pause()
        c.show_frame(3)
        tryCompare(c, "player_position", 3, 5000)

        var shortcuts = open_shortcuts()
        // Every player key, pressed while the pop-up is up, changes nothing.
        var keys = [Qt.Key_Space, Qt.Key_K, Qt.Key_Right, Qt.Key_Left, Qt.Key_I, Qt.Key_O, Qt.Key_Delete]
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i])
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        wait(300)
        verify(c.player_paused, "Space or K played behind the pop-up")
        compare(c.player_position, 3)
        verify(!in_point.valid, "I set an in point behind the pop-up")
        verify(shortcuts.visible)

        keyClick(data.close)
        tryCompare(shortcuts, "visible", false, 5000)
        verify(window.header.enabled)
        // The page has the keys again.
        keyClick(Qt.Key_Right)
        tryCompare(c, "player_position", 4, 5000)
        keyClick(Qt.Key_Space)
        tryCompare(c, "player_paused", false, 10000)
        keyClick(Qt.Key_Space)
        tryCompare(c, "player_paused", true, 10000)
    }
}
