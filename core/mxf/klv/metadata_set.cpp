/*
 * Holds one header-metadata KLV: its key, its original length-field width, its raw value and, for
 * local sets, its tag/length items in order. `parse` chooses fill, raw or set. The getters find
 * the first item with a tag and require an exact value size. `set_item` edits items and marks the
 * set changed. `serialize` writes the raw bytes unless a set has changed, in which case it
 * rebuilds the value from the items.
 */
#include "mxf/klv/metadata_set.h"

#include "mxf/klv/ber.h"

namespace mxf {

namespace {
constexpr uint16_t kInstanceUID = 0x3C0A;
}

bool MetadataSet::parse(const KLHeader& h, const std::vector<uint8_t>& value) {
    key_ = h.key;
    llen_ = h.llen;
    // The raw value is kept for every kind, so unchanged or unparsed elements write back byte for
    // byte.
    raw_ = value;
    items_.clear();
    changed_ = false;
    if (is_fill(h.key)) {
        kind_ = Kind::fill;
        return true;
    }
    kind_ = Kind::raw;
    // Local sets with two-byte tags and lengths.
    if (!(h.key.is_smpte() && h.key.b[4] == 0x02 && h.key.b[5] == 0x53)) return true;
    ByteCursor c(value.data(), value.size());
    // Items collect in a local vector, so a set that does not add up leaves `items_` empty.
    std::vector<MetadataItem> items;
    while (c.left() > 0) {
        MetadataItem it;
        it.tag = c.u16();
        const uint16_t len = c.u16();
        if (!c.ok() || c.left() < len) return true;  // does not add up: stays raw
        it.value.assign(c.pos(), c.pos() + len);
        c.skip(len);
        items.push_back(std::move(it));
    }
    items_ = std::move(items);
    kind_ = Kind::set;
    UL uid;
    // The instance UID is taken only when its item is exactly 16 bytes.
    if (get_ul(kInstanceUID, uid)) instance_uid_ = uid;
    return true;
}

// Computes the size with the same width rule `serialize` uses, without building any bytes; each
// item costs 4 header bytes plus its value.
uint64_t MetadataSet::serialized_size() const {
    uint64_t body = 0;
    if (kind_ == Kind::set && changed_) {
        for (const MetadataItem& it : items_) body += 4 + it.value.size();
    } else {
        body = raw_.size();
    }
    uint8_t l = llen_;
    // When the stored width cannot hold the new body length, the field becomes the minimum width
    // needed, but at least four bytes.
    if (l < ber_min_size(body)) l = ber_min_size(body) < 4 ? 4 : ber_min_size(body);
    return 16 + l + body;
}

bool MetadataSet::serialize(std::vector<uint8_t>& out, uint8_t extra_llen) const {
    std::vector<uint8_t> body;
    const std::vector<uint8_t>* value = &raw_;
    if (kind_ == Kind::set && changed_) {
        ByteWriter w;
        for (const MetadataItem& it : items_) {
            // An item's length field is two bytes, so a value over 65535 bytes fails the write.
            if (it.value.size() > 0xFFFF) return false;
            w.u16(it.tag);
            w.u16(static_cast<uint16_t>(it.value.size()));
            w.raw(it.value.data(), it.value.size());
        }
        body = std::move(w.bytes());
        value = &body;
    }
    uint8_t l = llen_;
    // A set that outgrew its length field takes a four-byte one.
    if (l < ber_min_size(value->size())) l = ber_min_size(value->size()) < 4 ? 4 : ber_min_size(value->size());
    // For example, a width of 4 with `extra_llen` 5 gives 9 and succeeds; `extra_llen` 6 gives 10
    // and fails.
    l = static_cast<uint8_t>(l + extra_llen);
    if (l > 9) return false;
    out.insert(out.end(), key_.b, key_.b + 16);
    if (!ber_encode(value->size(), l, out)) return false;
    out.insert(out.end(), value->begin(), value->end());
    return true;
}

// Returns the first item with the tag, so later duplicates are never read.
const MetadataItem* MetadataSet::find(uint16_t tag) const {
    for (const MetadataItem& it : items_)
        if (it.tag == tag) return &it;
    return nullptr;
}

bool MetadataSet::get_u8(uint16_t tag, uint8_t& v) const {
    const MetadataItem* it = find(tag);
    // Each getter needs an exact size; a 2-byte item fails `get_u8`.
    if (!it || it->value.size() != 1) return false;
    v = it->value[0];
    return true;
}
bool MetadataSet::get_u16(uint16_t tag, uint16_t& v) const {
    const MetadataItem* it = find(tag);
    if (!it || it->value.size() != 2) return false;
    v = mxf::get_u16(it->value.data());
    return true;
}
bool MetadataSet::get_u32(uint16_t tag, uint32_t& v) const {
    const MetadataItem* it = find(tag);
    if (!it || it->value.size() != 4) return false;
    v = mxf::get_u32(it->value.data());
    return true;
}
bool MetadataSet::get_u64(uint16_t tag, uint64_t& v) const {
    const MetadataItem* it = find(tag);
    if (!it || it->value.size() != 8) return false;
    v = mxf::get_u64(it->value.data());
    return true;
}
bool MetadataSet::get_ul(uint16_t tag, UL& v) const {
    const MetadataItem* it = find(tag);
    if (!it || it->value.size() != 16) return false;
    std::memcpy(v.b, it->value.data(), 16);
    return true;
}
// The numerator comes from the first four bytes and the denominator from the next four.
bool MetadataSet::get_rational(uint16_t tag, int32_t& num, int32_t& den) const {
    const MetadataItem* it = find(tag);
    if (!it || it->value.size() != 8) return false;
    num = static_cast<int32_t>(mxf::get_u32(it->value.data()));
    den = static_cast<int32_t>(mxf::get_u32(it->value.data() + 4));
    return true;
}
bool MetadataSet::get_ul_array(uint16_t tag, std::vector<UL>& v) const {
    v.clear();
    const MetadataItem* it = find(tag);
    if (!it) return false;
    ByteCursor c(it->value.data(), it->value.size());
    const uint32_t count = c.u32();
    const uint32_t size = c.u32();
    // The batch header gives a count and an element size. The size must be 16, and the count must
    // fit the bytes left.
    if (!c.ok() || size != 16 || count > c.left() / 16) return false;
    for (uint32_t i = 0; i < count; ++i) v.push_back(c.ul());
    return true;
}

// Only parsed sets accept edits. Storing an equal value leaves `changed_` false, so the output
// stays byte for byte; a missing tag is appended after all existing items.
void MetadataSet::set_item(uint16_t tag, const std::vector<uint8_t>& value) {
    if (kind_ != Kind::set) return;
    for (MetadataItem& it : items_)
        if (it.tag == tag) {
            if (it.value != value) {
                it.value = value;
                changed_ = true;
            }
            return;
        }
    items_.push_back(MetadataItem{tag, value});
    changed_ = true;
}

}  // namespace mxf
