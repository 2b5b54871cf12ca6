import QtQuick 2.15
import QtTest 1.15

// The Frame Editor page in the real window over the real models, with a
// fixture opened the way the page's Open button does.
TestCase {
    id: test
    name: "FrameEditor"
    when: windowShown

    property var window: null
    property var page: null
    readonly property string clip: fixtures + "/prores_std_2pcm_tc.mov"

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
    function find_all(item, name, out) {
        if (item.objectName === name && out.indexOf(item) < 0)
            out.push(item)
        for (var i = 0; i < item.children.length; ++i)
            find_all(item.children[i], name, out)
        if (item.contentItem && item.contentItem !== item)
            find_all(item.contentItem, name, out)
        return out
    }

    SignalSpy {
        id: received
        signalName: "received"
    }

    function init() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window, "visible", true)
        // Key clicks go to the focused window.
        window.requestActivate()
        tryCompare(window, "active", true)
        page = find(window.contentItem, "page_stack").currentItem
        compare(page.objectName, "frame_editor_page")
        received.target = ui.media_info.controller
        received.clear()
        ui.blur.y1 = 1
        verify(page.open_file("file://" + clip))
        tryVerify(function() { return received.count > 0 }, 10000)
        // The page resets the rectangle once the new size has settled.
        tryCompare(ui.blur, "y1", 180)
    }

    function cleanup() {
        ui.media_info.controller.pause()
        ui.media_info.reset_error()
        window.destroy()
        window = null
        page = null
        wait(0)
    }

    function test_track_list_and_boxes() {
        compare(find(page, "file_path_text").text, clip)
        var titles = find_all(find(page, "media_info_list"), "track_title", []).filter(function(t) {
            return t.visible
        }).map(function(t) { return t.text })
        compare(titles, ["Track #0 Video", "Track #1 Audio", "Track #2 Audio", "Track #3 Timecode"])
        var rows = find_all(find(page, "media_info_list"), "track_row", []).map(function(t) { return t.text })
        verify(rows.indexOf("Frame Rate: 25000/1000") >= 0, rows.join("|"))
        verify(rows.indexOf("Timecode: 900000 / 10:00:00:00") >= 0, rows.join("|"))
        compare(find(page, "right_box").value, 320)
        compare(find(page, "bottom_box").value, 180)
        compare(find(page, "audio_track_box").currentIndex, 0)
        compare(find(page, "audio_track_box").count, 2)
        compare(find(page, "color_matrix_box").currentIndex, 1)
    }

    // The boxes and sliders show the blur model's rectangle and write it.
    function test_rectangle_boxes() {
        ui.blur.x0 = 80
        ui.blur.x1 = 240
        ui.blur.y0 = 45
        ui.blur.y1 = 135
        compare(find(page, "left_box").value, 80)
        compare(find(page, "right_box").value, 240)
        compare(find(page, "top_box").value, 45)
        compare(find(page, "bottom_box").value, 135)
        // 4:2:2: a handle dragged to 101 gives an even 102.
        var slider = find(page, "horizontal_slider")
        slider.first.value = 101
        slider.first.moved()
        compare(ui.blur.x0, 102)
        compare(find(page, "left_box").value, 102)
        var vertical = find(page, "vertical_slider")
        vertical.second.value = 101
        vertical.second.moved()
        compare(ui.blur.y1, 101)
        // A new open starts from the whole picture.
        verify(page.open_file(clip))
        tryVerify(function() { return ui.blur.x0 === 0 && ui.blur.x1 === 320 && ui.blur.y0 === 0 && ui.blur.y1 === 180 })
        compare(find(page, "left_box").value, 0)
        compare(find(page, "bottom_box").value, 180)
    }

    function test_failed_open_shows_an_error_that_blocks_the_page() {
        verify(!page.open_file("file:///no/such/clip.mov"))
        var popup = find(page, "error_popup")
        verify(popup.visible)
        // The cause on a line of its own, as the batch mode gives it.
        compare(find(popup, "error_text").text, "Failed to open: /no/such/clip.mov\n/no/such/clip.mov: missing")
        // The layer takes the click meant for the Open button beneath.
        var open = find(page, "open_button")
        var opened = 0
        open.clicked.connect(function() { ++opened })
        mouseClick(open)
        compare(opened, 0)
        mouseClick(find(popup, "error_ok"))
        verify(!popup.visible)
        compare(ui.media_info.error, "")
    }

    function test_keys_reach_the_player() {
        var c = ui.media_info.controller
        tryCompare(c, "player_paused", true)
        page.forceActiveFocus()
        received.clear()
        keyClick(Qt.Key_Right)
        tryCompare(c, "player_position", 1, 5000)
        keyClick(Qt.Key_I)
        compare(ui.media_info.in_point.point, 1)
        verify(ui.media_info.in_point.valid)
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        tryCompare(c, "player_position", 7, 5000)
        keyClick(Qt.Key_O)
        compare(ui.media_info.out_point.point, 7)
        keyClick(Qt.Key_I, Qt.ShiftModifier)
        tryCompare(c, "player_position", 1, 5000)
        verify(find(page, "in_point_mark").visible)
        verify(find(page, "out_point_mark").visible)
        keyClick(Qt.Key_Delete)
        verify(!ui.media_info.in_point.valid)
        verify(!find(page, "in_point_mark").visible)
    }

    // Back on the Frame Editor the frame at the controller's position is
    // shown again on the new page's video item.
    function test_page_switch_shows_the_frame_again() {
        var c = ui.media_info.controller
        verify(c.pause())
        verify(c.show_frame(5))
        tryCompare(c, "player_position", 5, 5000)
        var bar = window.header
        mouseClick(find(bar, "page_file_to_file"))
        received.clear()
        mouseClick(find(bar, "page_frame_editor"))
        var stack = find(window.contentItem, "page_stack")
        tryCompare(stack.currentItem, "objectName", "frame_editor_page")
        tryVerify(function() { return received.count > 0 }, 5000)
        compare(received.signalArguments[received.count - 1][0], 5)
        compare(find(stack.currentItem, "video_renderer").controller, c)
    }

    // A finished export says on the page how many files went where.
    // Where the page's controls stand in the window.
    function places() {
        var names = ["frame_video", "play_button", "insert_png_button", "open_button", "playback_progress"]
        var out = []
        for (var i = 0; i < names.length; ++i) {
            var item = find(page, names[i])
            verify(item !== null, names[i])
            var p = item.mapToItem(null, 0, 0)
            out.push(names[i] + " " + p.x + "," + p.y + " " + item.width + "x" + item.height)
        }
        return out
    }

    function test_png_export_reports_its_files() {
        var folder = f2f_files.source.substring(0, f2f_files.source.lastIndexOf("/"))
        var status = find(page, "job_status")
        verify(!status.visible)
        waitForRendering(page, 5000)
        var before = places()
        ui.blur.save_png(2, 4, "file://" + folder)
        tryCompare(ui.blur, "in_progress", false, 60000)
        compare(ui.media_info.error, "")
        tryCompare(status, "visible", true, 5000)
        compare(status.text, "3 PNG files written to " + folder)
        // The line has its own place: nothing else moved for it.
        waitForRendering(page, 5000)
        compare(places(), before)
        // Another file: the line was about the previous one.
        verify(page.open_file("file://" + fixtures + "/prores_hq_moov_end.mov"))
        compare(status.text, "")
        compare(ui.media_info.status, "")
        waitForRendering(page, 5000)
        compare(places(), before)
    }
}
