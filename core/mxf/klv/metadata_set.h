// One KLV of the header metadata. Local sets (two-byte tags and lengths)
// are parsed into ordered items; anything else, and any set whose items do
// not add up, is kept as raw bytes. An unchanged element writes back byte
// for byte.
#pragma once

#include "mxf/klv/klv_file.h"

#include <cstdint>
#include <vector>

namespace mxf {

struct MetadataItem {
    uint16_t tag;
    std::vector<uint8_t> value;
};

class MetadataSet {
public:
    enum class Kind { set, fill, raw };

    bool parse(const KLHeader& h, const std::vector<uint8_t>& value);
    // extra_llen widens the length field by that many bytes (up to 9).
    bool serialize(std::vector<uint8_t>& out, uint8_t extra_llen = 0) const;
    // Bytes serialize() writes with no widening.
    uint64_t serialized_size() const;

    Kind kind() const { return kind_; }
    const UL& key() const { return key_; }
    uint8_t llen() const { return llen_; }
    bool changed() const { return changed_; }
    const UUID& instance_uid() const { return instance_uid_; }

    // Class of a header metadata set: byte 14 of its key.
    uint8_t class_byte() const { return key_.b[14]; }

    const MetadataItem* find(uint16_t tag) const;
    bool have(uint16_t tag) const { return find(tag) != nullptr; }
    bool get_u8(uint16_t tag, uint8_t& v) const;
    bool get_u16(uint16_t tag, uint16_t& v) const;
    bool get_u32(uint16_t tag, uint32_t& v) const;
    bool get_u64(uint16_t tag, uint64_t& v) const;
    bool get_ul(uint16_t tag, UL& v) const;
    bool get_rational(uint16_t tag, int32_t& num, int32_t& den) const;
    // A batch or array of 16-byte identifiers.
    bool get_ul_array(uint16_t tag, std::vector<UL>& v) const;

    // Replaces the item's value, appending the item when missing.
    void set_item(uint16_t tag, const std::vector<uint8_t>& value);

private:
    UL key_;
    uint8_t llen_ = 4;
    Kind kind_ = Kind::raw;
    std::vector<uint8_t> raw_;
    std::vector<MetadataItem> items_;
    UUID instance_uid_;
    bool changed_ = false;
};

}  // namespace mxf
