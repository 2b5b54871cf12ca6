// The primer pack: local tag <-> item label of the header metadata.
#pragma once

#include "mxf/klv/klv_file.h"

#include <cstdint>
#include <vector>

namespace mxf {

class PrimerPack {
public:
    struct Entry {
        uint16_t tag;
        UL ul;
    };

    bool parse(const KLHeader& h, const std::vector<uint8_t>& value);
    // Unchanged packs are written as read.
    bool serialize(std::vector<uint8_t>& out) const;

    // False when the tag is not listed.
    bool ul_for(uint16_t tag, UL& ul) const;
    // False when the label is not listed.
    bool tag_for(const UL& ul, uint16_t& tag) const;
    // A tag not yet used, counting down from 0xFFFF; false when the dynamic
    // range (0x8000..0xFFFF) is exhausted.
    bool new_dynamic_tag(uint16_t& tag) const;
    void add(uint16_t tag, const UL& ul);

    const std::vector<Entry>& entries() const { return entries_; }
    bool changed() const { return changed_; }

private:
    UL key_;
    uint8_t llen_ = 4;
    std::vector<uint8_t> raw_;
    std::vector<Entry> entries_;
    bool changed_ = false;
};

}  // namespace mxf
