import QtQuick 2.15
import QtTest 1.15

// The hidden editor page, reached only through the window's function.
TestCase {
    name: "EditorPage"
    when: windowShown

    property var window: null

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
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        tryCompare(window, "visible", true)
    }
    function cleanup() {
        window.destroy()
        wait(0)
    }

    function test_page_and_timeline() {
        window.show_editor()
        var stack = find(window.contentItem, "page_stack")
        tryCompare(stack.currentItem, "objectName", "editor_page")
        var page = stack.currentItem
        compare(find(page, "editor_settings").width, 300)
        var timeline = find(page, "editor_timeline")
        compare(timeline.height, page.height / 2 - 8)
        // A tick every 20 pixels across the ruler.
        var frames = find(timeline, "timeline_frames")
        compare(frames.ticks, Math.floor(frames.width / 20) + 1)
        compare(timeline.rows, 1)
        mouseClick(find(timeline, "timeline_add_row"))
        mouseClick(find(timeline, "timeline_add_row"))
        compare(timeline.rows, 3)
        compare(find(frames, "timeline_rows").count, 3)
        mouseClick(find(timeline, "timeline_remove_row"))
        mouseClick(find(timeline, "timeline_remove_row"))
        mouseClick(find(timeline, "timeline_remove_row"))
        compare(timeline.rows, 1)
        compare(find(timeline, "timeline_open").text, "Open..")
        verify(find(timeline, "timeline_position") !== null)
        verify(find(timeline, "timeline_zoom") !== null)
    }
}
