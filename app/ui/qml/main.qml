import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "components"
import "view"
import "styles.js" as S

ApplicationWindow {
    id: window
    objectName: "main_window"
    visible: true
    visibility: Window.Maximized
    width: 1600
    height: 900
    title: ui.title
    color: S.bg_color

    menuBar: AppMenuBar {
        objectName: "menu_bar"
        onShow_shortcuts: window.show_shortcuts()
    }
    header: TopBarView {
        id: top_bar
        objectName: "page_bar"
        onShow_main: window.show_main()
        onShow_meta: window.show_meta()
        onShow_f2f: window.show_f2f()
        onShow_editor: window.show_editor()
    }

    // Controllers of the models that exist in this build.
    function media_controller() {
        return ui.media_info ? ui.media_info.controller : null
    }
    function f2f_controllers() {
        return ui.f2f ? [ui.f2f.src_controller, ui.f2f.dst_controller] : []
    }
    // The page on show takes the keys: a page bar button, a menu or a
    // pop-up never keeps them.
    function focus_page() {
        var page = stack.currentItem
        if (!page)
            return
        if (typeof page.take_keys === "function")
            page.take_keys()
        else
            page.forceActiveFocus()
    }
    // The text field being typed into, if any: a read-only text or a
    // control without a cursor is never "being edited".
    function editing_item() {
        var item = window.activeFocusItem
        if (!item || item.cursorVisible === undefined || item.readOnly)
            return null
        return item
    }
    function detach(controllers) {
        for (var i = 0; i < controllers.length; ++i)
            if (controllers[i])
                controllers[i].reset_renderer()
    }

    // A page's video item goes with the page: its controllers are detached
    // first, and the new page's items attach them again.
    function show_main() {
        detach(f2f_controllers())
        stack.replace(null, main_page, {}, StackView.Immediate)
        focus_page()
        var c = media_controller()
        if (c)
            c.show_frame(c.player_position)
    }
    function show_meta() {
        detach([media_controller()].concat(f2f_controllers()))
        stack.replace(null, meta_page, {}, StackView.Immediate)
        focus_page()
    }
    function show_f2f() {
        detach([media_controller()])
        stack.replace(null, f2f_page, {}, StackView.Immediate)
        focus_page()
        var cs = f2f_controllers()
        for (var i = 0; i < cs.length; ++i)
            if (cs[i])
                cs[i].show_frame(cs[i].player_position)
    }
    function show_editor() {
        stack.replace(null, editor_page, {}, StackView.Immediate)
        focus_page()
    }
    function show_shortcuts() {
        top_bar.enabled = false
        aws.visible = false
        shortcuts.visible = true
    }
    function show_aws_popup() {
        top_bar.enabled = false
        shortcuts.visible = false
        aws.visible = true
    }
    // Runs `action` once the Metadata Editor's unapplied changes, if any,
    // were written or discarded by the user's answer.
    function ask_unapplied(action) {
        unapplied.ask(ui.meta_editor, action)
    }
    property bool closing_answered: false
    onClosing: {
        if (closing_answered || !ui.meta_editor || !ui.meta_editor.has_unapplied())
            return
        close.accepted = false
        unapplied.ask(ui.meta_editor, function() {
            window.closing_answered = true
            window.close()
        })
    }

    function hide_popup() {
        top_bar.enabled = true
        shortcuts.visible = false
        aws.visible = false
        focus_page()
    }

    Component { id: main_page; MainView {} }
    Component { id: meta_page; MetaEdit {} }
    Component { id: f2f_page; FileToFileView { onShow_aws_popup: window.show_aws_popup() } }
    Component { id: editor_page; EditorView {} }

    StackView {
        id: stack
        objectName: "page_stack"
        anchors.fill: parent
        focus: true
        initialItem: main_page
    }

    // A press anywhere outside the field being edited ends the editing and
    // hands the keys back to the page, whatever lies beneath (panels, group
    // boxes, the track list). The press itself goes on to that item.
    MouseArea {
        objectName: "edit_ender"
        anchors.fill: parent
        z: 100
        acceptedButtons: Qt.AllButtons
        onPressed: {
            mouse.accepted = false
            var field = window.editing_item()
            if (!field)
                return
            if (field.contains(mapToItem(field, mouse.x, mouse.y)))
                return
            window.focus_page()
        }
    }

    ShortcutsView {
        id: shortcuts
        anchors.fill: parent
        visible: false
        z: 10
        onHide_popup: window.hide_popup()
    }
    UnappliedView {
        id: unapplied
        anchors.fill: parent
        z: 11
        onVisibleChanged: {
            top_bar.enabled = !visible
            if (!visible)
                window.focus_page()
        }
    }
    AWSView {
        id: aws
        anchors.fill: parent
        visible: false
        z: 10
        onHide_popup: window.hide_popup()
    }
}
