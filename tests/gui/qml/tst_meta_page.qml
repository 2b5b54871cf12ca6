import QtQuick 2.15
import QtTest 1.15

// The Metadata Editor page over files of each container and codec. Nothing
// here applies: the model's changes stay in memory and the fixtures are
// never written.
TestCase {
    id: test
    name: "MetaPage"
    when: windowShown

    property var window: null
    property var page: null
    property var m: ui.meta_editor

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
        window.show_meta()
        tryVerify(function() { return find(window.contentItem, "metadata_editor_page") !== null }, 5000)
        page = find(window.contentItem, "metadata_editor_page")
    }

    function cleanup() {
        m.eject()
        m.reset_error()
        window.destroy()
        window = null
        page = null
        wait(0)
    }

    // Which blocks show for each kind of file.
    function test_visibility_data() {
        return [
            {tag: "ProRes MOV", file: "prores_std_free.mov", mov: true, mxf: false, prores: true},
            {tag: "ProRes MXF", file: "mxf_prores_op1a.mxf", mov: false, mxf: true, prores: true},
            {tag: "DNxHR MOV", file: "dnxhr_lb.mov", mov: true, mxf: false, prores: false},
            {tag: "DNxHR MXF", file: "mxf_dnxhr_opatom.mxf", mov: false, mxf: true, prores: false},
        ]
    }
    function test_visibility(data) {
        verify(m.open(fixtures + "/" + data.file), m.error)
        compare(find(page, "frame_cover").visible, !data.prores)
        compare(find(page, "frame_block").enabled, data.prores)
        compare(find(page, "timecode_block").visible, data.mov)
        compare(find(page, "mov_part").visible, data.mov)
        compare(find(page, "mxf_part").visible, data.mxf)
        compare(find(page, "move_headers").visible, data.mov)
        compare(find(page, "eject_button").enabled, true)
        compare(find(page, "path_label").text, fixtures + "/" + data.file)
        compare(find(page, "meta_error").visible, false)
        m.eject()
        compare(find(page, "eject_button").enabled, false)
        compare(find(page, "mov_part").visible, false)
        compare(find(page, "mxf_part").visible, false)
        compare(find(page, "frame_cover").visible, true)
    }

    // A removed atom leaves its group shown, its controls off and its add
    // button on the cover (in memory only: nothing is applied).
    function test_removed_atom_shows_its_cover() {
        verify(m.open(fixtures + "/prores_std_free.mov"), m.error)
        if (!m.have_nclc) {
            verify(m.can_add_nclc)
            m.add_nclc()
        }
        compare(m.error, "")
        compare(find(page, "nclc_cover").visible, false)
        m.remove_nclc()
        compare(m.error, "")
        compare(m.have_nclc, false)
        var cover = find(page, "nclc_cover")
        compare(cover.visible, true)
        compare(find(page, "remove_nclc").enabled, false)
        var add = find(page, "nclc_cover_button")
        compare(add.visible, true)
        compare(add.text, "Add NCLC")
        compare(add.enabled, m.can_add_nclc)
    }

    // The timecode field refuses frames at or past the rate.
    function test_timecode_validator() {
        verify(m.open(fixtures + "/prores_proxy_pcm_tc.mov"), m.error)
        verify(m.have_tc)
        var rate = parseInt(m.timebase)
        verify(rate > 1)
        var field = find(page, "timecode_field")
        verify(field.enabled)
        var last = rate - 1
        field.text = "00:00:01:" + (last < 10 ? "0" : "") + last
        verify(field.acceptableInput, field.text)
        field.text = "00:00:01:" + rate
        verify(!field.acceptableInput, field.text)
        field.text = "24:00:00:00"
        verify(!field.acceptableInput)
        compare(find(page, "timecode_cover").visible, false)
        compare(find(page, "timecode_progress").visible, false)
    }

    // A drop-frame timecode shows ';' before its frames and is typed with
    // its separators (an input mask cannot hold ';').
    function test_drop_frame_timecode_is_typed_with_a_semicolon() {
        verify(drop_clip !== "", "ffmpeg made no drop-frame clip")
        verify(m.open(drop_clip), m.error)
        verify(m.timecode_drop)
        var field = find(page, "timecode_field")
        compare(field.text, "01:00:00;00")
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
        mouseClick(field)
        tryCompare(field, "activeFocus", true, 5000)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        var keys = "10:20:30;15"
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i])
        compare(field.text, "10:20:30;15")
        verify(field.acceptableInput)
        verify(m.timecode_valid)
        // Frames at the rate are refused as typed.
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Backspace)
        keyClick("3")
        compare(field.text, "10:20:30;")
        compare(m.error, "")
    }

    // An error reaches the page and goes with reset_error.
    function test_error_shown() {
        verify(!m.open("/no/such/file.mov"))
        var box = find(page, "meta_error")
        compare(box.visible, true)
        verify(find(page, "meta_error_text").text.indexOf("Failed to open: /no/such/file.mov") === 0)
        m.reset_error()
        compare(box.visible, false)
    }

    // A range that is incomplete offers Fix Range in place of the preset.
    function test_mxf_range_controls() {
        verify(m.open(fixtures + "/mxf_prores_op1a.mxf"), m.error)
        compare(find(page, "mxf_range").visible, m.mxf_range_valid)
        compare(find(page, "fix_range").visible, !m.mxf_range_valid)
        if (!m.mxf_range_valid) {
            m.fix_mxf_range()
            compare(find(page, "mxf_range").visible, true)
        }
        compare(find(page, "mxf_md_cover").visible, !m.have_mxf_md_all)
    }

    // Masked fields take digits typed over a select-all, as from Home; the
    // model is written only once no blank is left.
    function test_masked_fields_take_typing_over_a_selection_data() {
        return [
            {tag: "timecode", field: "timecode_field", keys: [Qt.Key_0, Qt.Key_1, Qt.Key_0, Qt.Key_2, Qt.Key_0,
                                                               Qt.Key_3, Qt.Key_0, Qt.Key_4],
             shown: "01:02:03:04"},
            {tag: "gamma", field: "gamma_field", keys: [Qt.Key_2, Qt.Key_4, Qt.Key_5], shown: "2.45",
             prop: "gamma"},
        ]
    }
    function test_masked_fields_take_typing_over_a_selection(data) {
        // A copy: adding the gamma atom writes the file.
        verify(m.open(meta_copy), m.error)
        if (data.prop === "gamma" && !m.have_gama) {
            verify(m.can_add_gama)
            m.add_gama()
            compare(m.error, "")
            verify(m.have_gama)
        }
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
        var field = find(page, data.field)
        verify(field !== null)
        verify(field.enabled)
        mouseClick(field)
        tryCompare(field, "activeFocus", true, 5000)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        compare(field.selectedText.length > 0, true)
        for (var i = 0; i < data.keys.length; ++i) {
            keyClick(data.keys[i])
            // Half-typed values are not written, so they raise no error.
            compare(m.error, "", "after key " + i)
        }
        compare(field.displayText, data.shown)
        verify(field.acceptableInput)
        if (data.prop)
            compare(m[data.prop], data.shown)
    }
}
