import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import "../components"
// The styles stay the first script imported: Qt 5.15's inline components
// below see S only then (with another script before it, S is undefined
// in them).
import "../styles.js" as S
import "../folders.js" as Folders

// The Metadata Editor page: every value comes from ui.meta_editor and every
// change goes back to it; nothing reaches the file before an apply, add or
// remove.
Rectangle {
    id: root
    objectName: "metadata_editor_page"
    color: S.bg_color
    property var m: ui.meta_editor

    // A label of the page's own style.
    component Label: Text {
        color: enabled ? S.text_color : S.gray_text_color
        font.family: S.font_family
        font.pixelSize: S.atom_label_size
        verticalAlignment: Text.AlignVCenter
    }

    // A choice bound to an index property of the model; only a user's
    // choice writes it back.
    component Choice: RoundComboBox {
        property string prop: ""
        property bool completed: false
        width: 200
        currentIndex: prop !== "" ? root.m[prop] : -1
        Component.onCompleted: completed = true
        onActivated: {
            if (!completed || index < 0 || prop === "")
                return
            root.m[prop] = index
        }
    }

    // A field with an input mask takes digits over a selection too: its
    // validator lets blanks (typing in progress) through, and only a field
    // without blanks is written to the model.
    function masked(rx, mask) {
        var blanks = ""
        for (var i = 0; i < mask.length; ++i)
            blanks += mask[i] === "0" ? "[0-9 ]" : "\\" + mask[i]
        return new RegExp("(?:" + rx.source + ")|(?=.* )" + blanks)
    }

    // A text field bound to a property of the model.
    component Field: RoundText {
        property string prop: ""
        property bool number: false
        // The text leaves out the mask's blanks: a full one is as long as
        // the mask (given without its blank character). A function: in the
        // edit handlers a binding over the text would still be stale.
        function complete() {
            return inputMask === "" || text.length === inputMask.split(";")[0].length
        }
        width: 90
        text: prop !== "" ? String(root.m[prop]) : ""
        onTextEdited: {
            if (prop === "" || !complete())
                return
            root.m[prop] = number ? (parseInt(text) || 0) : text
        }
    }

    // A label and its control on one row.
    component Line: Row {
        property alias label: caption.text
        default property alias content: holder.data
        spacing: S.margins
        Label {
            id: caption
            width: 150
            height: S.text_component_height
            font.pixelSize: S.media_info_text_size
            wrapMode: Text.WordWrap
        }
        Item {
            id: holder
            width: childrenRect.width
            height: Math.max(childrenRect.height, S.text_component_height)
        }
    }

    // The translucent cover over a block or group that is not available,
    // with an optional button.
    component Cover: Rectangle {
        property alias button_text: cover_button.text
        property alias button_enabled: cover_button.enabled
        property bool has_button: false
        signal clicked()
        anchors.fill: parent
        color: S.disabled_color
        z: 5
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        RoundButton {
            id: cover_button
            objectName: parent.objectName + "_button"
            visible: parent.has_button
            anchors.centerIn: parent
            width: 180
            onClicked: parent.clicked()
        }
    }

    // A titled block with a border.
    component Block: Rectangle {
        property alias title: block_title.text
        default property alias content: block_column.data
        width: S.block_width
        height: block_column.y + block_column.height + S.margins
        color: "transparent"
        border.color: S.border_color
        border.width: S.border_width
        radius: S.component_radius
        Text {
            id: block_title
            x: S.margins
            y: S.margins
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: S.block_label_size
        }
        Column {
            id: block_column
            x: S.margins
            y: block_title.y + block_title.height + S.margins
            width: parent.width - 2 * S.margins
            spacing: S.margins_min * 2
        }
    }

    // One atom of the QuickTime part: its controls, its remove button and,
    // while the atom is absent, a cover with its add button.
    component AtomGroup: Rectangle {
        id: group
        property alias title: group_title.text
        property bool have: false
        property bool can_add: false
        property string add_text: ""
        property string remove_text: ""
        property string atom: ""
        signal add()
        signal remove()
        default property alias content: group_column.data
        width: 380
        height: group_column.y + group_column.height + S.margins + S.atom_button_height + S.margins
        color: "transparent"
        border.color: S.border_color
        border.width: S.border_width
        radius: S.component_radius
        Text {
            id: group_title
            x: S.margins
            y: S.margins
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: S.atom_label_size
            font.bold: true
        }
        Column {
            id: group_column
            x: S.margins
            y: group_title.y + group_title.height + S.margins
            spacing: S.margins_min * 2
            enabled: group.have
        }
        RoundButton {
            objectName: "remove_" + group.atom
            text: group.remove_text
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: S.margins
            width: 140
            enabled: group.have
            onClicked: group.remove()
        }
        Cover {
            objectName: group.atom + "_cover"
            visible: !group.have
            has_button: true
            button_text: group.add_text
            button_enabled: group.can_add
            onClicked: group.add()
        }
    }

    // Made when first needed: the dialog keeps settings of its own.
    Component {
        id: open_dialog_component
        FileDialog {
            title: "Choose a file to open..."
            nameFilters: [S.media_filter]
            selectExisting: true
            selectMultiple: false
            onAccepted: {
                var url = String(fileUrl)
                Folders.used_file(url)
                root.unless_unapplied(function() {
                    if (root.m.open(url) && typeof window !== "undefined" && window.show_meta)
                        window.show_meta()
                })
            }
        }
    }
    Loader { id: open_dialog }
    // The dialog on show, if any (tests answer it as a user would).
    readonly property var open_dialog_shown: open_dialog.item && open_dialog.item.visible ? open_dialog.item : null
    // It starts in the open file's folder, else the last one used.
    function ask_for_file() {
        if (!open_dialog.item)
            open_dialog.sourceComponent = open_dialog_component
        var start = Folders.start_folder(root.m.is_mov || root.m.is_mxf ? root.m.file_path : "")
        if (start !== "")
            open_dialog.item.folder = start
        open_dialog.item.open()
    }

    // Letting go of the file with changes Apply has not written asks first
    // (the window's question); without the window it goes ahead.
    function unless_unapplied(action) {
        if (typeof window !== "undefined" && window.ask_unapplied)
            window.ask_unapplied(action)
        else
            action()
    }

    // Top bar: open, eject, the path, moving the headers, and the error.
    Row {
        id: top_bar
        x: S.margins
        y: S.margins
        spacing: S.margins
        RoundButton {
            objectName: "open_button"
            text: "Open file..."
            width: 120
            enabled: !(ui.blur && ui.blur.in_progress)
            onClicked: root.ask_for_file()
        }
        RoundButton {
            objectName: "eject_button"
            text: "Eject"
            width: 80
            enabled: !root.m.in_progress && (root.m.is_mov || root.m.is_mxf)
            onClicked: root.unless_unapplied(function() { root.m.eject() })
        }
        Text {
            objectName: "path_label"
            width: 600
            height: S.atom_button_height
            text: root.m.file_path
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: 12
            font.bold: true
            clip: true
            verticalAlignment: Text.AlignVCenter
        }
        RoundButton {
            objectName: "move_headers"
            text: "Move Headers to the end of file"
            width: 260
            visible: root.m.is_mov
            enabled: !root.m.in_progress && root.m.can_move_headers
            onClicked: root.m.move_headers()
        }
    }
    Rectangle {
        objectName: "meta_error"
        visible: root.m.error !== ""
        anchors.right: parent.right
        anchors.rightMargin: S.margins
        y: S.margins
        width: Math.min(700, error_text.implicitWidth + 60)
        height: Math.max(S.atom_button_height, error_text.implicitHeight + 2 * S.margins_min)
        color: S.transparent_bg_color
        border.color: "#ffcc3333"
        radius: S.component_radius
        z: 20
        Text {
            id: error_text
            objectName: "meta_error_text"
            x: S.margins
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 50
            text: root.m.error
            color: S.text_color
            font.family: S.font_family
            font.pixelSize: S.media_info_text_size
            wrapMode: Text.WrapAnywhere
        }
        RoundButton {
            text: "OK"
            width: 36
            anchors.right: parent.right
            anchors.rightMargin: S.margins_min
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.m.reset_error()
        }
    }

    // What the last write did, or a restore found on opening; its line is
    // kept whether it says anything or not, so the page never moves.
    Text {
        id: status_line
        objectName: "meta_status"
        anchors.top: top_bar.bottom
        anchors.topMargin: S.margins_min
        x: S.margins
        width: parent.width - 2 * S.margins
        height: status_metrics.height
        text: root.m.status
        color: S.text_color
        font.family: S.font_family
        elide: Text.ElideMiddle
        maximumLineCount: 1
        FontMetrics {
            id: status_metrics
            font.family: S.font_family
        }
    }

    Flickable {
        id: flick
        anchors.top: status_line.bottom
        anchors.topMargin: S.margins_min
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: content_row.width + 2 * S.margins
        contentHeight: content_row.height + 2 * S.margins
        clip: true
        // Shown whenever the blocks do not fit, not only while scrolling:
        // an Apply below the fold must be seen to be there.
        ScrollBar.vertical: ScrollBar {
            objectName: "meta_vertical_scroll"
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            objectName: "meta_horizontal_scroll"
            policy: flick.contentWidth > flick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Row {
            id: content_row
            x: S.margins
            spacing: S.margins_x2

            Column {
                spacing: S.margins_x2

                Block {
                    id: frame_block
                    objectName: "frame_block"
                    title: "Frame Metadata"
                    width: S.block_width + 120
                    enabled: root.m.is_prores

                    Line {
                        label: "Field Order"
                        Label {
                            objectName: "prores_progressive"
                            visible: root.m.prores_field === 0
                            enabled: false
                            text: "Progressive"
                            height: S.text_component_height
                        }
                        RoundComboBox {
                            visible: root.m.prores_field !== 0
                            width: 200
                            model: S.prores_field_order
                            currentIndex: root.m.prores_field - 1
                            onActivated: if (index >= 0) root.m.prores_field = index + 1
                        }
                    }
                    Line { label: "Aspect Ratio"; Choice { prop: "prores_ar"; model: S.prores_aspect } }
                    Line { label: "Frame Rate"; Choice { prop: "prores_fps"; model: S.prores_rate } }
                    Line { label: "Color Primaries"; Choice { prop: "prores_primaries"; model: S.primaries } }
                    Line { label: "Transfer Function"; Choice { prop: "prores_transfer"; model: S.transfer } }
                    Line { label: "Matrix Coefficients"; Choice { prop: "prores_matrix"; model: S.matrix } }
                    RoundButton {
                        objectName: "apply_frame_data"
                        text: "Apply"
                        width: 100
                        onClicked: root.m.apply_frame_data()
                    }
                    Cover {
                        objectName: "frame_cover"
                        visible: !root.m.is_prores
                        parent: frame_block
                    }
                    Cover {
                        objectName: "frame_progress"
                        visible: root.m.in_progress
                        parent: frame_block
                        has_button: true
                        button_text: "Cancel"
                        button_enabled: true
                        onClicked: root.m.cancel_frame_data()
                    }
                }

                Block {
                    id: tc_block
                    objectName: "timecode_block"
                    title: "Timecode"
                    width: S.block_width + 120
                    visible: root.m.is_mov
                    enabled: root.m.is_mov

                    Line {
                        label: "Timecode"
                        RoundText {
                            id: tc_field
                            objectName: "timecode_field"
                            width: 200
                            enabled: root.m.have_tc
                            text: root.m.timecode
                            // An input mask cannot hold ';': drop-frame is typed with its separators.
                            inputMask: root.m.timecode_drop ? "" : "00:00:00:00"
                            // A new mask clears the text: the timecode is shown again.
                            onInputMaskChanged: text = Qt.binding(function() { return root.m.timecode })
                            validator: RegExpValidator {
                                regExp: root.m.timecode_drop ? root.m.validator : root.masked(root.m.validator, "00:00:00:00")
                            }
                            font.pixelSize: 17
                            onTextEdited: root.m.set_tc(text)
                        }
                    }
                    Line {
                        label: "Timebase"
                        Label { objectName: "timebase_label"; text: root.m.timebase; height: S.text_component_height }
                    }
                    Line {
                        label: "Drop Flag"
                        RoundComboBox {
                            width: 200
                            model: S.drop_flag
                            enabled: root.m.have_tc && root.m.can_set_drop_flag
                            currentIndex: root.m.drop_flag
                            onActivated: {
                                if (index < 0)
                                    return
                                root.m.change_drop_flag(index, tc_field.text === root.m.timecode)
                            }
                        }
                    }
                    Line {
                        label: "Reel Name"
                        Rectangle {
                            width: 200
                            height: 3 * S.text_component_height
                            radius: S.component_radius
                            border.color: S.border_color
                            color: reel_area.enabled ? S.button_normal_color : S.disabled_bg_color
                            TextArea {
                                id: reel_area
                                objectName: "reel_name"
                                anchors.fill: parent
                                enabled: root.m.have_tc && root.m.have_reel
                                text: root.m.reel_name
                                color: enabled ? S.text_color : S.gray_text_color
                                font.family: S.font_family
                                wrapMode: TextEdit.WrapAnywhere
                                onTextChanged: {
                                    if (enabled && text !== root.m.reel_name)
                                        root.m.reel_name = text
                                }
                            }
                        }
                    }
                    Row {
                        spacing: S.margins
                        RoundButton {
                            objectName: "add_reel"
                            text: "Add"
                            width: 80
                            visible: !root.m.have_reel
                            enabled: root.m.can_add_reel
                            onClicked: root.m.add_reel()
                        }
                        RoundButton {
                            objectName: "remove_reel"
                            text: "Remove"
                            width: 80
                            visible: root.m.have_reel
                            onClicked: root.m.remove_reel()
                        }
                        RoundButton {
                            objectName: "apply_tc_data"
                            text: "Apply"
                            width: 80
                            onClicked: root.m.apply_tc_data()
                        }
                    }
                    Cover {
                        objectName: "timecode_cover"
                        parent: tc_block
                        visible: !root.m.have_tc
                        has_button: true
                        button_text: "Add Timecode"
                        button_enabled: root.m.can_add_tc
                        onClicked: root.m.add_timecode()
                    }
                    Cover {
                        objectName: "timecode_progress"
                        parent: tc_block
                        visible: root.m.tc_in_progress
                        has_button: true
                        button_text: "Cancel"
                        button_enabled: true
                        onClicked: root.m.cancel_tc_data()
                    }
                }
            }

            // QuickTime atoms.
            Column {
                objectName: "mov_part"
                visible: root.m.is_mov
                enabled: root.m.is_mov
                spacing: S.margins

                Text {
                    text: "File Metadata"
                    color: S.text_color
                    font.family: S.font_family
                    font.pixelSize: S.block_label_size
                }
                Flow {
                    width: 3 * 380 + 2 * S.margins
                    spacing: S.margins

                    AtomGroup {
                        atom: "nclc"
                        title: "Color (colr/nclc)"
                        have: root.m.have_nclc
                        can_add: root.m.can_add_nclc
                        add_text: "Add NCLC"
                        remove_text: "Remove NCLC"
                        onAdd: root.m.add_nclc()
                        onRemove: root.m.remove_nclc()
                        Line { label: "Color Primaries"; Choice { prop: "nclc_primaries"; model: S.primaries } }
                        Line { label: "Transfer Function"; Choice { prop: "nclc_transfer"; model: S.transfer } }
                        Line { label: "Matrix Coefficients"; Choice { prop: "nclc_matrix"; model: S.matrix } }
                    }
                    AtomGroup {
                        atom: "fiel"
                        title: "Field Order (fiel)"
                        have: root.m.have_fiel
                        can_add: root.m.can_add_fiel
                        add_text: "Add FIEL"
                        remove_text: "Remove FIEL"
                        onAdd: root.m.add_fiel()
                        onRemove: root.m.remove_fiel()
                        Line { label: "Field Order"; Choice { prop: "fiel"; model: S.fiel_order } }
                    }
                    AtomGroup {
                        atom: "clap"
                        title: "Clean Aperture (clap)"
                        have: root.m.have_clap
                        can_add: root.m.can_add_clap
                        add_text: "Add CLAP"
                        remove_text: "Remove CLAP"
                        onAdd: root.m.add_clap()
                        onRemove: root.m.remove_clap()
                        Line {
                            label: "Preset"
                            RoundComboBox {
                                id: clap_preset
                                objectName: "clap_preset"
                                width: 200
                                model: S.clap_presets
                                currentIndex: 0
                                onActivated: if (index > 0) root.m.set_clap_preset(index)
                            }
                        }
                        Repeater {
                            model: [["Top", "clap_vert_offset_num", "clap_vert_offset_den"],
                                    ["Left", "clap_hor_offset_num", "clap_hor_offset_den"],
                                    ["Width", "clap_width_num", "clap_width_den"],
                                    ["Height", "clap_height_num", "clap_height_den"]]
                            Line {
                                label: modelData[0]
                                Row {
                                    spacing: S.margins_min
                                    Field {
                                        text: String(root.m[modelData[1]])
                                        validator: IntValidator { bottom: 0; top: 999999 }
                                        onTextEdited: {
                                            var v = parseInt(text)
                                            if (!isNaN(v) && v !== root.m[modelData[1]]) {
                                                root.m[modelData[1]] = v
                                                clap_preset.currentIndex = 0
                                            }
                                        }
                                    }
                                    Label { text: "/"; height: S.text_component_height }
                                    Field {
                                        text: String(root.m[modelData[2]])
                                        validator: IntValidator { bottom: 1; top: 999999 }
                                        onTextEdited: {
                                            var v = parseInt(text)
                                            if (!isNaN(v) && v !== root.m[modelData[2]]) {
                                                root.m[modelData[2]] = v
                                                clap_preset.currentIndex = 0
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    AtomGroup {
                        atom: "gama"
                        title: "Gamma (gama)"
                        have: root.m.have_gama
                        can_add: root.m.can_add_gama
                        add_text: "Add GAMA"
                        remove_text: "Remove GAMA"
                        onAdd: root.m.add_gama()
                        onRemove: root.m.remove_gama()
                        Line {
                            label: "Gamma"
                            Field {
                                objectName: "gamma_field"
                                prop: "gamma"
                                inputMask: "0.00"
                                validator: RegExpValidator { regExp: root.masked(/([0-9]).([0-9][0-9])/, "0.00") }
                            }
                        }
                    }
                    AtomGroup {
                        atom: "pasp"
                        title: "Pixel Aspect Ratio (pasp)"
                        have: root.m.have_pasp
                        can_add: root.m.can_add_pasp
                        add_text: "Add PASP"
                        remove_text: "Remove PASP"
                        onAdd: root.m.add_pasp()
                        onRemove: root.m.remove_pasp()
                        Line {
                            label: "Preset"
                            RoundComboBox {
                                id: pasp_preset
                                objectName: "pasp_preset"
                                width: 200
                                model: S.pasp_presets
                                currentIndex: 0
                                onActivated: if (index > 0) root.m.set_pasp_preset(index)
                            }
                        }
                        Repeater {
                            model: [["Horizontal Spacing", "pasp_horizontal"], ["Vertical Spacing", "pasp_vertical"]]
                            Line {
                                label: modelData[0]
                                Field {
                                    text: String(root.m[modelData[1]])
                                    validator: IntValidator { bottom: 1; top: 999999 }
                                    onTextEdited: {
                                        var v = parseInt(text)
                                        if (!isNaN(v) && v !== root.m[modelData[1]]) {
                                            root.m[modelData[1]] = v
                                            pasp_preset.currentIndex = 0
                                        }
                                    }
                                }
                            }
                        }
                    }
                    AtomGroup {
                        atom: "mdcv"
                        title: "Mastering Display Color Volume (mdcv)"
                        have: root.m.have_mdcv
                        can_add: root.m.can_add_mdcv
                        add_text: "Add MDCV"
                        remove_text: "Remove MDCV"
                        onAdd: root.m.add_mdcv()
                        onRemove: root.m.remove_mdcv()
                        Line {
                            label: "Preset"
                            RoundComboBox {
                                id: mdcv_preset
                                objectName: "mdcv_preset"
                                width: 200
                                model: S.mdcv_presets
                                currentIndex: 0
                                onActivated: if (index > 0) root.m.set_mdcv_preset(index)
                            }
                        }
                        Repeater {
                            model: [["Red", "red_x", "red_y"], ["Green", "green_x", "green_y"],
                                    ["Blue", "blue_x", "blue_y"], ["White Point", "wp_x", "wp_y"]]
                            Line {
                                label: modelData[0]
                                Row {
                                    spacing: S.margins_min
                                    Repeater {
                                        model: [modelData[1], modelData[2]]
                                        Field {
                                            text: root.m[modelData]
                                            inputMask: "0.0000"
                                            validator: RegExpValidator { regExp: root.masked(/0.([0-9][0-9][0-9][0-9])/, "0.0000") }
                                            onTextEdited: {
                                                if (complete() && text !== root.m[modelData]) {
                                                    mdcv_preset.currentIndex = 0
                                                    root.m[modelData] = text
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Repeater {
                            model: [["Max Master Luminance", "max_luma"], ["Min Master Luminance", "min_luma"]]
                            Line {
                                label: modelData[0]
                                Field {
                                    width: 120
                                    text: root.m[modelData[1]]
                                    validator: RegExpValidator { regExp: /[0-9]+\.([0-9][0-9][0-9][0-9])/ }
                                    onTextEdited: {
                                        if (text !== root.m[modelData[1]]) {
                                            mdcv_preset.currentIndex = 0
                                            root.m[modelData[1]] = text
                                        }
                                    }
                                }
                            }
                        }
                    }
                    AtomGroup {
                        atom: "clli"
                        title: "Color Light Level (clli)"
                        have: root.m.have_clli
                        can_add: root.m.can_add_clli
                        add_text: "Add CLLI"
                        remove_text: "Remove CLLI"
                        onAdd: root.m.add_clli()
                        onRemove: root.m.remove_clli()
                        Line {
                            label: "Max Content Light Lvl"
                            Field { prop: "cll"; number: true; validator: IntValidator { bottom: 0; top: 65535 } }
                        }
                        Line {
                            label: "Max Frame Avg Light Lvl"
                            Field { prop: "fall"; number: true; validator: IntValidator { bottom: 0; top: 65535 } }
                        }
                    }
                    AtomGroup {
                        atom: "aclr"
                        title: "DNx Color Mapping (ACLR)"
                        enabled: root.m.is_dnx || root.m.have_aclr
                        have: root.m.have_aclr
                        can_add: root.m.can_add_aclr
                        add_text: "Add ACLR"
                        remove_text: "Remove ACLR"
                        onAdd: root.m.add_aclr()
                        onRemove: root.m.remove_aclr()
                        Line { label: "Data Range"; Choice { prop: "aclr"; model: S.aclr_range } }
                    }
                    AtomGroup {
                        atom: "aprg"
                        title: "DNx Field Order (APRG)"
                        enabled: root.m.is_dnxhd || root.m.have_aprg
                        have: root.m.have_aprg
                        can_add: root.m.can_add_aprg && root.m.is_dnxhd
                        add_text: "Add APRG"
                        remove_text: "Remove APRG"
                        onAdd: root.m.add_aprg()
                        onRemove: root.m.remove_aprg()
                        Line { label: "Field Order"; Choice { prop: "aprg"; model: S.aprg_order } }
                    }
                    AtomGroup {
                        atom: "adhr"
                        title: "DNxHR Description (ADHR)"
                        enabled: root.m.is_dnxhr || root.m.have_adhr
                        have: root.m.have_adhr
                        can_add: root.m.can_add_adhr && root.m.is_dnxhr
                        add_text: "Add ADHR"
                        remove_text: "Remove ADHR"
                        onAdd: root.m.add_adhr()
                        onRemove: root.m.remove_adhr()
                        Line { label: "Profile"; Choice { prop: "adhr_profile"; model: S.adhr_profile } }
                        Line { label: "Subsampling"; Choice { prop: "adhr_subsampling"; model: S.adhr_subsampling } }
                        Line { label: "Bit Depth"; Choice { prop: "adhr_bit_depth"; model: S.adhr_bit_depth } }
                        Line { label: "Color Format"; Choice { prop: "adhr_color_format"; model: S.adhr_color_format } }
                        Line { label: "Color Volume"; Choice { prop: "adhr_color_volume"; model: S.adhr_color_volume } }
                        Line { label: "Alpha"; Choice { prop: "adhr_alpha"; model: S.no_yes } }
                        Line { label: "Premult Alpha"; Choice { prop: "adhr_alpha_premult"; model: S.no_yes } }
                    }
                    Block {
                        title: "Audio Track Metadata"
                        width: 380
                        enabled: false
                        Line {
                            label: "Audio Track:"
                            RoundComboBox {
                                width: 200
                                model: root.m.audio_tracks
                                default_text: "No Audio"
                                currentIndex: root.m.audio_tracks.length > 0 ? 0 : -1
                            }
                        }
                    }
                }
                RoundButton {
                    objectName: "apply_file_data"
                    text: "Apply"
                    width: 120
                    enabled: root.m.is_mov
                    onClicked: root.m.apply_file_data()
                }
            }

            // MXF picture descriptor.
            Column {
                objectName: "mxf_part"
                visible: root.m.is_mxf
                spacing: S.margins

                Block {
                    title: "Color Range"
                    width: S.mxf_block_width + 120
                    Line {
                        label: "Preset"
                        RoundComboBox {
                            objectName: "mxf_range"
                            width: 200
                            visible: root.m.mxf_range_valid
                            model: S.mxf_range_presets
                            currentIndex: root.m.mxf_range
                            onActivated: if (index >= 0) root.m.update_range(index)
                        }
                        RoundButton {
                            objectName: "fix_range"
                            text: "Fix Range"
                            width: 120
                            visible: !root.m.mxf_range_valid
                            onClicked: root.m.fix_mxf_range()
                        }
                    }
                    Repeater {
                        model: [["Bit depth", "mxf_depth"], ["Component Min", "mxf_black_ref"],
                                ["Component Max", "mxf_white_ref"]]
                        Line {
                            label: modelData[0]
                            RoundText {
                                width: 90
                                readOnly: true
                                text: root.m[modelData[1]] < 0 ? "-" : String(root.m[modelData[1]])
                            }
                        }
                    }
                }
                Block {
                    title: "Color Characteristics"
                    width: S.mxf_block_width + 120
                    Repeater {
                        model: [["Color Primaries", "primaries", S.primaries_mxf],
                                ["Transfer Characteristics", "transfer", S.transfer_mxf],
                                ["Coding Equation", "equation", S.matrix_mxf]]
                        Line {
                            label: modelData[0]
                            RoundComboBox {
                                objectName: "mxf_" + modelData[1]
                                width: 220
                                visible: root.m["mxf_" + modelData[1] + "_valid"]
                                model: modelData[2]
                                currentIndex: root.m["mxf_" + modelData[1]]
                                onActivated: if (index >= 0) root.m["update_" + modelData[1]](index)
                            }
                            RoundButton {
                                objectName: "add_mxf_" + modelData[1]
                                text: "Add"
                                width: 80
                                visible: !root.m["mxf_" + modelData[1] + "_valid"]
                                onClicked: root.m["update_" + modelData[1]](0)
                            }
                        }
                    }
                }
                Block {
                    id: mxf_md_block
                    title: "Mastering Display Color Volume"
                    width: S.mxf_block_width + 120
                    Line {
                        label: "Preset"
                        RoundComboBox {
                            id: md_preset
                            width: 200
                            enabled: root.m.have_mxf_md
                            model: S.mdcv_presets
                            currentIndex: 0
                            onActivated: if (index > 0) root.m.set_md_preset(index)
                        }
                    }
                    Repeater {
                        model: [["Red", "mxf_red_x", "mxf_red_y", "have_mxf_md"],
                                ["Green", "mxf_green_x", "mxf_green_y", "have_mxf_md"],
                                ["Blue", "mxf_blue_x", "mxf_blue_y", "have_mxf_md"],
                                ["White Point", "mxf_wp_x", "mxf_wp_y", "have_mxf_wp"]]
                        Line {
                            label: modelData[0]
                            enabled: root.m[modelData[3]]
                            Row {
                                spacing: S.margins_min
                                Repeater {
                                    model: [modelData[1], modelData[2]]
                                    Field {
                                        text: root.m[modelData]
                                        inputMask: "0.0000"
                                        validator: RegExpValidator { regExp: root.masked(/0.([0-9][0-9][0-9][0-9])/, "0.0000") }
                                        onTextEdited: {
                                            if (complete() && text !== root.m[modelData]) {
                                                md_preset.currentIndex = 0
                                                root.m[modelData] = text
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Repeater {
                        model: [["Max Luminance", "mxf_max_luma", "have_mxf_luma_max"],
                                ["Min Luminance", "mxf_min_luma", "have_mxf_luma_min"]]
                        Line {
                            label: modelData[0]
                            enabled: root.m[modelData[2]]
                            Field {
                                prop: modelData[1]
                                width: 120
                                validator: RegExpValidator { regExp: /[0-9]+\.([0-9][0-9][0-9][0-9])/ }
                            }
                        }
                    }
                    Cover {
                        objectName: "mxf_md_cover"
                        parent: mxf_md_block
                        visible: !root.m.have_mxf_md_all
                        has_button: true
                        button_text: "Add Mastering Display"
                        button_enabled: true
                        onClicked: {
                            root.m.add_mxf_md()
                            root.m.add_mxf_wp()
                            root.m.add_mxf_luma()
                        }
                    }
                }
                RoundButton {
                    objectName: "apply_mxf_data"
                    text: "Apply"
                    width: 120
                    enabled: !root.m.is_mov
                    onClicked: root.m.apply_file_data()
                }
            }
        }
    }
}
