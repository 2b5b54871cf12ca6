import QtQuick 2.15
import QtTest 1.15
import ORVEXClipmend 0.5

// An atom added on the Metadata Editor and not applied is never dropped
// without a word: Eject (and closing the window) asks, and each answer does
// what it says, seen by reading the file back with a model of its own.
TestCase {
    id: test
    name: "Unapplied"
    when: windowShown

    property var window: null
    property var m: ui.meta_editor

    MetaModel { id: reader }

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
    }

    function cleanup() {
        m.eject()
        m.reset_error()
        if (window) {
            window.closing_answered = true
            window.destroy()
        }
        window = null
        wait(0)
    }

    // Where the Metadata Editor's buttons stand in the window.
    function places() {
        var names = ["eject_button", "open_button", "apply_frame_data", "apply_tc_data"]
        var out = []
        for (var i = 0; i < names.length; ++i) {
            var item = find(window.contentItem, names[i])
            verify(item !== null, names[i])
            var p = item.mapToItem(null, 0, 0)
            out.push(names[i] + " " + p.x + "," + p.y)
        }
        return out
    }

    // The file as another reader sees it.
    function has_gama(file) {
        verify(reader.open(file), reader.error)
        var has = reader.have_gama
        reader.eject()
        return has
    }

    // Opens `file` on the Metadata Editor and adds a GAMA atom with a click.
    function add_gama(file) {
        verify(!has_gama(file), "the fixture already has a gamma atom")
        verify(m.open(file), m.error)
        window.show_meta()
        tryVerify(function() { return find(window.contentItem, "metadata_editor_page") !== null }, 5000)
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
        var add = find(window.contentItem, "gama_cover_button")
        verify(add !== null)
        verify(add.visible && add.enabled)
        mouseClick(add)
        tryCompare(m, "have_gama", true, 5000)
        compare(m.unapplied_changes(), ["Add GAMA"])
        verify(!has_gama(file), "Add wrote the file")
    }

    function test_eject_asks_data() {
        return [
            {tag: "Apply", button: "unapplied_apply", file: unapplied_files.apply, ejected: true, gama: true,
             status: "QuickTime metadata written to " + unapplied_files.apply},
            {tag: "Discard", button: "unapplied_discard", file: unapplied_files.discard, ejected: true, gama: false},
            {tag: "Cancel", button: "unapplied_cancel", file: unapplied_files.cancel, ejected: false, gama: false},
        ]
    }
    function test_eject_asks(data) {
        add_gama(data.file)
        var eject = find(window.contentItem, "eject_button")
        mouseClick(eject)
        var popup = find(window.contentItem, "unapplied_popup")
        verify(popup !== null)
        tryCompare(popup, "visible", true, 5000)
        compare(find(popup, "unapplied_title").text, "Changes not yet written to " + data.file + ":")
        // Nothing beneath takes a click while the question is up.
        mouseClick(eject)
        compare(m.valid, true)
        if (data.tag === "Apply")
            compare(m.status, "")
        var before = places()
        mouseClick(find(popup, data.button))
        tryCompare(popup, "visible", false, 5000)
        compare(m.error, "")
        compare(m.valid, !data.ejected)
        compare(has_gama(data.file), data.gama)
        // The status line has its own place: the page did not move for it.
        compare(m.status, data.status ? data.status : "")
        compare(find(window.contentItem, "meta_status").text, m.status)
        waitForRendering(window.contentItem, 5000)
        compare(places(), before)
        if (!data.ejected) {
            // Still waiting, still asked for.
            compare(m.unapplied_changes(), ["Add GAMA"])
            mouseClick(eject)
            tryCompare(popup, "visible", true, 5000)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false, 5000)
            compare(m.valid, true)
        }
    }

    // Nothing waiting: Eject goes at once.
    function test_eject_without_changes_does_not_ask() {
        verify(m.open(unapplied_files.cancel), m.error)
        window.show_meta()
        tryVerify(function() { return find(window.contentItem, "eject_button") !== null }, 5000)
        compare(m.unapplied_changes(), [])
        mouseClick(find(window.contentItem, "eject_button"))
        compare(m.valid, false)
        compare(find(window.contentItem, "unapplied_popup").visible, false)
    }

    // Closing the window asks too; Apply writes, then the window goes.
    function test_closing_the_window_asks() {
        add_gama(unapplied_files.close)
        var closed = false
        window.closing.connect(function(close) { if (close.accepted) closed = true })
        window.close()
        var popup = find(window.contentItem, "unapplied_popup")
        tryCompare(popup, "visible", true, 5000)
        verify(window.visible)
        mouseClick(find(popup, "unapplied_apply"))
        tryVerify(function() { return closed }, 5000)
        compare(has_gama(unapplied_files.close), true)
    }

    // Opening another file through the page's dialog asks too: Cancel
    // keeps the file and its change, Discard opens the other one and
    // leaves the first as it was on disk.
    function test_opening_another_file_asks() {
        var file = unapplied_files.cancel
        verify(m.open(file), m.error)
        window.show_meta()
        tryVerify(function() { return find(window.contentItem, "metadata_editor_page") !== null }, 5000)
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
        // A removal waits on the page like an addition.
        verify(m.have_fiel, "the fixture has no field order atom")
        mouseClick(find(window.contentItem, "remove_fiel"))
        tryCompare(m, "have_fiel", false, 5000)
        compare(m.unapplied_changes(), ["Remove FIEL"])
        var other = fixtures + "/prores_std_free.mov"
        var popup = find(window.contentItem, "unapplied_popup")
        var answers = ["unapplied_cancel", "unapplied_discard"]
        for (var i = 0; i < answers.length; ++i) {
            var pg = find(window.contentItem, "metadata_editor_page")
            mouseClick(find(pg, "open_button"))
            var d = null
            tryVerify(function() { d = pg.open_dialog_shown; return d !== null }, 5000)
            d.clearSelection()
            verify(d.addSelection("file://" + other))
            d.accept()
            tryCompare(popup, "visible", true, 5000)
            compare(m.file_path, file)
            mouseClick(find(popup, answers[i]))
            tryCompare(popup, "visible", false, 5000)
        }
        tryCompare(m, "file_path", other, 5000)
        verify(m.valid)
        verify(reader.open(file), reader.error)
        verify(reader.have_fiel, "Discard wrote the removal")
        reader.eject()
    }
}
