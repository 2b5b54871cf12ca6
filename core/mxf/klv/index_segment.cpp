/*
 * Decodes an index table segment's local set, made of two-byte tags and lengths, into scalar
 * fields, delta entries and index entries. Unknown tags are skipped. A later item with the same
 * tag overwrites the earlier one, and the delta array is cleared before each decode. The index
 * entry array is only located during the walk and decoded afterwards, because its entry size
 * depends on the slice and position-table counts. Every array count is checked against the bytes
 * present before the loop that uses it.
 */
#include "mxf/klv/index_segment.h"

#include "mxf/klv/ber.h"

namespace mxf {

namespace {
// These are the local tags whose values are read; all others pass through the default case.
enum : uint16_t {
    kEditRate = 0x3F0B,
    kStartPosition = 0x3F0C,
    kDuration = 0x3F0D,
    kEditUnitByteCount = 0x3F05,
    kIndexSID = 0x3F06,
    kBodySID = 0x3F07,
    kSliceCount = 0x3F08,
    kPosTableCount = 0x3F0E,
    kDeltaEntryArray = 0x3F09,
    kIndexEntryArray = 0x3F0A,
};
}  // namespace

bool IndexTableSegment::parse(const KLHeader& h, const std::vector<uint8_t>& value) {
    pos = h.key_pos;
    ByteCursor c(value.data(), value.size());
    // The entry array depends on the slice and position-table counts, which
    // may follow it; it is decoded after the walk.
    const uint8_t* entry_array = nullptr;
    uint16_t entry_array_len = 0;
    while (c.left() > 0) {
        const uint16_t tag = c.u16();
        const uint16_t len = c.u16();
        // A header or value cut short by the end of the set fails the parse.
        if (!c.ok() || c.left() < len) return false;
        // A separate cursor keeps reads inside this item's value. A value shorter than its fields
        // leaves `v` not ok, which is checked after the switch.
        ByteCursor v(c.pos(), len);
        switch (tag) {
            case kEditRate:
                edit_rate_num = static_cast<int32_t>(v.u32());
                edit_rate_den = static_cast<int32_t>(v.u32());
                break;
            case kStartPosition: start_position = static_cast<int64_t>(v.u64()); break;
            case kDuration: duration = static_cast<int64_t>(v.u64()); break;
            case kEditUnitByteCount: edit_unit_byte_count = v.u32(); break;
            case kIndexSID: index_sid = v.u32(); break;
            case kBodySID: body_sid = v.u32(); break;
            case kSliceCount: slice_count = v.u8(); break;
            case kPosTableCount: pos_table_count = v.u8(); break;
            case kDeltaEntryArray: {
                const uint32_t n = v.u32();
                const uint32_t size = v.u32();
                // Each entry reads 6 bytes (1 + 1 + 4). The count must fit the bytes left, so 3
                // entries of size 6 need at least 18 bytes.
                if (!v.ok() || size < 6 || n > v.left() / size) return false;
                delta_entries.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    // Each entry gets its own cursor of `size` bytes, so bytes past the three
                    // fields are skipped by `v.skip(size)`.
                    ByteCursor d(v.pos(), size);
                    DeltaEntry e;
                    e.pos_table_index = static_cast<int8_t>(d.u8());
                    e.slice = d.u8();
                    e.element_delta = d.u32();
                    delta_entries.push_back(e);
                    v.skip(size);
                }
                break;
            }
            case kIndexEntryArray:
                // The pointer refers into `value`, which stays alive for the rest of this call.
                entry_array = c.pos();
                entry_array_len = len;
                break;
            default: break;
        }
        // This catches values shorter than their field, such as a 4-byte edit rate item.
        if (!v.ok()) return false;
        c.skip(len);
    }
    if (entry_array) {
        ByteCursor v(entry_array, entry_array_len);
        const uint32_t n = v.u32();
        const uint32_t size = v.u32();
        // Each entry needs 11 fixed bytes (1 + 1 + 1 + 8), plus 4 per slice and 8 per position
        // table. For example, 2 slices and 1 table give 11 + 8 + 8 = 27 bytes.
        const uint32_t need = 11u + 4u * slice_count + 8u * pos_table_count;
        if (!v.ok() || size < need || n > v.left() / size) return false;
        entries.clear();
        // Reserving is bounded because `n` was checked against the bytes present.
        entries.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            ByteCursor d(v.pos(), size);
            IndexEntry e;
            e.temporal_offset = static_cast<int8_t>(d.u8());
            e.key_frame_offset = static_cast<int8_t>(d.u8());
            e.flags = d.u8();
            e.stream_offset = d.u64();
            // Only the slice offsets are read; the position-table bytes are passed over by the
            // per-entry cursor.
            for (unsigned s = 0; s < slice_count; ++s) e.slice_offsets.push_back(d.u32());
            entries.push_back(std::move(e));
            v.skip(size);
        }
    }
    return c.ok();
}

}  // namespace mxf
