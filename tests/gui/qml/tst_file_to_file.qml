import QtQuick 2.15
import QtTest 1.15

// The File To File page in the real window over the real model, with
// copies of a 4:2:2 ProRes fixture as source and target.
TestCase {
    id: test
    name: "FileToFile"
    when: windowShown

    property var window: null
    property var page: null
    readonly property var model: ui.f2f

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
        window.show_f2f()
        page = find(window.contentItem, "page_stack").currentItem
        compare(page.objectName, "file_to_file_page")
    }

    function cleanup() {
        tryCompare(model, "in_progress", false, 60000)
        model.eject_src()
        model.eject_dst()
        model.reset_src_error()
        model.reset_dst_error()
        window.destroy()
        window = null
        wait(0)
    }

    function open_both() {
        verify(model.open_src(f2f_files.source))
        verify(model.open_dst(f2f_files.target))
        // The fields follow the pictures once the page has settled.
        tryCompare(find(page, "src_right"), "value", 320)
        tryCompare(find(page, "dst_bottom"), "value", 180)
    }

    // A handle's value goes to its field rounded up to the chroma step;
    // the fields write the model.
    function test_slider_rounding_data() {
        return [
            {tag: "4:2:2 left 7", handle: "first", value: 7, field: "src_left", want: 8},
            {tag: "4:2:2 left 101", handle: "first", value: 101, field: "src_left", want: 102},
            {tag: "4:2:2 left 100", handle: "first", value: 100, field: "src_left", want: 100},
            {tag: "4:2:2 left 0", handle: "first", value: 0, field: "src_left", want: 0},
            {tag: "4:2:2 left 6.6", handle: "first", value: 6.6, field: "src_left", want: 8},
            {tag: "4:2:2 right 301", handle: "second", value: 301, field: "src_right", want: 302},
        ]
    }
    function test_slider_rounding(data) {
        open_both()
        compare(model.src_subsampling, 2)
        var slider = find(page, "src_h_slider")
        slider[data.handle].value = data.value
        slider[data.handle].moved()
        compare(find(page, data.field).value, data.want)
        compare(data.field === "src_left" ? model.src_x0 : model.src_x1, data.want)
    }

    function test_step_one_rounding_data() {
        return [{tag: "7", v: 7, want: 7}, {tag: "7.4", v: 7.4, want: 7}, {tag: "0", v: 0, want: 0}]
    }
    function test_step_one_rounding(data) {
        var side = find(page, "f2f_source")
        compare(side.round_to_step(data.v, 1), data.want)
        compare(side.round_to_step(data.v, 2), (Math.round(data.v) + 1) & ~1)
    }

    function test_top_and_bottom_follow_their_slider() {
        open_both()
        var slider = find(page, "dst_v_slider")
        slider.first.value = 33
        slider.first.moved()
        compare(find(page, "dst_top").value, 33)
        compare(model.dst_y0, 33)
        slider.second.value = 101
        slider.second.moved()
        compare(model.dst_y1, 101)
    }

    // Apply needs both files and all four points, and no transfer running.
    function test_apply_enabled_only_with_four_points() {
        var apply = find(page, "apply_button")
        var aws = find(page, "apply_aws_button")
        verify(!apply.enabled)
        open_both()
        verify(!apply.enabled)
        var steps = [function() { model.set_src_in_point(1) }, function() { model.set_src_out_point(3) },
                     function() { model.set_dst_in_point(2) }, function() { model.set_dst_out_point(4) }]
        for (var i = 0; i < steps.length; ++i) {
            verify(!apply.enabled, "before point " + i)
            verify(!aws.enabled)
            steps[i]()
        }
        verify(apply.enabled)
        verify(aws.enabled)
        model.reset_dst_in_out()
        verify(!apply.enabled)
    }

    // While the transfer runs, neither file can be ejected nor the target
    // touched, and Apply is off; afterwards all comes back.
    function test_eject_refused_during_transfer() {
        open_both()
        model.set_src_in_point(0)
        model.set_src_out_point(3)
        model.set_dst_in_point(4)
        model.set_dst_out_point(7)
        var apply = find(page, "apply_button")
        verify(apply.enabled)
        // No event runs between the click and the checks: the end of the
        // transfer cannot have reached the model yet.
        apply.clicked()
        verify(model.in_progress)
        verify(!apply.enabled)
        verify(!find(page, "src_eject_button").enabled)
        verify(!find(page, "dst_eject_button").enabled)
        verify(!find(page, "src_open_button").enabled)
        verify(!find(page, "f2f_target").enabled)
        verify(!find(page, "src_rect_editor").enabled)
        verify(find(page, "f2f_progress").visible)
        model.eject_dst()
        model.eject_src()
        verify(model.dst_valid)
        verify(model.src_valid)
        tryCompare(model, "in_progress", false, 60000)
        compare(model.dst_error, "")
        verify(find(page, "dst_eject_button").enabled)
        verify(!find(page, "f2f_progress").visible)
    }

    // Both sides' errors in one box; OK clears both.
    function test_error_box_shows_both_sides() {
        open_both()
        var box = find(page, "f2f_error")
        verify(!box.visible)
        model.set_src_out_point(2)
        model.set_src_in_point(5)
        verify(box.visible)
        var text = find(page, "f2f_error_text").text
        compare(text, "In point should be less or equal of Out point")
        model.set_src_in_point(1)
        model.apply()
        compare(find(page, "f2f_error_text").text,
                "In point should be less or equal of Out point\nTarget In Point is not set")
        mouseClick(find(page, "f2f_error_ok"))
        compare(model.src_error, "")
        compare(model.dst_error, "")
        verify(!box.visible)
    }

    // The cloud-storage pop-up sends nothing, says so, and forgets what
    // was typed when it closes.
    function test_cloud_popup_keeps_nothing() {
        open_both()
        model.set_src_in_point(0)
        model.set_src_out_point(1)
        model.set_dst_in_point(0)
        model.set_dst_out_point(1)
        var popup = find(window.contentItem, "aws_popup")
        verify(!popup.visible)
        mouseClick(find(page, "apply_aws_button"))
        verify(popup.visible)
        verify(!window.header.enabled)
        compare(find(popup, "aws_notice").text, "Uploading is not part of this program: nothing here is sent or kept.")
        find(popup, "aws_key_id").text = "AKIAEXAMPLE"
        find(popup, "aws_secret").text = "secret"
        find(popup, "aws_bucket").text = "bucket"
        find(popup, "aws_region").currentIndex = 3
        mouseClick(find(popup, "aws_apply"))
        verify(!popup.visible)
        verify(window.header.enabled)
        compare(find(popup, "aws_key_id").text, "")
        compare(find(popup, "aws_secret").text, "")
        compare(find(popup, "aws_bucket").text, "")
        compare(find(popup, "aws_region").currentIndex, 0)
        // Nothing was written or started.
        verify(!model.in_progress)
    }

    // A VC-3 side says why its picture is blank (the picture itself is
    // checked by grabs in the C++ interface tests); a ProRes file after it
    // takes the note away.
    function test_vc3_picture_has_a_note() {
        verify(model.open_src(fixtures + "/dnxhr_lb.mov"), model.src_error)
        var note = find(find(page, "f2f_source"), "picture_note")
        tryCompare(note, "visible", true, 5000)
        compare(note.text, "VC-3 pictures are not shown; metadata and file-to-file work")
        verify(model.open_src(f2f_files.source), model.src_error)
        tryCompare(note, "visible", false, 5000)
    }
}
