import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "qrc:/folders.js" as Folders

// Small things a user meets on every page: where the file dialogs start,
// marks on a side without a file, where a button's tooltip shows, and the
// Metadata Editor's scroll bar. Clicked, hovered and typed as a user does.
TestCase {
    id: test
    name: "PageDetails"
    when: windowShown

    property var window: null

    function find(item, name, hidden_too) {
        if (!item)
            return null
        if (item.objectName === name && (hidden_too || item.visible !== false))
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = find(kids[i], name, hidden_too)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            var inContent = find(item.contentItem, name, hidden_too)
            if (inContent)
                return inContent
        }
        return null
    }
    function page() {
        return find(window.contentItem, "page_stack").currentItem
    }
    function show(tab, name) {
        if (page().objectName !== name) {
            mouseClick(find(window.header, tab))
            tryCompare(page(), "objectName", name, 5000)
        }
    }
    function folder_url(path) {
        return "file://" + path.substring(0, path.lastIndexOf("/"))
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
        ui.media_info.reset_error()
        ui.f2f.src_controller.pause()
        ui.f2f.dst_controller.pause()
        ui.f2f.eject_src()
        ui.f2f.eject_dst()
        ui.f2f.reset_src_error()
        ui.f2f.reset_dst_error()
        ui.meta_editor.eject()
        ui.meta_editor.reset_error()
        window.destroy()
        window = null
        wait(0)
    }

    // Each page's open buttons, with the item whose `open_dialog_shown`
    // is the dialog they open and how the page opens a file without it.
    function openers() {
        return [
            {tag: "Frame Editor", tab: "page_frame_editor", page: "frame_editor_page", button: "open_button",
             owner: function() { return page() },
             open: function(path) { return ui.media_info.open(path) }},
            {tag: "Metadata Editor", tab: "page_metadata_editor", page: "metadata_editor_page",
             button: "open_button", owner: function() { return page() },
             open: function(path) { return ui.meta_editor.open(path) }},
            {tag: "File To File source", tab: "page_file_to_file", page: "file_to_file_page",
             button: "src_open_button", owner: function() { return find(page(), "f2f_source") },
             open: function(path) { return ui.f2f.open_src(path) }},
            {tag: "File To File target", tab: "page_file_to_file", page: "file_to_file_page",
             button: "dst_open_button", owner: function() { return find(page(), "f2f_target") },
             open: function(path) { return ui.f2f.open_dst(path) }},
        ]
    }
    function click_open(o) {
        var owner = o.owner()
        mouseClick(find(owner, o.button))
        var d = null
        tryVerify(function() { d = owner.open_dialog_shown; return d !== null && d !== undefined }, 5000,
                  o.tag + ": no dialog")
        return d
    }

    // With a file open, a page's dialog starts in that file's folder,
    // whichever folder another page used last.
    function test_dialog_starts_in_the_open_files_folder_data() {
        return openers()
    }
    function test_dialog_starts_in_the_open_files_folder(data) {
        show(data.tab, data.page)
        // The last file chosen came from elsewhere.
        Folders.used_file(f2f_files.source)
        verify(data.open(long_clip), data.tag)
        var d = click_open(data)
        compare(String(d.folder), folder_url(long_clip))
        d.reject()
    }

    // Without a file open, a dialog starts in the folder the last file was
    // chosen in, on whichever page.
    function test_dialog_starts_in_the_last_folder_used() {
        var all = openers()
        var chosen = [long_clip, f2f_files.source, fixtures + "/prores_std_2pcm_tc.mov", long_clip]
        for (var i = 0; i < all.length; ++i) {
            var o = all[i]
            show(o.tab, o.page)
            var d = click_open(o)
            d.clearSelection()
            verify(d.addSelection("file://" + chosen[i]))
            d.accept()
            var owner = o.owner()
            tryVerify(function() { return !owner.open_dialog_shown }, 5000)
            // The next page, with no file, starts where this one chose.
            var next = all[(i + 1) % all.length]
            ui.media_info.open("/no/such/file.mov")
            ui.media_info.reset_error()
            ui.meta_editor.eject()
            ui.f2f.eject_src()
            ui.f2f.eject_dst()
            show(next.tab, next.page)
            d = click_open(next)
            compare(String(d.folder), folder_url(chosen[i]), o.tag + " then " + next.tag)
            d.reject()
            tryVerify(function() { return !next.owner().open_dialog_shown }, 5000)
        }
    }

    // I and O, by key and by button, mark nothing on a side whose file
    // failed to open, or that has none; they do once it opens.
    function test_marks_need_an_open_file_data() {
        return [
            {tag: "Frame Editor, failed open", f2f: false, bad: "/no/such/file.mov"},
            {tag: "Frame Editor, not a media file", f2f: false, bad: fixtures + "/../make_mxf.sh"},
            {tag: "File To File, failed open", f2f: true, bad: "/no/such/file.mov"},
            {tag: "File To File, not a media file", f2f: true, bad: fixtures + "/../make_mxf.sh"},
            {tag: "File To File, ejected", f2f: true, bad: ""},
        ]
    }
    function test_marks_need_an_open_file(data) {
        var c, in_point, out_point, open, eject, ok, controls, select
        if (data.f2f) {
            show("page_file_to_file", "file_to_file_page")
            c = ui.f2f.src_controller
            in_point = ui.f2f.src_in_point
            out_point = ui.f2f.src_out_point
            open = function(p) { return ui.f2f.open_src(p) }
            eject = function() { mouseClick(find(page(), "src_eject_button")) }
            ok = "f2f_error_ok"
            controls = "src_controls"
            select = function() { mouseClick(find(page(), "src_preview")) }
        } else {
            c = ui.media_info.controller
            in_point = ui.media_info.in_point
            out_point = ui.media_info.out_point
            open = function(p) { return page().open_file(p) }
            ok = "error_ok"
            controls = "player_controls"
            select = function() { mouseClick(find(page(), "video_click")) }
        }
        // Open: the keys mark.
        verify(open(long_clip))
        tryCompare(c, "player_duration", 250, 10000)
        c.pause()
        c.show_frame(7)
        tryCompare(c, "player_position", 7, 5000)
        select()
        keyClick(Qt.Key_I)
        tryCompare(in_point, "valid", true, 5000)
        keyClick(Qt.Key_Delete)
        tryCompare(in_point, "valid", false, 5000)

        if (data.bad !== "") {
            verify(!open(data.bad))
            var button = find(page(), ok)
            verify(button !== null, ok)
            mouseClick(button)
            tryVerify(function() { return find(page(), ok) === null }, 5000, "the error stays")
        } else {
            eject()
        }
        select()
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_O)
        var row = find(page(), controls)
        mouseClick(find(row, "in_point_button"))
        mouseClick(find(row, "out_point_button"))
        wait(100)
        verify(!in_point.valid, "an in point on a side without a file")
        verify(!out_point.valid, "an out point on a side without a file")
    }

    // Play's tooltip shows below the buttons, never over the timecode
    // above them, and inside the window.
    function test_tooltip_leaves_the_timecode_visible_data() {
        return [
            {tag: "Frame Editor", f2f: false, controls: "player_controls", timecode: "timecode_text"},
            {tag: "File To File", f2f: true, controls: "src_controls", timecode: "src_timecode"},
        ]
    }
    function test_tooltip_leaves_the_timecode_visible(data) {
        if (data.f2f) {
            show("page_file_to_file", "file_to_file_page")
            verify(ui.f2f.open_src(long_clip), ui.f2f.src_error)
        } else {
            verify(page().open_file(long_clip), ui.media_info.error)
        }
        var buttons = ["play_button", "first_frame_button", "next_frame_button"]
        var tc = find(page(), data.timecode)
        verify(tc !== null)
        var t = tc.mapToItem(null, 0, 0)
        for (var i = 0; i < buttons.length; ++i) {
            var button = find(find(page(), data.controls), buttons[i])
            verify(button !== null, buttons[i])
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(button.tip, "visible", true, 5000)
            var tip = button.tip
            var p = button.mapToItem(null, tip.x, tip.y)
            var apart = p.x >= t.x + tc.width || p.x + tip.width <= t.x || p.y >= t.y + tc.height ||
                        p.y + tip.height <= t.y
            verify(apart, buttons[i] + "'s tooltip at " + p.x + "," + p.y + " " + tip.width + "x" + tip.height +
                          " over the timecode at " + t.x + "," + t.y + " " + tc.width + "x" + tc.height)
            verify(p.y + tip.height <= window.height, "below the window")
            mouseMove(tc, 1, 1)
            tryCompare(tip, "visible", false, 5000)
        }
    }

    // At 1920x1080 the Metadata Editor's blocks may not fit: the scroll bar
    // then shows without a scroll first, and dragging it brings the
    // lowest Apply into view.
    function test_metadata_editor_shows_its_scroll_bar_data() {
        return [{tag: "1920x1080, MOV", w: 1920, h: 1080, file: meta_copy, apply: "apply_file_data"},
                {tag: "1280x720, MOV", w: 1280, h: 720, file: meta_copy, apply: "apply_file_data"},
                {tag: "1280x720, MXF", w: 1280, h: 720, file: fixtures + "/mxf_prores_op1a.mxf",
                 apply: "apply_mxf_data"}]
    }
    function test_metadata_editor_shows_its_scroll_bar(data) {
        window.visibility = Window.Windowed
        window.width = data.w
        window.height = data.h
        tryCompare(window, "height", data.h, 5000)
        show("page_metadata_editor", "metadata_editor_page")
        verify(ui.meta_editor.open(data.file), ui.meta_editor.error)
        var apply = find(page(), data.apply)
        var bar = find(page(), "meta_vertical_scroll", true)
        verify(apply !== null, data.apply)
        verify(bar !== null)
        var flick = bar.parent
        // The blocks settle into their places after the open.
        tryVerify(function() { return flick.contentHeight > 300 }, 5000, "the blocks were not laid out")
        waitForRendering(page(), 2000)
        var below = function() {
            return apply.mapToItem(flick, 0, 0).y + apply.height > flick.height
        }
        if (!below()) {
            // It fits: no bar is needed.
            verify(bar.policy !== ScrollBar.AlwaysOn || bar.size < 1)
            return
        }
        // Shown now, before any scroll: drawn, not only present.
        compare(bar.policy, ScrollBar.AlwaysOn)
        verify(bar.visible && bar.size < 1)
        verify(bar.contentItem.opacity > 0, "the bar's handle is not drawn")
        var handle = bar.contentItem
        mousePress(handle, handle.width / 2, 5)
        mouseMove(bar, bar.width / 2, bar.height - 2)
        mouseRelease(bar, bar.width / 2, bar.height - 2)
        tryVerify(function() { return !below() }, 5000, "the Apply stays below the fold")
        verify(apply.mapToItem(flick, 0, 0).y >= 0)
    }

    // Where every control of a page lies, as "name x,y wxh" lines.
    function control_places(root) {
        var places = []
        function walk(item) {
            if (!item.visible)
                return
            if (item.width > 0 && item.height > 0 && item.focusPolicy !== undefined) {
                var p = item.mapToItem(null, 0, 0)
                places.push((item.objectName || item.text || String(item)) + " " + Math.round(p.x) + "," +
                            Math.round(p.y) + " " + Math.round(item.width) + "x" + Math.round(item.height))
            }
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        return places
    }

    // A transfer started with the mouse ends with one line saying what it
    // wrote where, in the page's own place for it: no control moves.
    function test_transfer_says_what_it_wrote() {
        show("page_file_to_file", "file_to_file_page")
        var m = ui.f2f
        verify(m.open_src(f2f_files.source), m.src_error)
        verify(m.open_dst(f2f_files.target), m.dst_error)
        var sides = [{preview: "src_preview", c: m.src_controller, from: 1},
                     {preview: "dst_preview", c: m.dst_controller, from: 3}]
        for (var i = 0; i < sides.length; ++i) {
            var s = sides[i]
            mouseClick(find(page(), s.preview))
            s.c.pause()
            s.c.show_frame(s.from)
            tryCompare(s.c, "player_position", s.from, 5000)
            keyClick(Qt.Key_I)
            keyClick(Qt.Key_Right)
            tryCompare(s.c, "player_position", s.from + 1, 5000)
            keyClick(Qt.Key_O)
        }
        var status = find(page(), "f2f_status")
        compare(status.text, "")
        var apply = find(page(), "apply_button")
        tryCompare(apply, "enabled", true, 5000)
        var before = control_places(page())
        mouseClick(apply)
        tryCompare(m, "in_progress", false, 60000)
        compare(m.dst_error, "")
        tryCompare(status, "text", "2 frames written to " + f2f_files.target + " (from frame 3) from " +
                   f2f_files.source + " (frames 1 to 2)", 5000)
        verify(status.visible)
        waitForRendering(page(), 2000)
        compare(control_places(page()), before)
        // Another file opened on either side clears it.
        verify(m.open_src(f2f_files.source), m.src_error)
        compare(status.text, "")
    }
}
