import QtQuick 2.15
import QtTest 1.15

// A colour matrix picked by hand in a box of the File To File page stays
// the matrix of that side's open file when the pages are switched away and
// back; opening a file again starts from the file's own.
TestCase {
    id: test
    name: "MatrixKept"
    when: windowShown

    property var window: null
    readonly property var model: ui.f2f

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name && item.visible)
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
    // The list entry showing `text`, in the window's overlay.
    function entry(item, text) {
        if (!item)
            return null
        if (item.visible && item.text === text && item.hasOwnProperty("highlighted"))
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = entry(kids[i], text)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item)
            return entry(item.contentItem, text)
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
        model.eject_src()
        model.eject_dst()
        window.destroy()
        window = null
        wait(0)
    }

    function test_picked_matrix_survives_page_switches() {
        verify(model.open_src(f2f_files.source))
        compare(model.src_matrix, 1)
        window.show_f2f()
        window.requestActivate()
        tryCompare(window, "active", true, 10000)
        var box = null
        tryVerify(function() { box = find(window.contentItem, "src_matrix"); return box !== null }, 5000)
        compare(box.currentIndex, 1)
        mouseClick(box)
        tryCompare(box.popup, "opened", true, 5000)
        var rec601 = null
        tryVerify(function() { rec601 = entry(box.popup.contentItem, "REC 601"); return rec601 !== null }, 5000)
        wait(300)  // the list's opening transition
        mouseClick(rec601)
        tryCompare(box, "currentIndex", 0, 5000)
        compare(model.src_controller.color_matrix, 0)
        window.show_main()
        window.show_meta()
        window.show_f2f()
        var again = null
        tryVerify(function() { again = find(window.contentItem, "src_matrix"); return again !== null && again !== box }, 5000)
        compare(again.currentIndex, 0)
        compare(model.src_controller.color_matrix, 0)
        // The file read again starts from its own matrix.
        verify(model.open_src(f2f_files.source))
        compare(model.src_controller.color_matrix, 1)
        tryCompare(again, "currentIndex", 1, 5000)
    }
}
