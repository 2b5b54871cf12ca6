import QtQuick 2.15
import QtTest 1.15

// The real window from the program's resources.
TestCase {
    id: test
    name: "MainWindow"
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

    function init() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        waitForRendering(window.contentItem, 5000)
    }

    function cleanup() {
        window.destroy()
        window = null
        wait(0)
    }

    function test_title() {
        compare(window.title, "ORVEX Clipmend v0.6.7")
        compare(ui.title, ui.title)
    }

    function test_is_rgb_data() {
        return [{tag: "3", m: 3, rgb: true}, {tag: "0", m: 0, rgb: false}, {tag: "2", m: 2, rgb: false},
                {tag: "-1", m: -1, rgb: false}]
    }
    function test_is_rgb(data) {
        compare(ui.is_rgb(data.m), data.rgb)
    }

    function test_page_bar() {
        var bar = find(window.header, "page_bar") || window.header
        var names = [["page_frame_editor", "Frame Editor", true], ["page_metadata_editor", "Metadata Editor", true],
                     ["page_file_to_file", "File To File", true], ["page_editor", "Editor", false]]
        for (var i = 0; i < names.length; ++i) {
            var b = find(bar, names[i][0])
            verify(b !== null, names[i][0])
            compare(b.text, names[i][1])
            compare(b.visible, names[i][2])
            compare(b.enabled, names[i][2])
            if (names[i][2])
                compare(b.width, 140)
        }
        compare(bar.height, 50)
        verify(find(bar, "page_frame_editor").active)
    }

    function test_page_switching() {
        var bar = window.header
        var stack = find(window.contentItem, "page_stack")
        var first = stack.currentItem
        compare(first.objectName, "frame_editor_page")
        // The active page's button does not rebuild the page.
        mouseClick(find(bar, "page_frame_editor"))
        compare(stack.currentItem, first)

        var pages = [["page_metadata_editor", "metadata_editor_page"], ["page_file_to_file", "file_to_file_page"],
                     ["page_frame_editor", "frame_editor_page"]]
        for (var i = 0; i < pages.length; ++i) {
            var button = find(bar, pages[i][0])
            mouseClick(button)
            tryCompare(stack.currentItem, "objectName", pages[i][1])
            verify(button.active)
            var others = ["page_frame_editor", "page_metadata_editor", "page_file_to_file"]
            for (var j = 0; j < others.length; ++j)
                if (others[j] !== pages[i][0])
                    verify(!find(bar, others[j]).active, others[j])
        }
        verify(stack.currentItem !== first)
    }

    function test_help_show_shortcuts() {
        var shortcuts = find(window.contentItem, "shortcuts_popup")
        verify(shortcuts !== null)
        verify(!shortcuts.visible)
        var bar = window.menuBar
        verify(bar.visible)
        var help = bar.itemAt(0)
        compare(help.text, "Help")
        mouseClick(help)
        var menu = bar.menuAt(0)
        tryCompare(menu, "opened", true)
        var item = menu.itemAt(0)
        compare(item.text, "Show Shortcuts")
        mouseClick(item)
        tryCompare(shortcuts, "visible", true)
        verify(!window.header.enabled)

        // The dimmed layer takes the clicks meant for the page bar's area
        // below it; OK closes it again.
        var ok = find(shortcuts, "shortcuts_ok")
        mouseClick(ok)
        tryCompare(shortcuts, "visible", false)
        verify(window.header.enabled)
    }

    function test_shortcut_lines() {
        window.show_shortcuts()
        var shortcuts = find(window.contentItem, "shortcuts_popup")
        var texts = []
        function collect(item) {
            if (item.text !== undefined && typeof item.text === "string" && item.textFormat !== undefined)
                texts.push(item.text)
            for (var i = 0; i < item.children.length; ++i)
                collect(item.children[i])
        }
        collect(shortcuts)
        verify(texts.indexOf("<b>Space</b> – Play/Pause") >= 0)
        verify(texts.indexOf("<b>Shift+Arrow Right     </b> – Go 15 frames forward (works only if paused)") >= 0)
        verify(texts.indexOf("<b>Delete/Backspace</b> – Clear In and Out points") >= 0)
        window.show_aws_popup()
        verify(!shortcuts.visible)
        verify(find(window.contentItem, "aws_popup").visible)
        window.hide_popup()
        verify(!find(window.contentItem, "aws_popup").visible)
    }
}
