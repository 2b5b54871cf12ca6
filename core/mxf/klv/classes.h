// Header metadata classes (byte 14 of a set's key) and the local tags of
// the items this layer reads. Static tags are fixed by registration;
// items without one are found through the primer pack by label.
#pragma once

#include "mxf/klv/metadata_set.h"

namespace mxf {

namespace cls {
// Values of byte 14 of a structural set key, as returned by set_class.
enum : uint8_t {
    sequence = 0x0F,
    source_clip = 0x11,
    timecode_component = 0x14,
    content_storage = 0x18,
    generic_picture_descriptor = 0x27,
    cdci_descriptor = 0x28,
    rgba_descriptor = 0x29,
    preface = 0x2F,
    material_package = 0x36,
    source_package = 0x37,
    event_track = 0x39,
    static_track = 0x3A,
    timeline_track = 0x3B,
    generic_sound_descriptor = 0x42,
    multiple_descriptor = 0x44,
    aes3_descriptor = 0x47,
    wave_descriptor = 0x48,
    mpeg2_video_descriptor = 0x51,
};
}  // namespace cls

namespace tag {
// Two-byte local tags, matched against the tags on a set's items.
enum : uint16_t {
    instance_uid = 0x3C0A,
    // preface, content storage, packages, tracks
    content_storage = 0x3B03,
    operational_pattern = 0x3B09,
    packages = 0x1901,
    package_uid = 0x4401,
    tracks = 0x4403,
    descriptor = 0x4701,
    track_id = 0x4801,
    track_number = 0x4804,
    track_segment = 0x4803,
    edit_rate = 0x4B01,
    // components
    data_definition = 0x0201,
    duration = 0x0202,
    structural_components = 0x1001,
    start_position = 0x1201,
    start_timecode = 0x1501,
    rounded_timecode_base = 0x1502,
    drop_frame = 0x1503,
    // descriptors
    linked_track_id = 0x3006,
    sub_descriptor_uids = 0x3F01,
    picture_essence_coding = 0x3201,
    stored_height = 0x3202,
    stored_width = 0x3203,
    display_height = 0x3208,
    display_width = 0x3209,
    frame_layout = 0x320C,
    aspect_ratio = 0x320E,
    capture_gamma = 0x3210,
    color_primaries = 0x3219,
    coding_equations = 0x321A,
    component_depth = 0x3301,
    black_ref_level = 0x3304,
    white_ref_level = 0x3305,
    color_range = 0x3306,
    pixel_layout = 0x3401,
    component_max_ref = 0x3406,
    component_min_ref = 0x3407,
    quantization_bits = 0x3D01,
    audio_sampling_rate = 0x3D03,
    channel_count = 0x3D07,
};
}  // namespace tag

// Class byte of a structural set key 06.0E.2B.34.02.53.01.xx.0D.01.01.01.01.01.CC.00; 0 for anything else.
inline uint8_t set_class(const MetadataSet* s) {
    // Only items of kind set can have a class; every other kind, or null, gives 0.
    if (!s || s->kind() != MetadataSet::Kind::set) return 0;
    const UL& k = s->key();
    static const uint8_t p[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x00, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
    // Bytes 7 and 15 are not compared, so keys that differ only there share a class. For example,
    // a key ending 01.01.01.01.01.28.00 with the right prefix gives 0x28, a CDCI descriptor.
    if (std::memcmp(k.b, p, 7) != 0 || std::memcmp(k.b + 8, p + 8, 6) != 0) return 0;
    return k.b[14];
}

inline bool is_picture_descriptor(const MetadataSet* s) {
    // Generic, CDCI, RGBA and MPEG-2 video descriptors all count as picture descriptors.
    const uint8_t c = set_class(s);
    return c == cls::generic_picture_descriptor || c == cls::cdci_descriptor || c == cls::rgba_descriptor ||
           c == cls::mpeg2_video_descriptor;
}
inline bool is_cdci_descriptor(const MetadataSet* s) {
    const uint8_t c = set_class(s);
    // An MPEG-2 video descriptor is treated as CDCI as well.
    return c == cls::cdci_descriptor || c == cls::mpeg2_video_descriptor;
}
inline bool is_rgba_descriptor(const MetadataSet* s) { return set_class(s) == cls::rgba_descriptor; }
inline bool is_sound_descriptor(const MetadataSet* s) {
    const uint8_t c = set_class(s);
    // Generic sound, wave and AES3 descriptors count as sound descriptors.
    return c == cls::generic_sound_descriptor || c == cls::wave_descriptor || c == cls::aes3_descriptor;
}
inline bool is_multiple_descriptor(const MetadataSet* s) { return set_class(s) == cls::multiple_descriptor; }

// Data definitions 06.0E.2B.34.04.01.01.xx.01.03.02.02.KK: 01 picture, 02 sound.
inline bool is_picture_ddef(const UL& d) {
    static const uint8_t p[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x01, 0x03, 0x02, 0x02, 0x01};
    // Bytes 0–6 and 8–12 are compared, and byte 12 must be 01, so a sound definition with 02 there
    // fails. Byte 7 and bytes 13–15 may hold anything.
    return std::memcmp(d.b, p, 7) == 0 && std::memcmp(d.b + 8, p + 8, 5) == 0;
}

}  // namespace mxf
