import QtQuick 2.15
import QtTest 1.15

// The player keys reach the page after any control of it was used with
// the mouse: no button, choice, slider, page tab, seek field or dialog
// keeps them. Everything here is clicked and typed for real; only the
// starting state (file, pause, position) is set through the models.
TestCase {
    id: test
    name: "KeysAfterControls"
    when: windowShown

    property var window: null
    property var page: null

    SignalSpy { id: shown; signalName: "received" }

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

    function stack() {
        return find(window.contentItem, "page_stack")
    }

    function activate() {
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
    }

    function init() {
        verify(long_clip !== "", "ffmpeg made no clip")
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        activate()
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
        window.destroy()
        window = null
        page = null
        wait(0)
    }

    // The Frame Editor with the long clip open and its first picture in.
    function open_frame_editor() {
        page = stack().currentItem
        compare(page.objectName, "frame_editor_page")
        shown.target = ui.media_info.controller
        shown.clear()
        verify(page.open_file(long_clip), ui.media_info.error)
        tryCompare(ui.media_info.controller, "player_duration", 250, 10000)
        // A seek typed before the opening picture arrives was overtaken by it.
        tryVerify(function() { return shown.count > 0 }, 10000)
        return {controller: ui.media_info.controller, in_point: ui.media_info.in_point,
                out_point: ui.media_info.out_point, reset_points: function() { ui.media_info.reset_in_out() }}
    }
    // The File To File page with the long clip on both sides (nothing is
    // applied: the clip is only read).
    function open_file_to_file(side) {
        mouseClick(find(window.header, "page_file_to_file"))
        tryCompare(stack().currentItem, "objectName", "file_to_file_page")
        page = stack().currentItem
        verify(ui.f2f.open_src(long_clip), ui.f2f.src_error)
        verify(ui.f2f.open_dst(long_clip), ui.f2f.dst_error)
        tryCompare(ui.f2f.src_controller, "player_duration", 250, 10000)
        tryCompare(ui.f2f.dst_controller, "player_duration", 250, 10000)
        var p = side === "dst" ? "dst" : "src"
        return {controller: ui.f2f[p + "_controller"], in_point: ui.f2f[p + "_in_point"],
                out_point: ui.f2f[p + "_out_point"], reset_points: function() { ui.f2f["reset_" + p + "_in_out"]() }}
    }

    function choose(box, index) {
        mouseClick(box)
        tryCompare(box.popup, "opened", true, 5000)
        var entry = box.popup.contentItem.itemAtIndex(index)
        verify(entry !== null, "entry " + index)
        mouseClick(entry)
        tryCompare(box.popup, "visible", false, 5000)
        compare(box.currentIndex, index)
    }
    function cancel_dialog(owner, button) {
        mouseClick(button)
        tryVerify(function() { return owner.open_dialog_shown !== null }, 5000)
        owner.open_dialog_shown.reject()
        tryVerify(function() { return owner.open_dialog_shown === null }, 5000)
        // A window manager gives the main window back its activation.
        activate()
    }
    function seek_with_field(timecode, field, keys, close_key) {
        mouseClick(timecode)
        tryCompare(field, "visible", true, 5000)
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i])
        keyClick(close_key)
        tryCompare(field, "visible", false, 5000)
    }
    function click_along(item, fraction) {
        mouseClick(item, item.width * fraction, item.height / 2)
    }
    // Into the text of a spin box: select all, type, then the closing key.
    function type_in_box(box, digits, close_key) {
        mouseClick(box, box.width / 2, box.height / 2)
        tryCompare(box.contentItem, "activeFocus", true, 5000)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        for (var i = 0; i < digits.length; ++i)
            keyClick(digits[i])
        keyClick(close_key)
    }

    // What each player key does on a paused player at frame 2.
    function press_player_keys(p) {
        var c = p.controller
        c.pause()
        tryCompare(c, "player_paused", true, 5000)
        c.show_frame(2)
        tryCompare(c, "player_position", 2, 5000)
        p.reset_points()

        keyClick(Qt.Key_Right)
        tryCompare(c, "player_position", 3, 5000)
        keyClick(Qt.Key_Left)
        tryCompare(c, "player_position", 2, 5000)
        keyClick(Qt.Key_I)
        tryCompare(p.in_point, "valid", true, 5000)
        compare(p.in_point.point, 2)
        keyClick(Qt.Key_Right)
        tryCompare(c, "player_position", 3, 5000)
        keyClick(Qt.Key_O)
        tryCompare(p.out_point, "valid", true, 5000)
        compare(p.out_point.point, 3)
        keyClick(Qt.Key_Delete)
        tryCompare(p.in_point, "valid", false, 5000)
        compare(p.out_point.valid, false)
        // J and L mean nothing here: the player stays where it was.
        keyClick(Qt.Key_J)
        keyClick(Qt.Key_L)
        keyClick(Qt.Key_Left)
        tryCompare(c, "player_position", 2, 5000)
        verify(c.player_paused)
        for (var k = 0; k < 2; ++k) {
            keyClick(k === 0 ? Qt.Key_Space : Qt.Key_K)
            tryCompare(c, "player_paused", false, 10000)
            keyClick(k === 0 ? Qt.Key_Space : Qt.Key_K)
            tryCompare(c, "player_paused", true, 10000)
        }
    }

    function test_frame_editor_data() {
        return [
            {tag: "nothing used"},
            {tag: "Open file... cancelled", use: function(pg) { cancel_dialog(pg, find(pg, "open_button")) }},
            {tag: "Reload", use: function(pg) {
                mouseClick(find(pg, "reload_button"))
                tryCompare(ui.media_info.controller, "player_duration", 250, 10000)
            }},
            {tag: "Insert from PNG... cancelled",
             use: function(pg) { cancel_dialog(pg, find(pg, "insert_png_button")) }},
            {tag: "Save to PNG... cancelled", use: function(pg) { cancel_dialog(pg, find(pg, "save_png_button")) }},
            {tag: "Color Matrix", use: function(pg) { choose(find(pg, "color_matrix_box"), 2) }},
            {tag: "Audio Track", use: function(pg) { choose(find(pg, "audio_track_box"), 1) }},
            {tag: "seek field, Enter", use: function(pg) {
                seek_with_field(find(pg, "timecode_text"), find(pg, "seek_text"), [Qt.Key_7], Qt.Key_Return)
                tryCompare(ui.media_info.controller, "player_position", 7, 5000)
            }},
            {tag: "seek field, Escape", use: function(pg) {
                seek_with_field(find(pg, "timecode_text"), find(pg, "seek_text"), [Qt.Key_7], Qt.Key_Escape)
            }},
            {tag: "seek field, click on the video", use: function(pg) {
                mouseClick(find(pg, "timecode_text"))
                tryCompare(find(pg, "seek_text"), "visible", true, 5000)
                mouseClick(find(pg, "video_click"))
                tryCompare(find(pg, "seek_text"), "visible", false, 5000)
            }},
            {tag: "horizontal slider", use: function(pg) { click_along(find(pg, "horizontal_slider"), 0.8) }},
            {tag: "vertical slider", use: function(pg) { click_along(find(pg, "vertical_slider"), 0.2) }},
            {tag: "Left box, Enter", use: function(pg) {
                type_in_box(find(pg, "left_box"), [Qt.Key_1, Qt.Key_6], Qt.Key_Return)
                tryCompare(ui.blur, "x0", 16, 5000)
            }},
            {tag: "Bottom box, Escape", use: function(pg) {
                type_in_box(find(pg, "bottom_box"), [Qt.Key_2, Qt.Key_0], Qt.Key_Escape)
            }},
            {tag: "Top box arrows", use: function(pg) {
                var box = find(pg, "top_box")
                mouseClick(box, box.width - 5, box.height / 2)
                tryCompare(ui.blur, "y0", 1, 5000)
            }},
            {tag: "Right box, then a click on the background", use: function(pg) {
                var box = find(pg, "right_box")
                mouseClick(box, box.width / 2, box.height / 2)
                tryCompare(box.contentItem, "activeFocus", true, 5000)
                mouseClick(find(pg, "page_background"), 5, pg.height - 5)
            }},
            {tag: "next frame button", use: function(pg) { mouseClick(find(pg, "next_frame_button")) }},
            {tag: "in point button", use: function(pg) { mouseClick(find(pg, "in_point_button")) }},
            {tag: "play button", use: function(pg) {
                mouseClick(find(pg, "play_button"))
                tryCompare(ui.media_info.controller, "player_paused", false, 10000)
            }},
            {tag: "remove points button", use: function(pg) { mouseClick(find(pg, "reset_points_button")) }},
            {tag: "tab Frame Editor while active", use: function(pg) {
                mouseClick(find(window.header, "page_frame_editor"))
            }},
            {tag: "tabs Metadata Editor and back", switch_to: "page_metadata_editor"},
            {tag: "tabs File To File and back", switch_to: "page_file_to_file"},
            {tag: "Help, Show Shortcuts, OK", use: function(pg) {
                var bar = window.menuBar
                mouseClick(bar.itemAt(0))
                var menu = bar.menuAt(0)
                tryCompare(menu, "opened", true, 5000)
                mouseClick(menu.itemAt(0))
                var shortcuts = find(window.contentItem, "shortcuts_popup")
                tryCompare(shortcuts, "visible", true, 5000)
                mouseClick(find(shortcuts, "shortcuts_ok"))
                tryCompare(shortcuts, "visible", false, 5000)
            }},
            {tag: "error OK", use: function(pg) {
                verify(!pg.open_file("/no/such/clip.mov"))
                mouseClick(find(pg, "error_ok"))
                verify(pg.open_file(long_clip))
                tryCompare(ui.media_info.controller, "player_duration", 250, 10000)
            }},
        ]
    }
    function test_frame_editor(data) {
        var p = open_frame_editor()
        if (data.use)
            data.use(page)
        if (data.switch_to) {
            mouseClick(find(window.header, data.switch_to))
            tryVerify(function() { return stack().currentItem.objectName !== "frame_editor_page" }, 5000)
            mouseClick(find(window.header, "page_frame_editor"))
            tryCompare(stack().currentItem, "objectName", "frame_editor_page", 5000)
        }
        press_player_keys(p)
    }

    function test_file_to_file_data() {
        return [
            {tag: "nothing used"},
            {tag: "Source File... cancelled", use: function(pg) { cancel_dialog(find(pg, "f2f_source"),
                                                                                 find(pg, "src_open_button")) }},
            {tag: "Target File... cancelled", use: function(pg) { cancel_dialog(find(pg, "f2f_target"),
                                                                                 find(pg, "dst_open_button")) }},
            {tag: "Color Matrix", use: function(pg) { choose(find(pg, "src_matrix"), 0) }},
            {tag: "Audio Track", use: function(pg) { choose(find(pg, "src_audio"), 1) }},
            {tag: "seek field, Enter", use: function(pg) {
                seek_with_field(find(pg, "src_timecode"), find(pg, "src_seek"), [Qt.Key_9], Qt.Key_Enter)
                tryCompare(ui.f2f.src_controller, "player_position", 9, 5000)
            }},
            {tag: "horizontal slider", use: function(pg) { click_along(find(pg, "src_h_slider"), 0.7) }},
            {tag: "vertical slider", use: function(pg) { click_along(find(pg, "src_v_slider"), 0.3) }},
            {tag: "Left field, Enter", use: function(pg) {
                type_in_box(find(pg, "src_left"), [Qt.Key_8], Qt.Key_Return)
                tryCompare(ui.f2f, "src_x0", 8, 5000)
            }},
            {tag: "Top field, Escape", use: function(pg) {
                type_in_box(find(pg, "src_top"), [Qt.Key_4], Qt.Key_Escape)
            }},
            {tag: "next frame button", use: function(pg) { mouseClick(find(find(pg, "src_controls"),
                                                                            "next_frame_button")) }},
            {tag: "target video selects the target", side: "dst", use: function(pg) {
                mouseClick(find(pg, "dst_video_click"))
                compare(pg.selected, 1)
            }},
            {tag: "tabs Metadata Editor and back", switch_to: "page_metadata_editor"},
        ]
    }
    function test_file_to_file(data) {
        var p = open_file_to_file(data.side)
        if (data.use)
            data.use(page)
        if (data.switch_to) {
            mouseClick(find(window.header, data.switch_to))
            tryVerify(function() { return stack().currentItem.objectName !== "file_to_file_page" }, 5000)
            mouseClick(find(window.header, "page_file_to_file"))
            tryCompare(stack().currentItem, "objectName", "file_to_file_page", 5000)
            page = stack().currentItem
        }
        press_player_keys(p)
    }
}
