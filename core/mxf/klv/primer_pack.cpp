/*
 * Reads, looks up, extends and writes back a primer pack's tag-to-label entries. parse keeps the
 * key, the length size and the raw value next to the parsed entries. serialize writes that raw
 * value unchanged until add sets changed_, and after that it rebuilds the value from the entries.
 * Lookups are linear scans, so when a tag or label is listed twice, the first entry wins.
 */
#include "mxf/klv/primer_pack.h"

#include "mxf/klv/ber.h"

namespace mxf {

bool PrimerPack::parse(const KLHeader& h, const std::vector<uint8_t>& value) {
    ByteCursor c(value.data(), value.size());
    const uint32_t count = c.u32();
    const uint32_t item = c.u32();
    // Each entry is a 2-byte tag plus a 16-byte label, 18 bytes in all. Checking the count against
    // the bytes left rejects an overrunning batch before any entry is read; for example, 10
    // entries need 180 bytes after the 8-byte header.
    if (!c.ok() || item != 18 || count > c.left() / 18) return false;
    entries_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        e.tag = c.u16();
        e.ul = c.ul();
        entries_.push_back(e);
    }
    key_ = h.key;
    llen_ = h.llen;
    raw_ = value;
    changed_ = false;
    return c.ok();
}

bool PrimerPack::serialize(std::vector<uint8_t>& out) const {
    out.insert(out.end(), key_.b, key_.b + 16);
    if (!changed_) {
        if (!ber_encode(raw_.size(), llen_, out)) return false;
        out.insert(out.end(), raw_.begin(), raw_.end());
        return true;
    }
    ByteWriter w;
    w.u32(static_cast<uint32_t>(entries_.size()));
    w.u32(18);
    for (const Entry& e : entries_) {
        w.u16(e.tag);
        w.ul(e.ul);
    }
    const uint64_t len = w.bytes().size();
    // The stored length size is tried first. When the new length does not fit it, the minimum BER
    // size, but at least 4, is used instead.
    if (!ber_encode(len, llen_, out) && !ber_encode(len, ber_min_size(len) < 4 ? 4 : ber_min_size(len), out))
        return false;
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return true;
}

bool PrimerPack::ul_for(uint16_t tag, UL& ul) const {
    for (const Entry& e : entries_)
        if (e.tag == tag) {
            ul = e.ul;
            return true;
        }
    return false;
}

bool PrimerPack::tag_for(const UL& ul, uint16_t& tag) const {
    for (const Entry& e : entries_)
        if (e.ul == ul) {
            tag = e.tag;
            return true;
        }
    return false;
}

bool PrimerPack::new_dynamic_tag(uint16_t& tag) const {
    // t is 32-bit, so the loop ends when it drops below 0x8000; a 16-bit counter would wrap
    // instead.
    for (uint32_t t = 0xFFFF; t >= 0x8000; --t) {
        UL unused;
        if (!ul_for(static_cast<uint16_t>(t), unused)) {
            tag = static_cast<uint16_t>(t);
            return true;
        }
    }
    return false;
}

void PrimerPack::add(uint16_t tag, const UL& ul) {
    // A tag or label that is already listed is appended again, and lookups keep answering the
    // earlier entry.
    entries_.push_back(Entry{tag, ul});
    changed_ = true;
}

}  // namespace mxf
