import QtQuick 2.15
import QtTest 1.15

// A frame job that cannot run, or leaves frames as stored, says why on the
// page: the count line and the first frame's cause below it, or the
// refusal's reason alone, as the batch mode prints them.
TestCase {
    id: test
    name: "JobReasons"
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
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function cleanup() {
        tryCompare(ui.blur, "in_progress", false, 60000)
        tryCompare(ui.f2f, "in_progress", false, 60000)
        ui.media_info.controller.pause()
        ui.media_info.reset_error()
        ui.f2f.eject_src()
        ui.f2f.eject_dst()
        ui.f2f.reset_src_error()
        ui.f2f.reset_dst_error()
        window.destroy()
        window = null
        wait(0)
    }

    function frame_editor(file) {
        verify(file !== "", "ffmpeg made no fixture")
        var page = find(window.contentItem, "page_stack").currentItem
        compare(page.objectName, "frame_editor_page")
        ui.blur.y1 = 1
        verify(page.open_file("file://" + file))
        // The page resets the rectangle once the new size has settled.
        tryVerify(function() { return ui.media_info.height > 1 && ui.blur.y1 === ui.media_info.height }, 10000)
        verify(!find(page, "error_popup").visible, ui.media_info.error)
        return page
    }

    // The error box of the Frame Editor shows `text`; OK closes it.
    function expect_error(page, text) {
        var popup = find(page, "error_popup")
        tryCompare(popup, "visible", true, 60000)
        compare(find(popup, "error_text").text, text)
        mouseClick(find(popup, "error_ok"))
        verify(!popup.visible)
        compare(ui.media_info.error, "")
    }

    // The page has no blur button: the model's slot starts it.
    function test_blur_of_alpha_is_refused_with_its_reason() {
        var page = frame_editor(refusal_files.alpha)
        ui.blur.apply(0)
        tryCompare(ui.blur, "in_progress", false, 60000)
        expect_error(page, "ProRes 4444 with alpha is not supported")
    }

    // The image is chosen in the dialog the button opens.
    function insert_through_dialog(page, image) {
        mouseClick(find(page, "insert_png_button"))
        tryVerify(function() { return page.open_dialog_shown !== null }, 5000)
        var dialog = page.open_dialog_shown
        dialog.clearSelection()
        verify(dialog.addSelection("file://" + image))
        dialog.accept()
        tryVerify(function() { return page.open_dialog_shown === null }, 5000)
        window.requestActivate()
    }

    function test_insertion_says_why_frames_failed_data() {
        return [
            {tag: "alpha refused", file: "alpha", text: "ProRes 4444 with alpha is not supported"},
            {tag: "noise into flat", file: "flat",
             text: "1 of 1 frames failed\nframe 0: the whole picture does not fit its slot even at the coarsest scale"},
        ]
    }
    function test_insertion_says_why_frames_failed(data) {
        var page = frame_editor(refusal_files[data.file])
        insert_through_dialog(page, refusal_files.noise_png)
        tryCompare(ui.blur, "in_progress", false, 60000)
        expect_error(page, data.text)
    }

    function test_file_to_file_says_why_frames_failed() {
        var model = ui.f2f
        window.show_f2f()
        var page = find(window.contentItem, "page_stack").currentItem
        compare(page.objectName, "file_to_file_page")
        verify(model.open_src(refusal_files.noisy), model.src_error)
        verify(model.open_dst(refusal_files.flat), model.dst_error)
        tryCompare(find(page, "dst_bottom"), "value", 180)
        model.set_src_in_point(0)
        model.set_src_out_point(1)
        model.set_dst_in_point(0)
        model.set_dst_out_point(1)
        model.src_x1 = 160
        model.src_y1 = 90
        var apply = find(page, "apply_button")
        verify(apply.enabled)
        mouseClick(apply)
        tryCompare(model, "in_progress", false, 60000)
        var box = find(page, "f2f_error")
        tryCompare(box, "visible", true, 5000)
        compare(find(page, "f2f_error_text").text,
                "2 of 2 frames failed\nframe 0: the whole picture does not fit its slot even at the coarsest scale")
        mouseClick(find(page, "f2f_error_ok"))
        verify(!box.visible)
    }
}
