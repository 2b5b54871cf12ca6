// Universal labels and the keys this layer recognises.
#pragma once

#include <cstdint>
#include <cstring>

namespace mxf {

struct UL {
    uint8_t b[16] = {};
    bool operator==(const UL& o) const { return std::memcmp(b, o.b, 16) == 0; }
    bool operator!=(const UL& o) const { return !(*this == o); }
    bool operator<(const UL& o) const { return std::memcmp(b, o.b, 16) < 0; }
    bool is_zero() const {
        for (uint8_t v : b)
            if (v) return false;
        return true;
    }
    // Starts with the SMPTE designator 06 0E 2B 34.
    bool is_smpte() const { return b[0] == 0x06 && b[1] == 0x0E && b[2] == 0x2B && b[3] == 0x34; }
};

using UUID = UL;  // instance and package identifiers share the 16-byte shape

constexpr UL make_ul(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint8_t a6,
                     uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13,
                     uint8_t a14, uint8_t a15) {
    return UL{{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15}};
}

// Compares the bytes [from, to) only.
inline bool ul_range_equal(const UL& a, const UL& b, int from, int to) {
    return std::memcmp(a.b + from, b.b + from, static_cast<size_t>(to - from)) == 0;
}

// Compares all bytes except the version byte 7.
inline bool ul_equal_ignoring_version(const UL& a, const UL& b) {
    return ul_range_equal(a, b, 0, 7) && ul_range_equal(a, b, 8, 16);
}

namespace keys {
// Partition packs: byte 13 kind (2 header, 3 body, 4 footer), byte 14 status.
constexpr UL partition_pack = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                      0x02, 0x00, 0x00);
constexpr UL primer_pack = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                   0x05, 0x01, 0x00);
constexpr UL random_index_pack = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                                         0x01, 0x11, 0x01, 0x00);
constexpr UL index_table_segment = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                                           0x01, 0x10, 0x01, 0x00);
constexpr UL fill_item = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00,
                                 0x00, 0x00);
// The fill key written by this layer (version 2, the current registration).
constexpr UL fill_item_v2 = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01,
                                    0x00, 0x00, 0x00);
}  // namespace keys

inline bool is_partition_pack(const UL& k) {
    return ul_range_equal(k, keys::partition_pack, 0, 13) && k.b[13] >= 0x02 && k.b[13] <= 0x04 && k.b[14] >= 0x01 &&
           k.b[14] <= 0x04 && k.b[15] == 0x00;
}
inline bool is_header_partition_pack(const UL& k) { return is_partition_pack(k) && k.b[13] == 0x02; }
inline bool is_footer_partition_pack(const UL& k) { return is_partition_pack(k) && k.b[13] == 0x04; }
inline bool is_fill(const UL& k) { return ul_equal_ignoring_version(k, keys::fill_item); }
inline bool is_primer_pack(const UL& k) { return ul_equal_ignoring_version(k, keys::primer_pack); }
inline bool is_random_index_pack(const UL& k) { return ul_equal_ignoring_version(k, keys::random_index_pack); }
inline bool is_index_table_segment(const UL& k) {
    // Byte 5 may also say 0x13 (BER-length items) in older files; only the
    // two-byte form is read.
    return ul_equal_ignoring_version(k, keys::index_table_segment);
}

// Essence elements of the generic container (01.02.01.01.0D.01.03.01) and
// the private form (…0E.04.03.01); byte 12 item type, byte 15 element number.
inline bool is_gc_essence_element(const UL& k) {
    static const uint8_t gc[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    static const uint8_t avid[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01};
    return std::memcmp(k.b, gc, 12) == 0 || std::memcmp(k.b, avid, 12) == 0;
}
// Any KLV of an essence container: elements and system items (whose key
// bytes 4 and 5 differ but whose bytes 8..11 say "essence container").
inline bool is_essence_container_klv(const UL& k) {
    if (!k.is_smpte()) return false;
    if (is_gc_essence_element(k)) return true;
    return k.b[8] == 0x0D && k.b[9] == 0x01 && k.b[10] == 0x03 && k.b[11] == 0x01;
}
constexpr uint8_t item_picture = 0x15;
constexpr uint8_t item_sound = 0x16;
constexpr uint8_t item_cp_picture = 0x05;
constexpr uint8_t item_cp_sound = 0x06;
inline bool is_picture_element(const UL& k) {
    return is_gc_essence_element(k) && (k.b[12] == item_picture || k.b[12] == item_cp_picture);
}
inline uint32_t element_track_number(const UL& k) {
    return (uint32_t(k.b[12]) << 24) | (uint32_t(k.b[13]) << 16) | (uint32_t(k.b[14]) << 8) | k.b[15];
}

// Operational pattern OP-Atom: 06.0E.2B.34.04.01.01.xx.0D.01.02.01.10.
inline bool is_op_atom(const UL& op) {
    static const uint8_t p[12] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0D, 0x01, 0x02, 0x01};
    return std::memcmp(op.b, p, 7) == 0 && std::memcmp(op.b + 8, p + 8, 4) == 0 && op.b[12] == 0x10;
}

}  // namespace mxf
