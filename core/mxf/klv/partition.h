// Partition packs and the list of a file's partitions.
#pragma once

#include "mxf/klv/klv_file.h"

#include <vector>

namespace mxf {

struct Partition {
    UL key;
    uint16_t major_version = 0;
    uint16_t minor_version = 0;
    uint32_t kag_size = 0;
    uint64_t this_partition = 0;
    uint64_t previous_partition = 0;
    uint64_t footer_partition = 0;
    uint64_t header_byte_count = 0;
    uint64_t index_byte_count = 0;
    uint32_t index_sid = 0;
    uint64_t body_offset = 0;
    uint32_t body_sid = 0;
    UL operational_pattern;
    std::vector<UL> essence_containers;

    // Where the pack was found and how it was stored.
    int64_t pos = 0;
    uint8_t llen = 0;
    std::vector<uint8_t> raw;  // the value as read

    bool is_header() const { return key.b[13] == 0x02; }
    bool is_footer() const { return key.b[13] == 0x04; }
    // Position just after the pack's value.
    int64_t end_of_pack() const { return pos + 16 + llen + static_cast<int64_t>(raw.size()); }

    // Parses a pack value; false when it is shorter than the fixed fields or
    // its batch of essence containers overruns it.
    bool parse(const KLHeader& h, const std::vector<uint8_t>& value);
    // The pack as stored, with the fixed fields replaced by the members.
    bool serialize(std::vector<uint8_t>& out) const;
};

// Reads the pack whose key is at pos.
bool read_partition_at(KLVFile& file, int64_t pos, Partition& out);

// Finds the header partition (allowing a run-in of up to 64 KiB) and then
// every partition: through the random index pack, else the previous-
// partition links from the footer, else a forward scan. Partitions are
// answered in file order, the header first. False without a header pack.
bool read_partitions(KLVFile& file, std::vector<Partition>& out);

}  // namespace mxf
