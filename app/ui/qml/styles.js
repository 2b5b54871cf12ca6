.pragma library
// Colours, sizes and choice lists every page shares. The lists are
// positional: their indices are the models' UI indices.

var font_family = "Arial"
var bg_color = "#ff333333"
var disabled_bg_color = "#ff777777"
var disabled_color = "#40000000"
var border_color = "#ff606060"
var active_page_color = "#ff606060"
var button_normal_color = "#ff2b2b2b"
var button_hover_color = "#ff2b2728"
var button_pressed_color = "#ff242424"
var transparent_bg_color = "#cc000000"
var text_color = "white"
var gray_text_color = "#ff999999"

var margins_min = 2
var margins = 8
var margins_x2 = 16
var margins_long = 12
var component_radius = 3
var border_width = 1
var media_info_text_size = 12
var media_info_title_size = 14
var atom_label_size = 14
var block_label_size = 17
var atom_button_height = 28
var text_component_height = 28
var block_width = 261
var mxf_block_width = 280

var primaries = ["Unknown", "ITU-R BT.709", "Unspecified", "ITU-R BT.470M", "ITU-R BT.601 625",
                 "ITU-R BT.601 525", "SMPTE 240M", "ITU-R BT.2020", "SMPTE ST 428-1", "DCI P3", "P3 D65"]
var transfer = ["Unknown", "ITU-R BT.709", "Unspecified", "Gamma 2.2", "Gamma 2.8", "SMPTE 170M", "SMPTE 240M",
                "Linear", "Logarithmic (100:1 range)", "Logarithmic (316:1 range)", "IEC 61966-2-4",
                "ITU-R BT.1361 (Extended Colour Gamut)", "IEC 61966-2-1", "ITU-R BT.2020 10 bit",
                "ITU-R BT.2020 12 bit", "SMPTE ST 2084 (PQ)", "SMPTE ST 428-1", "ARIB STD-B67 (Hybrid Log Gamma)"]
var matrix = ["Unknown", "ITU-R BT.709", "Unspecified", "ITU-R BT.601", "ITU-R BT.2020"]
var ui_matrix = ["REC 601", "REC 709", "BT 2020"]
var primaries_mxf = ["ITU-R BT.709", "SMPTE 170M", "ITU-R BT.470M", "ITU-R BT.2020", "SMPTE ST 428-1", "P3 D65",
                     "SMPTE ST 428", "DCI P3", "SMPTE 240M", "Unspecified", "Unknown"]
var transfer_mxf = ["ITU-R BT.709", "ITU-R BT.470M", "SMPTE 240M", "SMPTE 274/296M",
                    "ITU-R BT.1361 (Extended Colour Gamut)", "Linear", "SMPTE ST 428-1", "IEC 61966-2-4",
                    "ITU-R BT.2020", "SMPTE ST 2084 (PQ)", "ARIB STD-B67 (Hybrid Log Gamma)", "Arri LogC",
                    "Unspecified", "Unknown"]
var matrix_mxf = ["ITU-R BT.709", "ITU-R BT.601", "SMPTE 240M", "YCgCo", "GBR", "ITU-R BT.2020", "Unspecified",
                  "Unknown"]
var aws_model = ["us-east-1", "us-east-2", "us-west-1", "us-west-2", "af-south-1", "eu-west-1", "eu-west-2",
                 "eu-west-3", "eu-central-1", "eu-north-1", "ap-east-1", "ap-south-1", "ap-southeast-1",
                 "ap-southeast-2", "ap-northeast-1", "ap-northeast-2", "ap-northeast-3", "sa-east-1",
                 "ca-central-1", "cn-north-1", "cn-northwest-1", "me-south-1", "us-gov-west-1", "us-gov-east-1"]

// File dialogs: name filters are case-sensitive on Linux.
var media_filter = "Media Files (*.mov *.MOV *.mp4 *.MP4 *.mxf *.MXF)"
var image_filter = "Image Files (*.png *.PNG)"

// The metadata editor's other lists: presets and the frame-header and
// atom values, in the models' index order.
var clap_presets = ["Custom", "SD NTSC", "SD PAL", "Anamorphic HD (960x720)", "HD (1280x720)",
                    "Anamorphic Full HD (1280x1080)", "Anamorphic Full HD (1440x1080)", "Full HD (1920x1080)"]
var pasp_presets = ["Custom", "Square Pixels", "4:3 NTSC", "4:3 PAL", "16:9 Analog", "Anamorphic NTSC",
                    "Anamorphic PAL", "HDTV SMPTE 260M", "HDTV SMPTE RP 187"]
var mdcv_presets = ["Custom", "REC 709", "REC 601 - 625", "REC 601 - 525", "BT 2020", "DCI P3", "P3 D65"]
var mxf_range_presets = ["Full Range", "Video Range"]
var prores_field_order = ["Top field first", "Second field first"]
var prores_aspect = ["Unknown", "1:1", "4:3", "16:9"]
var prores_rate = ["Unknown", "23.98 (24000/1001)", "24", "25", "29.97 (30000/1001)", "30", "50",
                   "59.94 (60000/1001)", "60", "100", "119.88 (120000/1001)", "120"]
var fiel_order = ["Progressive", "Top stored/displayed first", "Bottom stored/displayed first",
                  "Top stored first Bottom displayed first", "Bottom stored first Top displayed first"]
var drop_flag = ["False", "True"]
var aclr_range = ["Video Range", "Full Range"]
var aprg_order = ["Progressive", "Interlaced"]
var adhr_profile = ["444", "HQX", "HQ", "SQ", "LB"]
var adhr_subsampling = ["4:2:2", "4:2:0", "4:4:4"]
var adhr_bit_depth = ["8 bit", "10 bit", "12 bit"]
var adhr_color_format = ["YCbCr", "RGB"]
var adhr_color_volume = ["ITU-R BT.709", "ITU-R BT.2020", "ITU-R BT.2020 C", "Out-of-band"]
var no_yes = ["No", "Yes"]
