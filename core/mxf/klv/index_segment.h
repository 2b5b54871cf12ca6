// Index table segments: constant edit-unit byte count or per-unit entries.
#pragma once

#include "mxf/klv/klv_file.h"

#include <cstdint>
#include <vector>

namespace mxf {

struct IndexEntry {
    int8_t temporal_offset = 0;
    int8_t key_frame_offset = 0;
    uint8_t flags = 0;
    uint64_t stream_offset = 0;
    std::vector<uint32_t> slice_offsets;
};

struct DeltaEntry {
    int8_t pos_table_index = 0;
    uint8_t slice = 0;
    uint32_t element_delta = 0;
};

struct IndexTableSegment {
    int32_t edit_rate_num = 0;
    int32_t edit_rate_den = 0;
    int64_t start_position = 0;
    int64_t duration = 0;
    uint32_t edit_unit_byte_count = 0;
    uint32_t index_sid = 0;
    uint32_t body_sid = 0;
    uint8_t slice_count = 0;
    uint8_t pos_table_count = 0;
    std::vector<DeltaEntry> delta_entries;
    std::vector<IndexEntry> entries;
    int64_t pos = 0;  // file position of the key

    // Parses a segment's local set; false on a malformed item. Array counts
    // are bounded by the item's bytes before anything is allocated.
    bool parse(const KLHeader& h, const std::vector<uint8_t>& value);
};

}  // namespace mxf
