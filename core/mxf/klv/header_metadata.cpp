/*
 * Reads one partition's header metadata, from its primer pack onward, into an ordered element
 * list, indexes the sets by instance UID, and writes them back into an exact byte budget. `read`
 * reserves a null slot for the primer and records `content_count_` and `content_end_`, so trailing
 * fill is left out of what is written. `serialize_to` calls `serialize_all` and closes any
 * leftover gap either by widening BER length fields or by appending one fill item. `read` must run
 * before any lookup or serialisation. `tag_for_item` may add entries to the primer, and those
 * entries then grow the serialised output.
 */
#include "mxf/klv/header_metadata.h"

#include "mxf/klv/ber.h"

namespace mxf {

namespace {
// Caps the read loop at 2^20 elements, counting the primer's placeholder slot.
constexpr size_t kMaxElements = 1u << 20;
// Bounds the primer's length and each element's length at 64 MiB before any value buffer is
// allocated.
constexpr uint64_t kMaxSetSize = 64u << 20;

// These keys end the header metadata even inside the partition's declared byte count.
bool is_structural(const UL& k) {
    return is_index_table_segment(k) || is_random_index_pack(k) || is_essence_container_klv(k) || is_primer_pack(k);
}

// This test is used only when no limit is known: every SMPTE key passes except partition packs and
// the structural kinds.
bool is_header_metadata_key(const UL& k) {
    if (!k.is_smpte()) return false;
    if (is_partition_pack(k) || is_index_table_segment(k) || is_random_index_pack(k) ||
        is_essence_container_klv(k) || is_primer_pack(k))
        return false;
    return true;
}
}  // namespace

bool HeaderMetadata::read(KLVFile& file, const KLHeader& primer, int64_t limit) {
    // Both containers are cleared before any early return, so a failed read leaves no stale sets
    // or UID entries behind.
    elements_.clear();
    by_uid_.clear();
    if (!is_primer_pack(primer.key) || primer.length > kMaxSetSize) return false;
    std::vector<uint8_t> value;
    if (!file.read_value(primer, value) || !primer_.parse(primer, value)) return false;
    start_ = primer.key_pos;
    // This is a null `unique_ptr`. `serialize_all` writes `primer_` at this index, and
    // `first_of_class` skips the slot by its null check.
    elements_.emplace_back();  // the primer's place
    primer_index_ = 0;
    // With only the primer read, serialisation still writes the primer, and `content_end_` is the
    // primer's end.
    content_count_ = 1;
    content_end_ = primer.end_pos();
    if (!file.seek(primer.end_pos())) return false;
    KLHeader h;
    while (elements_.size() < kMaxElements) {
        const int64_t pos = file.tell();
        // With a limit, a KLV that starts at or after it is not read.
        if (limit > 0 && pos >= limit) break;
        // A KL that cannot be read, at the end of the file or with a bad length, ends the header
        // without failing `read`.
        if (!file.read_kl(h)) break;
        // Within the partition's declared header bytes every KLV is header
        // metadata (dark ones kept raw); without that count, the first key
        // of another kind ends it.
        // A byte count reaching into an index table or the essence must
        // not make those part of what a save rewrites.
        if (is_partition_pack(h.key) || is_structural(h.key)) break;
        // With a limit, a KLV that overruns it ends the header. Without a limit, only fill and
        // header-metadata keys continue.
        if (limit > 0 ? h.end_pos() > limit : (!is_fill(h.key) && !is_header_metadata_key(h.key))) break;
        // Unlike KL failures, an oversized or unreadable value fails the whole read, and the
        // elements read so far are left in place.
        if (h.length > kMaxSetSize || !file.read_value(h, value)) return false;
        auto set = std::make_unique<MetadataSet>();
        set->parse(h, value);
        if (set->kind() != MetadataSet::Kind::fill) {
            // The count includes this element. For example, with the primer at 0, sets at 1 and 2
            // and a fill at 3, the count ends at 3, so the fill is not written.
            content_count_ = elements_.size() + 1;
            content_end_ = h.end_pos();
            // Raw elements and zero UIDs are not indexed. On a duplicate UID, `emplace` keeps the
            // first set.
            if (set->kind() == MetadataSet::Kind::set && !set->instance_uid().is_zero())
                by_uid_.emplace(set->instance_uid(), set.get());
        }
        elements_.push_back(std::move(set));
        if (!file.seek(h.end_pos())) return false;
    }
    return true;
}

MetadataSet* HeaderMetadata::resolve(const UUID& uid) const {
    auto it = by_uid_.find(uid);
    return it == by_uid_.end() ? nullptr : it->second;
}

// Walks the elements in file order and returns only parsed sets; fill, raw and the primer slot are
// passed over.
MetadataSet* HeaderMetadata::first_of_class(uint8_t class_byte) const {
    for (const auto& e : elements_)
        if (e && e->kind() == MetadataSet::Kind::set && e->class_byte() == class_byte) return e.get();
    return nullptr;
}

// A newly allocated tag enlarges the primer that `serialize_to` must fit into its room.
bool HeaderMetadata::tag_for_item(const UL& item, uint16_t& tag) {
    if (primer_.tag_for(item, tag)) return true;
    if (!primer_.new_dynamic_tag(tag)) return false;
    primer_.add(tag, item);
    return true;
}

// Writes elements 0 through `content_count_ - 1`, with the primer at its slot. `extra` must hold
// at least `content_count_` entries; `extra[i]` widens element i's length field.
bool HeaderMetadata::serialize_all(std::vector<uint8_t>& out, const std::vector<uint8_t>& extra) const {
    for (size_t i = 0; i < content_count_; ++i) {
        if (i == primer_index_) {
            if (!primer_.serialize(out)) return false;
            continue;
        }
        if (!elements_[i]->serialize(out, extra[i])) return false;
    }
    return true;
}

bool HeaderMetadata::serialize_to(uint64_t room, std::vector<uint8_t>& out) const {
    std::vector<uint8_t> extra(content_count_, 0);
    std::vector<uint8_t> body;
    // The first pass uses no widening, so `body` has the smallest size these elements take.
    if (!serialize_all(body, extra) || body.size() > room) return false;
    uint64_t gap = room - body.size();
    // A fill item needs at least 17 bytes (16 for the key and 1 for the length), so gaps of 1 to
    // 16 bytes are absorbed by longer length fields.
    if (gap > 0 && gap < 17) {
        // Too small for a fill item: lengthen the length fields of the sets
        // (a long-form BER length may carry leading zero bytes).
        for (size_t i = content_count_; i-- > 0 && gap > 0;) {
            if (i == primer_index_) continue;
            const MetadataSet& s = *elements_[i];
            // The length field in use is the one serialize writes.
            std::vector<uint8_t> probe;
            if (!s.serialize(probe)) return false;
            uint64_t len;
            uint8_t llen;
            // The width actually written can differ from the set's stored one when its value
            // outgrew it, so it is decoded from the bytes after the 16-byte key.
            if (!ber_decode(probe.data() + 16, probe.size() - 16, len, llen)) return false;
            // For example, a gap of 5 and a width of 4 give `can` = 5 and `take` = 5, which closes
            // the gap with the field at 9 bytes.
            const uint8_t can = static_cast<uint8_t>(9 - llen);
            const uint8_t take = static_cast<uint8_t>(gap < can ? gap : can);
            extra[i] = take;
            gap -= take;
        }
        // The gap is left open when all widened sets together cannot absorb it.
        if (gap != 0) return false;
        body.clear();
        // Each widened byte adds exactly one byte, so the second pass grows by the first pass's
        // gap.
        if (!serialize_all(body, extra)) return false;
    }
    if (gap >= 17) {
        // Close the gap with one fill item.
        const uint8_t sizes[] = {4, 1, 2, 3, 5, 6, 7, 8, 9};
        bool done = false;
        for (uint8_t s : sizes) {
            // For example, a gap of 17 skips s = 4 (it needs 20) and uses s = 1 with length 0. A
            // gap of 20 takes s = 4 with length 0.
            if (gap < 16u + s) continue;
            std::vector<uint8_t> fill(keys::fill_item_v2.b, keys::fill_item_v2.b + 16);
            // When the fill length cannot be written in s bytes, the next width is tried.
            if (!ber_encode(gap - 16 - s, s, fill)) continue;
            // Zero-filling up to the gap makes the fill's value exactly `gap - 16 - s` bytes.
            fill.resize(static_cast<size_t>(gap), 0);
            body.insert(body.end(), fill.begin(), fill.end());
            done = true;
            break;
        }
        if (!done) return false;
    }
    if (body.size() != room) return false;
    out = std::move(body);
    return true;
}

}  // namespace mxf
