import QtQuick 2.15
import QtTest 1.15

// A press anywhere outside the field being typed into ends the typing and
// gives the keys back to the page: for each text field, start editing it
// with the mouse, press on a panel or group box that is not a control,
// then the player keys work again. Everything is clicked and typed.
TestCase {
    id: test
    name: "ClickEndsEditing"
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
    function stack() {
        return find(window.contentItem, "page_stack")
    }
    function page() {
        return stack().currentItem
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
        ui.f2f.src_controller.pause()
        ui.f2f.dst_controller.pause()
        ui.f2f.eject_src()
        ui.f2f.eject_dst()
        ui.meta_editor.eject()
        window.destroy()
        window = null
        wait(0)
    }

    // The text being typed into: the item with the keys that has a cursor.
    function editing() {
        var item = window.activeFocusItem
        return item && item.cursorVisible !== undefined && !item.readOnly ? item : null
    }

    // Starts editing a field the way a user does: a spin box is clicked in
    // its text, the timecode is clicked to open its seek field.
    function start_editing(field) {
        var opener = field.opener ? find(page(), field.opener) : null
        var item = find(page(), field.name)
        verify(item !== null, field.name)
        if (opener) {
            mouseClick(opener)
            tryCompare(item, "visible", true, 5000)
        } else {
            mouseClick(item, item.width / 2, item.height / 2)
        }
        tryVerify(function() { return editing() !== null }, 5000, field.name + " takes the typing")
        keyClick(Qt.Key_5)
    }
    // A press on an empty spot of `target` (fractions of its size, or
    // pixels from its top left when above 1).
    function press_on(target) {
        var item = find(page(), target.name)
        verify(item !== null, target.name)
        var x = target.x > 1 ? target.x : item.width * target.x
        var y = target.y > 1 ? target.y : item.height * target.y
        mouseClick(item, x, y)
    }

    // The player keys reach the page again: Right steps one frame on a
    // paused player, and I sets the in point there.
    function check_keys(controller, in_point) {
        tryVerify(function() { return editing() === null }, 5000, "the typing ended")
        var before = controller.player_position
        keyClick(Qt.Key_Right)
        tryCompare(controller, "player_position", before + 1, 5000)
        keyClick(Qt.Key_I)
        tryCompare(in_point, "valid", true, 5000)
        compare(in_point.point, before + 1)
    }

    function frame_editor_fields() {
        return [{name: "seek_text", opener: "timecode_text"}, {name: "left_box"}, {name: "right_box"},
                {name: "top_box"}, {name: "bottom_box"}]
    }
    // Panels and group boxes of the Frame Editor, each pressed where no
    // control lies.
    function frame_editor_targets() {
        return [{tag: "track list", name: "media_info_list", x: 0.5, y: 0.95},
                {tag: "Edit Settings box", name: "edit_area", x: 0.9, y: 8},
                {tag: "file path", name: "file_path_text", x: 0.5, y: 0.5}]
    }
    function test_frame_editor_data() {
        var rows = []
        var fields = frame_editor_fields()
        var targets = frame_editor_targets()
        for (var f = 0; f < fields.length; ++f)
            for (var t = 0; t < targets.length; ++t)
                rows.push({tag: fields[f].name + " / " + targets[t].tag, field: fields[f], target: targets[t]})
        return rows
    }
    function test_frame_editor(data) {
        compare(page().objectName, "frame_editor_page")
        verify(page().open_file(long_clip), ui.media_info.error)
        var c = ui.media_info.controller
        tryCompare(c, "player_duration", 250, 10000)
        c.pause()
        c.show_frame(4)
        tryCompare(c, "player_position", 4, 5000)
        ui.media_info.reset_in_out()
        start_editing(data.field)
        press_on(data.target)
        check_keys(c, ui.media_info.in_point)
    }

    function test_file_to_file_data() {
        var rows = []
        var fields = ["seek", "left", "right", "top", "bottom"]
        // The rectangle editor's labels column and the path line: not
        // controls, and on the same side or the other.
        var targets = [{tag: "own path line", side: "src", name: "src_path", x: 0.5, y: 0.5},
                       {tag: "other side's path line", side: "dst", name: "dst_path", x: 0.5, y: 0.5},
                       {tag: "rectangle editor", name: "src_rect_editor", x: 4, y: 4}]
        for (var f = 0; f < fields.length; ++f)
            for (var t = 0; t < targets.length; ++t)
                rows.push({tag: fields[f] + " / " + targets[t].tag, target: targets[t],
                           field: fields[f] === "seek" ? {name: "src_seek", opener: "src_timecode"}
                                                       : {name: "src_" + fields[f]}})
        return rows
    }
    function test_file_to_file(data) {
        mouseClick(find(window.header, "page_file_to_file"))
        tryCompare(page(), "objectName", "file_to_file_page", 5000)
        verify(ui.f2f.open_src(long_clip), ui.f2f.src_error)
        verify(ui.f2f.open_dst(long_clip), ui.f2f.dst_error)
        var c = ui.f2f.src_controller
        tryCompare(c, "player_duration", 250, 10000)
        tryCompare(ui.f2f.dst_controller, "player_duration", 250, 10000)
        c.pause()
        c.show_frame(4)
        tryCompare(c, "player_position", 4, 5000)
        ui.f2f.reset_src_in_out()
        start_editing(data.field)
        press_on(data.target)
        check_keys(c, ui.f2f.src_in_point)
    }

    // The Metadata Editor has no player keys: a press on a block ends the
    // typing, and the value typed is kept.
    function test_metadata_editor_data() {
        return [{tag: "timecode / Frame Metadata block", field: "timecode_field", target: "frame_block"},
                {tag: "timecode / Timecode block", field: "timecode_field", target: "timecode_block"}]
    }
    function test_metadata_editor(data) {
        mouseClick(find(window.header, "page_metadata_editor"))
        tryCompare(page(), "objectName", "metadata_editor_page", 5000)
        verify(ui.meta_editor.open(meta_copy), ui.meta_editor.error)
        var field = find(page(), data.field)
        tryCompare(field, "enabled", true, 5000)
        activate()
        // The blocks settle into their places after the open.
        waitForRendering(page(), 2000)
        wait(200)
        mouseClick(field, field.width / 2, field.height / 2)
        tryVerify(function() { return editing() === field }, 5000)
        press_on({name: data.target, x: 0.98, y: 6})
        tryVerify(function() { return editing() === null }, 5000, "the typing ended")
    }

    // Every text field of the Metadata Editor, with its atoms added by
    // their cover buttons: a press on the field's own group box, or on
    // the Frame Metadata block, ends the typing.
    function text_fields(item, out) {
        if (!item || !item.visible)
            return out
        if (item.cursorVisible !== undefined && !item.readOnly && item.enabled && item.width > 0)
            out.push(item)
        for (var i = 0; i < item.children.length; ++i)
            text_fields(item.children[i], out)
        return out
    }
    function group_of(item) {
        for (var p = item.parent; p; p = p.parent)
            if (p.atom !== undefined && p.atom !== "" || p.objectName === "timecode_block" ||
                p.objectName === "frame_block")
                return p
        return null
    }
    function test_metadata_editor_every_field() {
        mouseClick(find(window.header, "page_metadata_editor"))
        tryCompare(page(), "objectName", "metadata_editor_page", 5000)
        verify(ui.meta_editor.open(meta_copy), ui.meta_editor.error)
        activate()
        var atoms = ["clap", "gama", "pasp", "mdcv", "clli"]
        for (var a = 0; a < atoms.length; ++a) {
            var add = find(page(), atoms[a] + "_cover_button")
            if (add && add.visible && add.enabled)
                mouseClick(add)
        }
        waitForRendering(page(), 2000)
        wait(200)
        var flick = find(page(), "meta_vertical_scroll").parent
        var fields = text_fields(page(), [])
        var tried = 0
        for (var i = 0; i < fields.length; ++i) {
            var field = fields[i]
            var at = field.mapToItem(flick, 0, 0)
            if (at.y < 0 || at.y + field.height > flick.height)
                continue  // below the fold
            var targets = [group_of(field), find(page(), "frame_block")]
            for (var t = 0; t < targets.length; ++t) {
                var box = targets[t]
                verify(box !== null, "no group around field " + i)
                if (box === field)
                    continue
                mouseClick(field, field.width / 2, field.height / 2)
                tryVerify(function() { return editing() === field }, 5000, "field " + i + " takes the typing")
                mouseClick(box, box.width * 0.98, 6)
                tryVerify(function() { return editing() === null }, 5000,
                          "field " + i + " kept the typing after a press on " + (box.objectName || box.atom))
            }
            ++tried
        }
        verify(tried >= 20, "only " + tried + " fields tried")
    }
}
