import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

// Every page at 1280x720, with files open so that all of its parts show:
// each visible control lies inside the window, or inside a scrolling area
// that itself lies inside the window and can bring it into view.
TestCase {
    id: test
    name: "WindowFits"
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
        window.visibility = Window.Windowed
        window.width = 1280
        window.height = 720
        tryCompare(window, "width", 1280)
        tryCompare(window, "height", 720)
    }

    function cleanup() {
        ui.media_info.reset_error()
        ui.meta_editor.eject()
        ui.meta_editor.reset_error()
        ui.f2f.eject_src()
        ui.f2f.eject_dst()
        window.destroy()
        window = null
        wait(0)
    }

    // Something a user clicks, drags or types into.
    function is_control(item) {
        return item.focusPolicy !== undefined ||
               (item.acceptedButtons !== undefined && item.containsMouse !== undefined && item.enabled)
    }
    function is_scroller(item) {
        return item.contentHeight !== undefined && item.contentY !== undefined && item.interactive === true
    }

    // Controls outside the window, as "name (x, y, w, h)" lines.
    function outside(root) {
        var bad = []
        function inside(r, box) {
            return r.x >= box.x - 1 && r.y >= box.y - 1 && r.x + r.width <= box.x + box.width + 1 &&
                   r.y + r.height <= box.y + box.height + 1
        }
        var screen = {x: 0, y: 0, width: window.width, height: window.height}
        function walk(item, scroller) {
            if (!item.visible || item.opacity === 0)
                return
            if (item.width > 0 && item.height > 0 && is_control(item)) {
                var p = item.mapToItem(null, 0, 0)
                var r = {x: p.x, y: p.y, width: item.width, height: item.height}
                var ok
                if (scroller) {
                    // Reachable: within the scrolled content, and the
                    // viewport itself on screen.
                    var vp = scroller.mapToItem(null, 0, 0)
                    var c = item.mapToItem(scroller.contentItem, 0, 0)
                    ok = inside({x: vp.x, y: vp.y, width: scroller.width, height: scroller.height}, screen) &&
                         c.x >= -1 && c.y >= -1 &&
                         c.x + r.width <= Math.max(scroller.contentWidth, scroller.width) + 1 &&
                         c.y + r.height <= Math.max(scroller.contentHeight, scroller.height) + 1
                } else {
                    ok = inside(r, screen)
                }
                if (!ok)
                    bad.push((item.objectName || item.text || String(item)) + " (" + Math.round(r.x) + ", " +
                             Math.round(r.y) + ", " + Math.round(r.width) + ", " + Math.round(r.height) + ")")
            }
            var next = is_scroller(item) ? item : scroller
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i], next)
        }
        walk(root, null)
        return bad
    }

    function page() {
        return find(window.contentItem, "page_stack").currentItem
    }

    function test_fits_data() {
        return [
            {tag: "Frame Editor, no file", page: "page_frame_editor"},
            {tag: "Frame Editor, 4:2:2 clip", page: "page_frame_editor", media: "prores_std_2pcm_tc.mov"},
            {tag: "Metadata Editor, MOV", page: "page_metadata_editor", meta: "prores_std_free.mov"},
            {tag: "Metadata Editor, MXF", page: "page_metadata_editor", meta: "mxf_prores_op1a.mxf"},
            {tag: "File To File, both open", page: "page_file_to_file", f2f: "prores_std_2pcm_tc.mov"},
        ]
    }
    function test_fits(data) {
        if (data.page !== "page_frame_editor") {
            mouseClick(find(window.header, data.page))
            tryVerify(function() { return page().objectName !== "frame_editor_page" }, 5000)
        }
        if (data.media)
            verify(ui.media_info.open(fixtures + "/" + data.media), ui.media_info.error)
        if (data.meta)
            verify(ui.meta_editor.open(fixtures + "/" + data.meta), ui.meta_editor.error)
        if (data.f2f) {
            verify(ui.f2f.open_src(fixtures + "/" + data.f2f), ui.f2f.src_error)
            verify(ui.f2f.open_dst(fixtures + "/" + data.f2f), ui.f2f.dst_error)
        }
        function all_outside() {
            return outside(window.contentItem).concat(outside(window.header)).concat(outside(window.menuBar))
        }
        // The layouts settle to the new contents.
        for (var i = 0; i < 50 && all_outside().length > 0; ++i)
            wait(100)
        var bad = all_outside()
        compare(bad, [], bad.join("; "))
    }

    // The Frame Editor at 1280x720 leaves the picture at least half the
    // window's width: the track list yields first.
    function test_frame_editor_picture_is_half_the_window() {
        tryCompare(window.contentItem, "width", 1280, 5000)
        verify(ui.media_info.open(fixtures + "/prores_std_2pcm_tc.mov"), ui.media_info.error)
        var renderer = find(page(), "video_renderer")
        verify(renderer !== null)
        tryVerify(function() { return renderer.width >= window.width / 2 }, 5000,
                  "picture " + renderer.width + "x" + renderer.height + " in a window " + window.width + " wide")
        // Still 16:9, and every control still in the window.
        verify(Math.abs(renderer.width / renderer.height - 16 / 9) < 0.02)
        compare(outside(window.contentItem), [])
    }

    // Where every control of a page lies, skipping the track list (its
    // rows follow the file).
    function control_places(root) {
        var places = []
        function walk(item) {
            if (!item.visible || item.objectName === "media_info_list")
                return
            if (item.width > 0 && item.height > 0 && is_control(item)) {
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

    // A status line that appears (the sound warning, a job's report)
    // moves no control.
    function test_status_lines_move_nothing() {
        tryCompare(window.contentItem, "width", 1280, 5000)
        var pg = page()
        verify(ui.media_info.open(fixtures + "/prores_hq_moov_end.mov"), ui.media_info.error)
        var warning = find(pg, "no_sound_text")
        var report = find(pg, "job_status")
        tryCompare(warning, "visible", false, 5000)
        compare(report.visible, false)
        wait(200)
        var before = control_places(pg)

        // A file with sound on a machine without a sound device.
        verify(ui.media_info.open(fixtures + "/prores_std_2pcm_tc.mov"), ui.media_info.error)
        tryCompare(warning, "visible", true, 5000)
        wait(200)
        compare(control_places(pg), before)

        // An export's report.
        var folder = f2f_files.source.substring(0, f2f_files.source.lastIndexOf("/"))
        ui.blur.save_png(1, 1, "file://" + folder)
        tryCompare(ui.blur, "in_progress", false, 60000)
        tryCompare(report, "visible", true, 5000)
        wait(200)
        compare(control_places(pg), before)
    }
}
