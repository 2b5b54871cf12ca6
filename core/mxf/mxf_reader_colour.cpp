// Colour items of the picture descriptor and the in-place header save.
#include "mxf/klv/ber.h"
#include "mxf/klv/classes.h"
#include "mxf/mxf_reader.h"

#include "runtime/file_transaction.h"

using namespace mxf;

namespace {

// The position of a label in each of the three tables is the number the matching get_ method
// returns and the set_ method accepts, so reordering or inserting entries changes those numbers
// for every caller.
const UL kPrimaries[] = {
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x03, 0x03, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x03, 0x04, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x03, 0x05, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x03, 0x06, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x03, 0x08, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x03, 0x0A, 0x00, 0x00),
};
const UL kTransfer[] = {
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x04, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x05, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x06, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x08, 0x04, 0x01, 0x01, 0x01, 0x01, 0x07, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x01, 0x08, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0E, 0x04, 0x01, 0x01, 0x01, 0x01, 0x09, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x01, 0x0A, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x01, 0x0B, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x0E, 0x17, 0x04, 0x01, 0x03, 0x01, 0x02, 0x01),
};
const UL kEquations[] = {
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x02, 0x02, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x04, 0x01, 0x01, 0x01, 0x02, 0x03, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x02, 0x04, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x02, 0x05, 0x00, 0x00),
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00),
};

// These four items are found by label through the primer rather than by a fixed local tag.
const UL kDisplayPrimaries =
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x20, 0x04, 0x01, 0x01, 0x01, 0x00, 0x00);
const UL kWhitePoint = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x20, 0x04, 0x01, 0x01, 0x02, 0x00, 0x00);
const UL kMaxLuminance =
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x20, 0x04, 0x01, 0x01, 0x03, 0x00, 0x00);
const UL kMinLuminance =
    make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x20, 0x04, 0x01, 0x01, 0x04, 0x00, 0x00);

// Returns the index of the first entry equal to l; with no match, an all-zero label gives `zero`
// and any other label gives `other`. For example, a label equal to kPrimaries[2] returns 2.
template <size_t N>
uint32_t lookup(const UL (&table)[N], const UL& l, uint32_t zero, uint32_t other) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == l) return static_cast<uint32_t>(i);
    return l.is_zero() ? zero : other;
}

// Most significant byte first: 0x00000100 becomes {0x00, 0x00, 0x01, 0x00}.
std::vector<uint8_t> be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Appends the value most significant byte first, the layout read_mastering reads back from the
// same items.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
std::vector<uint8_t> ul_bytes(const UL& l) { return std::vector<uint8_t>(l.b, l.b + 16); }

// A reference level: under one tag in a CDCI descriptor, another in an RGBA one.
uint32_t get_level(const MetadataSet* cdci, uint16_t cdci_tag, const MetadataSet* rgba, uint16_t rgba_tag) {
    uint32_t v;
    // A CDCI set takes precedence: if it lacks the tag, the result is absent and the RGBA set is
    // not consulted.
    if (cdci) return cdci->get_u32(cdci_tag, v) ? v : uint32_t(orvex_mxf_absent);
    if (rgba) return rgba->get_u32(rgba_tag, v) ? v : uint32_t(orvex_mxf_absent);
    return orvex_mxf_absent;
}

// Only one set is written, the CDCI one when both exist; negative values are stored as their
// 32-bit two's-complement pattern.
void set_level(MetadataSet* cdci, uint16_t cdci_tag, MetadataSet* rgba, uint16_t rgba_tag, int v) {
    if (cdci)
        cdci->set_item(cdci_tag, be32(static_cast<uint32_t>(v)));
    else if (rgba)
        rgba->set_item(rgba_tag, be32(static_cast<uint32_t>(v)));
}

// Index `clear` writes an all-zero label; other indexes past the table are ignored.
template <size_t N>
void set_label(MetadataSet* picture, uint16_t t, const UL (&table)[N], int index, uint32_t clear) {
    const uint32_t i = static_cast<uint32_t>(index);
    // A negative index becomes a large unsigned value and so is ignored unless it equals `clear`.
    if (!picture || (i != clear && i >= N)) return;
    picture->set_item(t, ul_bytes(i == clear ? UL() : table[i]));
}

}  // namespace

// Looks up the local tag with the primer's own lookup and reads the item from the picture set;
// value is filled only on success and may be null when only presence matters.
bool MXFReader::have_item_by_label(const UL& item, std::vector<uint8_t>* value) const {
    uint16_t t;
    if (!picture_ || !header_ || !header_->primer().tag_for(item, t)) return false;
    const MetadataItem* it = picture_->find(t);
    if (!it) return false;
    if (value) *value = it->value;
    return true;
}

// The tag comes from header_->tag_for_item rather than the lookup used when reading; begin_edit
// keeps a copy of the primer as well as the picture set, so rollback can restore both.
bool MXFReader::set_item_by_label(const UL& item, const std::vector<uint8_t>& value) {
    uint16_t t;
    if (!picture_ || !header_ || !header_->tag_for_item(item, t)) return false;
    picture_->set_item(t, value);
    return true;
}

// Every record is reset first, so an item that is missing or of the wrong size leaves its present
// flag at zero instead of keeping an earlier value.
void MXFReader::read_mastering() {
    display_ = orvex_mxf_display{};
    white_point_ = orvex_mxf_white_point{};
    luma_ = orvex_mxf_luma{};
    std::vector<uint8_t> v;
    // Twelve bytes hold six 16-bit values; any other size is treated as if the item were absent.
    if (have_item_by_label(kDisplayPrimaries, &v) && v.size() == 12) {
        // Stored order: third point, first point, second point.
        display_.present = 1;
        display_.third_x = get_u16(&v[0]);
        display_.third_y = get_u16(&v[2]);
        display_.first_x = get_u16(&v[4]);
        display_.first_y = get_u16(&v[6]);
        display_.second_x = get_u16(&v[8]);
        display_.second_y = get_u16(&v[10]);
    }
    // Four bytes: x then y, two bytes each.
    if (have_item_by_label(kWhitePoint, &v) && v.size() == 4) {
        white_point_.present = 1;
        white_point_.x = get_u16(&v[0]);
        white_point_.y = get_u16(&v[2]);
    }
    if (have_item_by_label(kMaxLuminance, &v) && v.size() == 4) {
        luma_.max_present = 1;
        luma_.max_luminance = get_u32(v.data());
    }
    if (have_item_by_label(kMinLuminance, &v) && v.size() == 4) {
        luma_.min_present = 1;
        luma_.min_luminance = get_u32(v.data());
    }
}

// For an RGBA descriptor the depth is the second byte of the pixel layout, the depth that follows
// the first component code; fewer than two bytes counts as absent.
uint32_t MXFReader::get_depth() const {
    uint32_t v;
    if (cdci_) return cdci_->get_u32(tag::component_depth, v) ? v : uint32_t(orvex_mxf_absent);
    if (rgba_) {
        const MetadataItem* it = rgba_->find(tag::pixel_layout);
        return it && it->value.size() >= 2 ? uint32_t(it->value[1]) : uint32_t(orvex_mxf_absent);
    }
    return orvex_mxf_absent;
}

// The int is truncated to its low 32 bits for CDCI and to its low 8 bits for RGBA.
void MXFReader::set_depth(int depth) {
    if (cdci_) {
        cdci_->set_item(tag::component_depth, be32(static_cast<uint32_t>(depth)));
    } else if (rgba_) {
        const MetadataItem* it = rgba_->find(tag::pixel_layout);
        std::vector<uint8_t> layout;
        if (it) {
            layout = it->value;
            // The layout is read as pairs of component code and depth; the depth is changed only
            // for nonzero codes, so the zero pairs that end the list stay zero, and a trailing odd
            // byte is left as it is.
            for (size_t i = 0; i + 1 < layout.size(); i += 2)
                if (layout[i] != 0) layout[i + 1] = static_cast<uint8_t>(depth);
        } else {
            const uint8_t d = static_cast<uint8_t>(depth);
            // With no layout item, one is made: four components at the given depth followed by
            // eight zero bytes.
            layout = {'R', d, 'G', d, 'B', d, 'A', d, 0, 0, 0, 0, 0, 0, 0, 0};
        }
        rgba_->set_item(tag::pixel_layout, layout);
    }
}

uint32_t MXFReader::get_black_ref() const {
    return get_level(cdci_, tag::black_ref_level, rgba_, tag::component_min_ref);
}

void MXFReader::set_black_ref(int v) { set_level(cdci_, tag::black_ref_level, rgba_, tag::component_min_ref, v); }

uint32_t MXFReader::get_white_ref() const {
    return get_level(cdci_, tag::white_ref_level, rgba_, tag::component_max_ref);
}

void MXFReader::set_white_ref(int v) { set_level(cdci_, tag::white_ref_level, rgba_, tag::component_max_ref, v); }

// Only a CDCI descriptor takes a colour range; with an RGBA one or none, the call does nothing.
void MXFReader::set_color_range(int v) {
    if (cdci_) cdci_->set_item(tag::color_range, be32(static_cast<uint32_t>(v)));
}

uint32_t MXFReader::get_primaries() const {
    UL l;
    if (!picture_ || !picture_->get_ul(tag::color_primaries, l)) return orvex_mxf_absent;
    // A missing picture set or item gives absent, which is distinct from the zero and other
    // results.
    return lookup(kPrimaries, l, orvex_mxf_primaries_zero, orvex_mxf_primaries_other);
}

// Index 9 clears the item to an all-zero label, one past the eight entries of kPrimaries.
void MXFReader::set_primaries(int index) {
    // 8 is another name for the second entry.
    set_label(picture_, tag::color_primaries, kPrimaries, index == 8 ? 1 : index, 9);
}

uint32_t MXFReader::get_transfer() const {
    UL l;
    if (!picture_ || !picture_->get_ul(tag::capture_gamma, l)) return orvex_mxf_absent;
    return lookup(kTransfer, l, orvex_mxf_transfer_zero, orvex_mxf_transfer_other);
}

// Index 12 clears the item, one past the twelve entries of kTransfer.
void MXFReader::set_transfer(int index) { set_label(picture_, tag::capture_gamma, kTransfer, index, 12); }

uint32_t MXFReader::get_equation() const {
    UL l;
    if (!picture_ || !picture_->get_ul(tag::coding_equations, l)) return orvex_mxf_absent;
    // Every label in kEquations begins with 0x06 0x0E, so finding those bytes at offset 8 marks a
    // label stored with its two halves exchanged; they are swapped back before the lookup.
    if (l.b[8] == 0x06 && l.b[9] == 0x0E) {
        // Stored with its two halves exchanged.
        UL s;
        std::memcpy(s.b, l.b + 8, 8);
        std::memcpy(s.b + 8, l.b, 8);
        l = s;
    }
    return lookup(kEquations, l, orvex_mxf_equations_zero, orvex_mxf_equations_other);
}

// Index 6 clears the item, one past the six entries of kEquations.
void MXFReader::set_equation(int index) { set_label(picture_, tag::coding_equations, kEquations, index, 6); }

// The points are written in the stored order that read_mastering expects: third, first, second. A
// record whose present flag is not positive leaves any existing item unchanged.
void MXFReader::set_display(const orvex_mxf_display* d) {
    if (!d || d->present <= 0) return;
    std::vector<uint8_t> v;
    put16(v, d->third_x);
    put16(v, d->third_y);
    put16(v, d->first_x);
    put16(v, d->first_y);
    put16(v, d->second_x);
    put16(v, d->second_y);
    set_item_by_label(kDisplayPrimaries, v);
}

void MXFReader::set_wp(const orvex_mxf_white_point* w) {
    if (!w || w->present <= 0) return;
    std::vector<uint8_t> v;
    put16(v, w->x);
    put16(v, w->y);
    set_item_by_label(kWhitePoint, v);
}

// The two luminance items are written independently, each only when its own flag is positive.
void MXFReader::set_luma(const orvex_mxf_luma* l) {
    if (!l) return;
    if (l->max_present > 0) set_item_by_label(kMaxLuminance, be32(l->max_luminance));
    if (l->min_present > 0) set_item_by_label(kMinLuminance, be32(l->min_luminance));
}

// Saving needs a parsed header, a writable file and a header partition index within partitions_.
bool MXFReader::can_save() const {
    if (!header_ || !file_.writable() || header_partition_ >= partitions_.size()) return false;
    // Only the header partition's own metadata, and only when no other
    // partition carries a copy that would go stale.
    if (!partitions_[header_partition_].is_header()) return false;
    for (size_t i = 0; i < partitions_.size(); ++i)
        if (i != header_partition_ && partitions_[i].header_byte_count != 0) return false;
    // The metadata as read must end no later than the next partition, or the end of the file when
    // none follows, and must not be empty.
    const int64_t next = header_partition_ + 1 < partitions_.size() ? partitions_[header_partition_ + 1].pos
                                                                     : file_.size();
    return end_of_header_metadata_ <= next && header_->start() < end_of_header_metadata_;
}

// The header metadata is rewritten in place, in the space it occupied when read, inside a file
// transaction; the partition pack is rewritten only when its header byte count must grow.
int MXFReader::save() {
    if (truncated_) return orvex_error_code::file_truncated;
    if (!can_save()) return orvex_error_code::not_supported;
    const int64_t start = header_->start();
    // room is the number of bytes between the start of the metadata and its end as read; the new
    // serialization may be shorter but never longer.
    const uint64_t room = static_cast<uint64_t>(end_of_header_metadata_ - start);
    std::vector<uint8_t> bytes;
    if (!header_->serialize_to(room, bytes)) return orvex_error_code::frame_too_large;
    // The rewritten region may cover the header metadata as read and
    // nothing else: never an index segment, essence or another partition.
    if (bytes.size() > room) return orvex_error_code::frame_too_large;
    const int64_t region_end = start + static_cast<int64_t>(bytes.size());
    // Each check tests the rewritten span [start, region_end) for overlap with a later partition
    // or an indexed frame; for example, with start 1000 and region_end 1500, a frame at offset
    // 1400 of size 200 overlaps and blocks the save.
    for (size_t i = header_partition_ + 1; i < partitions_.size(); ++i)
        if (partitions_[i].pos > start && region_end > partitions_[i].pos) return orvex_error_code::not_supported;
    for (const FrameEntry& e : index_)
        if (e.offset < region_end && e.offset + e.size > start) return orvex_error_code::not_supported;
    // The bytes now on disk are read back for comparison, so an unchanged header causes no write
    // at all.
    std::vector<uint8_t> old(bytes.size());
    if (!file_.seek(start) || !file_.read(old.data(), old.size())) return orvex_error_code::write_failed;
    // The mastering values are read once at open: read them again from the
    // items now saved, or the record would go on showing the old ones.
    if (old == bytes) {  // nothing changed
        read_mastering();
        return orvex_error_code::ok;
    }
    // The header byte count must cover the rewritten metadata; the pack is
    // rewritten only at its own size.
    Partition& p = partitions_[header_partition_];
    std::vector<uint8_t> pack;
    // The pack is rewritten only when its header byte count is smaller than room, and only if the
    // grown pack serializes to exactly the size of the pack on disk, since a change in size would
    // shift the bytes after it.
    if (p.header_byte_count < room) {
        Partition grown = p;
        grown.header_byte_count = room;
        if (!grown.serialize(pack)) return orvex_error_code::not_supported;
        // end_of_pack() - pos is the size of the pack as it sits in the file.
        if (static_cast<int64_t>(pack.size()) != p.end_of_pack() - p.pos) return orvex_error_code::not_supported;
    }
    orvex_io::FileTransaction file(path_);
    if (file.status() != orvex_error_code::ok) return file.status();
    if (int r = file.write(static_cast<uint64_t>(start), bytes.data(), bytes.size())) return r;
    if (!pack.empty())
        if (int r = file.write(static_cast<uint64_t>(p.pos), pack.data(), pack.size())) return r;
    if (int r = file.commit()) return r;
    // The count held in memory changes only after a successful commit, so a failed write leaves it
    // matching the file.
    if (!pack.empty()) p.header_byte_count = room;
    file_.seek(0);  // drop what stdio had buffered of the old bytes
    read_mastering();
    return orvex_error_code::ok;
}

// Takes copies of the picture set and the primer, which rollback later puts back; without a prior
// begin_edit, rollback does nothing.
void MXFReader::begin_edit() {
    if (!picture_ || !header_) return;
    saved_picture_ = std::make_unique<MetadataSet>(*picture_);
    saved_primer_ = std::make_unique<PrimerPack>(header_->primer());
}

// After restoring the copies, the mastering records are read again so they match the restored
// items.
void MXFReader::rollback() {
    if (!picture_ || !header_ || !saved_picture_ || !saved_primer_) return;
    *picture_ = *saved_picture_;
    header_->primer() = *saved_primer_;
    read_mastering();
}
