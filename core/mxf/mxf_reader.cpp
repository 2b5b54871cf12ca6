/*
 * Opens an MXF file and builds an in-memory model of it: the partitions, the header metadata,
 * records for the picture, sound and timecode tracks, and one index holding the offset and size of
 * each frame's picture element. open drives a fixed order of steps. It reads the partitions, finds
 * the header partition, reads the primer and the header, then calls find_tracks, find_timecode and
 * find_index, and last runs_past_end. find_timecode fills video_[0] with the rate and frame count,
 * and find_index uses that frame count to bound constant-size index segments. region_for lazily
 * caches, per partition, where the essence starts and where its first picture element sits, and
 * locate_unit uses that cache to turn index stream offsets into file positions.
 */
#include "mxf/mxf_reader.h"

#include "mxf/klv/ber.h"
#include "mxf/klv/classes.h"
#include "runtime/media_id.h"

#include <algorithm>

using namespace mxf;

// One entry per partition, filled once by region_for. valid stays false when the partition has no
// essence container KLV or no picture element inside its bounds. pic_key_off and pic_llen describe
// the first edit unit and serve as the guess picture_in_unit tries first.
struct MXFReader::EssenceRegion {
    bool valid = false;
    uint32_t body_sid = 0;
    uint64_t body_offset = 0;
    int64_t essence_start = 0;  // first KLV of the essence container (system items included)
    int64_t essence_end = 0;    // the next partition, or the end of the file
    int64_t pic_key_off = 0;    // first picture element's key, from essence_start
    int64_t clip_start = 0;     // value of that element (the clip in OP-Atom files)
    int64_t clip_end = 0;
    uint8_t pic_llen = 0;
};

namespace {

// Caps on KLV walks and on the size of an index segment value read into memory, so a malformed
// file costs bounded work.
constexpr int kMaxIndexKLVs = 16384;
constexpr int kMaxUnitKLVs = 4096;
constexpr uint64_t kMaxSegmentSize = 1u << 30;

// Packs four characters big-endian, with the first character in the top byte.
uint32_t fourcc_of(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Tries an exact match against the table first. It then tries one label family where only some
// last-two-byte pairs are accepted, then a pattern with free bytes. Anything left over becomes
// "UNSP".
uint32_t fourcc_for_coding(const UL& l) {
    struct Row {
        UL label;
        const char* fourcc;
    };
    static const Row rows[] = {
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x01, 0x00), "apco"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x01, 0x00), "apco"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x02, 0x00), "apcs"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x02, 0x00), "apcs"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x03, 0x00), "apcn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x03, 0x00), "apcn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x04, 0x00), "apch"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x04, 0x00), "apch"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x05, 0x00), "ap4h"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x05, 0x00), "ap4h"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x06, 0x00), "ap4x"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x06, 0x00), "ap4x"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x11, 0x02, 0x00), "AVdn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x11, 0x01, 0x00), "AVdn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00), "AVdn"},
    };
    for (const Row& r : rows)
        if (r.label == l) return fourcc_of(r.fourcc);
    // Avid DNx labels 06.0E.2B.34.04.01.01.01.0E.04.03.01.02.06.GG.NN.
    static const UL avid = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06,
                                   0x00, 0x00);
    // Bytes 14 and 15 are left out of this compare and checked below. A pair not listed falls
    // through to the next pattern test.
    if (ul_range_equal(l, avid, 0, 14)) {
        const uint8_t g = l.b[14], n = l.b[15];
        if ((g == 1 && (n == 1 || n == 2 || n == 3 || n == 4 || n == 6)) ||
            (g == 2 && (n == 1 || n == 2 || n == 3 || n == 4 || n == 8)) || (g == 3 && n >= 1 && n <= 4))
            return orvex_fourcc("AVdn");
    }
    // VC-3 labels 06.0E.2B.34.04.01.01.xx.04.01.02.02.71.YY.zz.zz.
    static const UL vc3 = make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x04, 0x01, 0x02, 0x02, 0x71, 0x00,
                                  0x00, 0x00);
    // Byte 7 is left out of the compare, and byte 13 then picks the code: 0x24 through 0x28 give
    // "AVdh", any other value "AVdn".
    if (ul_range_equal(l, vc3, 0, 7) && ul_range_equal(l, vc3, 8, 13))
        return l.b[13] >= 0x24 && l.b[13] <= 0x28 ? orvex_fourcc("AVdh") : orvex_fourcc("AVdn");
    return orvex_fourcc("UNSP");
}

}  // namespace

// Exposes the file-local lookup to other code.
uint32_t mxf_coding_fourcc(const UL& l) { return fourcc_for_coding(l); }

namespace {

// Reads the tag as unsigned and casts it to signed. On false, v is left as the caller set it, so
// callers keep their defaults.
bool get_int64(const MetadataSet* s, uint16_t t, int64_t& v) {
    uint64_t u;
    if (!s || !s->get_u64(t, u)) return false;
    v = static_cast<int64_t>(u);
    return true;
}

}  // namespace

MXFReader::MXFReader() = default;
MXFReader::~MXFReader() = default;

bool MXFReader::open(const char* path) {
    // failure_ is set before each stage, so a false return leaves the reason for the stage that
    // stopped.
    failure_ = "cannot be opened";
    if (!path) return false;
    // Opened for update so the header can be saved; a read-only file is
    // still shown (saving then fails with a result code).
    if (!file_.open(path, true) && !file_.open(path, false)) return false;
    path_ = path;
    failure_ = "no MXF partition could be read";
    if (!read_partitions(file_, partitions_)) return false;
    // hp equal to size() means "none found". The first partition with a nonzero header byte count
    // is taken as the header partition.
    size_t hp = partitions_.size();
    for (size_t i = 0; i < partitions_.size(); ++i)
        if (partitions_[i].header_byte_count != 0) {
            hp = i;
            break;
        }
    failure_ = "no partition holds header metadata";
    if (hp == partitions_.size()) return false;
    header_partition_ = hp;
    const Partition& p = partitions_[hp];
    op_atom_ = mxf::is_op_atom(p.operational_pattern);
    failure_ = "the header metadata cannot be read";
    KLHeader primer;
    // The primer pack must be the first non-fill KLV after the partition pack.
    if (!file_.seek(p.end_of_pack()) || !file_.read_next_non_fill_kl(primer) || !is_primer_pack(primer.key))
        return false;
    // The limit stays 0 when the declared header byte count would run past the file end from the
    // primer key. Example: file 1000 bytes, primer key at 200, count 900 > 800 gives limit 0;
    // count 500 gives limit 700.
    int64_t limit = 0;
    if (p.header_byte_count <= static_cast<uint64_t>(file_.size() - primer.key_pos))
        limit = primer.key_pos + static_cast<int64_t>(p.header_byte_count);
    header_ = std::make_unique<HeaderMetadata>();
    if (!header_->read(file_, primer, limit)) return false;
    KLHeader next;
    // The end is the key of the first non-fill KLV after the header content, so fill that trails
    // the header counts into its room. If none can be read, the end is the file size.
    if (file_.seek(header_->content_end()) && file_.read_next_non_fill_kl(next))
        end_of_header_metadata_ = next.key_pos;
    else
        end_of_header_metadata_ = file_.size();

    // Sized before find_index, since region_for indexes both vectors by partition.
    regions_.assign(partitions_.size(), EssenceRegion());
    region_done_.assign(partitions_.size(), false);
    // Order matters: find_timecode returns early without a picture record, and it sets the frame
    // count that find_index uses as a bound.
    find_tracks();
    find_timecode();
    find_index();
    // When no picture sequence gave a duration, the frame count falls back to the number of
    // indexed frames.
    if (!video_.empty() && video_[0].frame_count == 0xFFFFFFFFu)
        video_[0].frame_count = static_cast<uint32_t>(index_.size());
    // Runs after find_index because it also checks the index entries.
    truncated_ = runs_past_end();
    // On success failure_ becomes the empty string.
    failure_ = video_.empty() ? "no picture track" : index_.empty() ? "no index table" : "";
    return !index_.empty() && !video_.empty();
}

bool MXFReader::runs_past_end() {
    const int64_t size = file_.size();
    // Partition pointers count from the first partition pack, so the room for them is the file
    // size less that position. Example: size 1000, first pack at 16 gives 984, and a footer
    // pointer of 984 counts as past the end.
    const int64_t run_in = partitions_.empty() ? 0 : partitions_.front().pos;
    // Every pointer and byte count a partition pack holds must stay inside
    // the file, summed without overflow: a save or frame write that trusted
    // one would land past the end.
    const uint64_t inside = size > run_in ? static_cast<uint64_t>(size - run_in) : 0;
    for (const Partition& p : partitions_) {
        // A pointer of 0 is exempt from the check.
        if (p.footer_partition >= inside && p.footer_partition != 0) return true;
        if (p.this_partition >= inside && p.this_partition != 0) return true;
        if (p.previous_partition >= inside && p.previous_partition != 0) return true;
        const int64_t pack_end = p.end_of_pack();
        if (pack_end < 0 || pack_end > size) return true;
        const uint64_t room = static_cast<uint64_t>(size - pack_end);
        // The second test cannot underflow: it runs only when header_byte_count <= room. Example:
        // room 100, header 60, index 50 gives 50 > 40, so the file is flagged.
        if (p.header_byte_count > room || p.index_byte_count > room - p.header_byte_count) return true;
    }
    for (const FrameEntry& e : index_)
        if (e.offset < 0 || e.size < 0 || e.offset > size || e.size > size - e.offset) return true;
    // The KLVs behind the last partition pack must end with the file: a
    // key or value cut off means the file was cut off.
    if (partitions_.empty() || !file_.seek(partitions_.back().end_of_pack())) return false;
    int64_t pos = partitions_.back().end_of_pack();
    // Walks the KLVs after the last pack to the file end, capped at 2^24 steps.
    for (long n = 0; pos < size && n < (1L << 24); ++n) {
        uint8_t head[25];
        // Fewer than 17 bytes left means the key or the first length byte is cut off.
        if (size - pos < 17 || !file_.seek(pos) || !file_.read(head, 17)) return true;
        size_t avail = 1;
        // Long-form length: the low 7 bits count the length bytes that follow.
        if (head[16] >= 0x80) {
            const unsigned count = head[16] & 0x7F;
            if (count > 8) return false;  // not a KLV: not ours to judge
            if (size - pos < 17 + static_cast<int64_t>(count) || (count && !file_.read(head + 17, count))) return true;
            avail += count;
        }
        uint64_t length = 0;
        uint8_t llen = 0;
        // avail is the number of length bytes read (1 plus the count). llen is the full length
        // field size, so the value starts at pos + 16 + llen.
        if (!mxf::ber_decode(head + 16, avail, length, llen)) return false;
        const int64_t value = pos + 16 + llen;
        // Example: pos 100 with short length 0x10 gives llen 1 and value 117. The file needs at
        // least 133 bytes, or it is flagged.
        if (length > static_cast<uint64_t>(size - value)) return true;
        pos = value + static_cast<int64_t>(length);
    }
    // Reached when the walk lands exactly on the file end, or when the step cap runs out.
    return false;
}

// The track and the multiplier are ignored: every track reads from the single picture index.
// Frames past the index give 0.
uint64_t MXFReader::sample_offset(unsigned long, unsigned long frame, unsigned long) const {
    return frame < index_.size() ? static_cast<uint64_t>(index_[frame].offset) : 0;
}

uint64_t MXFReader::sample_size(unsigned long, unsigned long frame) const {
    return frame < index_.size() ? static_cast<uint64_t>(index_[frame].size) : 0;
}

// Tracks are numbered video first, then audio, then timecode. Example: with 1 video, 2 audio and 1
// timecode track, 0 gives 0, 1 and 2 give 1, 3 gives 3, and 4 or more gives 5.
int MXFReader::get_track_type(uint64_t track) const {
    if (track < video_.size()) return 0;
    if (track < video_.size() + audio_.size()) return 1;
    if (track < tracks_count()) return 3;
    return 5;
}

mxf_video_record MXFReader::get_video_info(uint64_t track) const {
    return track < video_.size() ? video_[track] : mxf_video_record();
}

mxf_audio_record MXFReader::get_audio_info(uint64_t track) const {
    // The unsigned subtraction wraps when track is a video track. The first test rejects that case
    // before i is used.
    const uint64_t i = track - video_.size();
    return track >= video_.size() && i < audio_.size() ? audio_[i] : mxf_audio_record();
}

uint32_t MXFReader::audio_track_number(uint64_t track) const {
    const uint64_t i = track - video_.size();
    return track >= video_.size() && i < audio_numbers_.size() ? audio_numbers_[i] : 0;
}

mxf_timecode_record MXFReader::get_timecode_info(uint64_t track) const {
    // Same wrap guard as for audio, with the audio tracks also subtracted.
    const uint64_t i = track - video_.size() - audio_.size();
    return track >= video_.size() + audio_.size() && i < timecode_.size() ? timecode_[i] : mxf_timecode_record();
}

// The three vectors are filled together by push in find_index, so they match index_ in length.
int64_t MXFReader::edit_unit_start(size_t frame) const {
    return frame < unit_starts_.size() ? unit_starts_[frame] : 0;
}

int64_t MXFReader::edit_unit_end(size_t frame) const {
    return frame < unit_ends_.size() ? unit_ends_[frame] : 0;
}

int64_t MXFReader::element_key_pos(size_t frame) const { return frame < key_pos_.size() ? key_pos_[frame] : 0; }

// ---------------------------------------------------------------- tracks

void MXFReader::find_tracks() {
    // The path runs preface, content storage, packages. The first source package whose descriptor
    // is a picture, sound or multiple descriptor is processed. Packages with other descriptors are
    // skipped.
    MetadataSet* preface = header_->first_of_class(cls::preface);
    UL ref;
    if (!preface || !preface->get_ul(tag::content_storage, ref)) return;
    MetadataSet* storage = header_->resolve(ref);
    std::vector<UL> packages;
    if (!storage || !storage->get_ul_array(tag::packages, packages)) return;
    for (const UL& pu : packages) {
        MetadataSet* package = header_->resolve(pu);
        if (set_class(package) != cls::source_package || !package->get_ul(tag::descriptor, ref)) continue;
        MetadataSet* d = header_->resolve(ref);
        if (is_picture_descriptor(d)) {
            process_picture(d);
        } else if (is_sound_descriptor(d)) {
            // In OP-Atom files sound descriptors produce no audio record.
            if (!op_atom_) process_sound(d, package, 0);
        } else if (is_multiple_descriptor(d)) {
            std::vector<UL> subs;
            d->get_ul_array(tag::sub_descriptor_uids, subs);
            // Counts only sound sub-descriptors, so process_sound can match each one to the n-th
            // sound track.
            size_t sound_index = 0;
            for (const UL& su : subs) {
                MetadataSet* s = header_->resolve(su);
                if (is_picture_descriptor(s)) {
                    process_picture(s);
                } else if (is_sound_descriptor(s) && !op_atom_) {
                    process_sound(s, package, sound_index++);
                }
            }
        } else {
            continue;
        }
        // Only one matching source package is ever processed.
        break;
    }
}

void MXFReader::process_picture(MetadataSet* d) {
    // With several picture sub-descriptors, each pushes its own record, and the last one leaves
    // its descriptor in picture_, cdci_ and rgba_.
    picture_ = d;
    mxf_video_record v;
    uint32_t w = 0, h = 0;
    // Display width is preferred and stored width is the fallback. The width stays 0 when neither
    // is present.
    if (d->get_u32(tag::display_width, w) || d->get_u32(tag::stored_width, w)) v.width = w;
    // The displayed height, as other tools report it: ffmpeg stores 1088
    // lines for a 1080-line ProRes picture.
    if (d->get_u32(tag::display_height, h) || d->get_u32(tag::stored_height, h)) v.height = h;
    uint8_t layout = 0;
    if (d->get_u8(tag::frame_layout, layout)) {
        v.frame_layout = layout;
        // Separate fields, a single field and segmented frames store one
        // field's height; the rest of the system wants the frame's.
        if (layout == 1 || layout == 2 || layout == 4) v.height *= 2;
    }
    d->get_rational(tag::aspect_ratio, v.aspect_num, v.aspect_den);
    UL coding;
    v.fourcc = d->get_ul(tag::picture_essence_coding, coding) ? fourcc_for_coding(coding) : orvex_fourcc("UNSP");
    cdci_ = is_cdci_descriptor(d) ? d : nullptr;
    rgba_ = is_rgba_descriptor(d) ? d : nullptr;
    read_mastering();
    video_.push_back(v);
}

void MXFReader::process_sound(MetadataSet* d, MetadataSet* package, size_t sound_index) {
    mxf_audio_record a;
    int32_t num = 0, den = 0;
    // Only the numerator is kept, so 48000/1 gives 48000. Missing tags leave the record's
    // defaults.
    if (d->get_rational(tag::audio_sampling_rate, num, den)) a.sample_rate = static_cast<uint32_t>(num);
    uint32_t v = 0;
    if (d->get_u32(tag::quantization_bits, v)) a.bits_per_sample = v;
    if (d->get_u32(tag::channel_count, v)) a.channels = v;
    audio_.push_back(a);

    // The sound elements of this descriptor carry its track's number in
    // key bytes 12..15: the linked track, else the n-th sound track.
    uint32_t number = 0;
    uint32_t linked = 0;
    // With a linked track id, the track is matched by id alone. Without one, timeline tracks whose
    // number has a sound item type in its top byte are counted, and the sound_index-th one is
    // taken.
    const bool have_link = d->get_u32(tag::linked_track_id, linked);
    std::vector<UL> tracks;
    package->get_ul_array(tag::tracks, tracks);
    size_t nth = 0;
    for (const UL& tu : tracks) {
        MetadataSet* t = header_->resolve(tu);
        if (set_class(t) != cls::timeline_track) continue;
        uint32_t id = 0, tn = 0;
        t->get_u32(tag::track_id, id);
        t->get_u32(tag::track_number, tn);
        if (have_link) {
            if (id == linked) {
                number = tn;
                break;
            }
            continue;
        }
        if ((tn >> 24) == item_sound || (tn >> 24) == item_cp_sound) {
            if (nth++ == sound_index) {
                number = tn;
                break;
            }
        }
    }
    // number stays 0 when nothing matches. It is pushed anyway, so audio_numbers_ stays parallel
    // to audio_.
    audio_numbers_.push_back(number);
}

void MXFReader::find_timecode() {
    // Rate and count are written into video_[0], so a picture record must exist.
    if (video_.empty()) return;
    MetadataSet* preface = header_->first_of_class(cls::preface);
    UL ref;
    MetadataSet* storage = preface && preface->get_ul(tag::content_storage, ref) ? header_->resolve(ref) : nullptr;
    std::vector<UL> packages;
    if (storage) storage->get_ul_array(tag::packages, packages);
    MetadataSet* tc = nullptr;
    bool have_rate = false;
    int32_t rate_num = 0, rate_den = 0;
    // Scans every package. A timecode component found later replaces an earlier one. Each
    // qualifying picture sequence overwrites the rate and count, so the last one wins.
    for (const UL& pu : packages) {
        MetadataSet* package = header_->resolve(pu);
        std::vector<UL> tracks;
        if (!package || !package->get_ul_array(tag::tracks, tracks)) continue;
        for (const UL& tu : tracks) {
            MetadataSet* t = header_->resolve(tu);
            if (set_class(t) != cls::timeline_track || !t->get_ul(tag::track_segment, ref)) continue;
            MetadataSet* seg = header_->resolve(ref);
            if (set_class(seg) == cls::timecode_component) {
                tc = seg;
                break;  // on with the next package
            }
            if (set_class(seg) != cls::sequence) continue;
            UL ddef;
            int64_t duration = 0;
            int32_t n = 0, dd = 0;
            // dd != 0 keeps the division defined. Sequences whose duration exceeds 4319999 leave
            // the rate and count untouched.
            if (seg->get_ul(tag::data_definition, ddef) && is_picture_ddef(ddef) &&
                get_int64(seg, tag::duration, duration) && duration <= 4319999 &&
                t->get_rational(tag::edit_rate, n, dd) && dd != 0) {
                video_[0].frame_rate = static_cast<float>(n) / static_cast<float>(dd);
                // frame_rate is set even for negative parts, but the stored fraction is kept only
                // when both parts are positive.
                if (n > 0 && dd > 0) {
                    video_[0].rate_num = uint32_t(n);
                    video_[0].rate_den = uint32_t(dd);
                }
                video_[0].frame_count = static_cast<uint32_t>(duration);
                have_rate = true;
                rate_num = n;
                rate_den = dd;
            }
            // A timecode component inside a sequence is taken too: the first one in that sequence.
            std::vector<UL> comps;
            seg->get_ul_array(tag::structural_components, comps);
            for (const UL& cu : comps) {
                MetadataSet* c = header_->resolve(cu);
                if (set_class(c) == cls::timecode_component) {
                    tc = c;
                    break;
                }
            }
        }
    }

    mxf_timecode_record r;
    if (tc) {
        int64_t start = 0;
        uint16_t base = 0;
        uint8_t drop = 0;
        get_int64(tc, tag::start_timecode, start);
        tc->get_u16(tag::rounded_timecode_base, base);
        tc->get_u8(tag::drop_frame, drop);
        // The start is kept as its low 32 bits.
        r.start = static_cast<uint32_t>(start);
        r.base = base;
        r.drop = drop ? 1 : 0;
    } else {
        // With no timecode component, the base is the edit rate rounded up. Example: 30000/1001
        // gives (30000 + 1000) / 1001 = 30, and 25/1 gives 25. With no rate the base is 1.
        r.base = have_rate && rate_num > 0 && rate_den > 0
                     ? static_cast<uint32_t>((int64_t(rate_num) + rate_den - 1) / rate_den)
                     : 1;
    }
    if (op_atom_) {
        // The clip's position within its source adds to the start.
        for (const UL& pu : packages) {
            MetadataSet* package = header_->resolve(pu);
            if (set_class(package) != cls::source_package || !package->have(tag::descriptor)) continue;
            std::vector<UL> tracks;
            package->get_ul_array(tag::tracks, tracks);
            MetadataSet* t = tracks.empty() ? nullptr : header_->resolve(tracks[0]);
            MetadataSet* seg = t && t->get_ul(tag::track_segment, ref) ? header_->resolve(ref) : nullptr;
            std::vector<UL> comps;
            if (seg) seg->get_ul_array(tag::structural_components, comps);
            MetadataSet* clip = comps.empty() ? nullptr : header_->resolve(comps[0]);
            int64_t start = 0;
            if (set_class(clip) == cls::source_clip && get_int64(clip, tag::start_position, start))
                r.start += static_cast<uint32_t>(start);
            break;
        }
    }
    // The record's rate is 0/0 when no picture sequence qualified.
    r.rate_num = have_rate ? static_cast<uint32_t>(rate_num) : 0;
    r.rate_den = have_rate ? static_cast<uint32_t>(rate_den) : 0;
    timecode_.push_back(r);
}

// ----------------------------------------------------------------- index

const MXFReader::EssenceRegion* MXFReader::region_for(size_t i) {
    if (i >= partitions_.size()) return nullptr;
    EssenceRegion& r = regions_[i];
    if (region_done_[i]) return r.valid ? &r : nullptr;
    // Marked done before scanning, so a failed partition is not scanned again. Later calls return
    // null for it.
    region_done_[i] = true;
    const Partition& p = partitions_[i];
    r.body_sid = p.body_sid;
    r.body_offset = p.body_offset;
    // The region ends at the next partition pack, or at the file end for the last partition.
    r.essence_end = i + 1 < partitions_.size() ? partitions_[i + 1].pos : file_.size();
    if (!file_.seek(p.end_of_pack())) return nullptr;
    KLHeader h;
    bool found = false;
    // First pass: skips KLVs until the first essence container KLV. It gives up at a partition
    // pack, at the region end or at the step cap.
    for (int n = 0; n < kMaxIndexKLVs && file_.read_kl(h) && h.key_pos < r.essence_end; ++n) {
        if (is_partition_pack(h.key)) break;
        if (is_essence_container_klv(h.key)) {
            found = true;
            break;
        }
        if (!file_.skip_value(h)) break;
    }
    if (!found) return nullptr;
    r.essence_start = h.key_pos;
    // Second pass starts from that KLV, already in h. Each key must be SMPTE and not a partition
    // pack until a picture element is found.
    for (int n = 0; n < kMaxUnitKLVs && h.key_pos < r.essence_end; ++n) {
        if (is_partition_pack(h.key) || !h.key.is_smpte()) return nullptr;
        if (is_picture_element(h.key)) {
            // A picture element that runs past the region leaves the region invalid.
            if (h.end_pos() > r.essence_end) return nullptr;
            r.pic_key_off = h.key_pos - r.essence_start;
            r.pic_llen = h.llen;
            r.clip_start = h.value_pos();
            r.clip_end = h.end_pos();
            r.valid = true;
            return &r;
        }
        if (!file_.skip_value(h) || !file_.read_kl(h)) break;
    }
    return nullptr;
}

bool MXFReader::locate_unit(uint32_t body_sid, uint64_t stream_offset, int64_t& unit_start,
                            const EssenceRegion*& region) {
    // Picks the partition with a matching body SID whose body offset is the largest not above
    // stream_offset and whose region is valid. A body_sid of 0 accepts any nonzero SID, and on
    // equal offsets the later partition wins.
    const EssenceRegion* best = nullptr;
    for (size_t i = 0; i < partitions_.size(); ++i) {
        const Partition& p = partitions_[i];
        if (p.body_sid == 0 || (body_sid != 0 && p.body_sid != body_sid) || p.body_offset > stream_offset) continue;
        if (best && p.body_offset < best->body_offset) continue;
        const EssenceRegion* r = region_for(i);
        if (r) best = r;
    }
    if (!best) return false;
    // Example: body offset 1000, stream offset 1500 and essence start 20000 give a unit start of
    // 20500, if 500 is below the region's length.
    const uint64_t rel = stream_offset - best->body_offset;
    // OP-Atom stream offsets count from the clip's value. Other files count from the start of the
    // essence container.
    const int64_t base = op_atom_ ? best->clip_start : best->essence_start;
    const int64_t end = op_atom_ ? best->clip_end : best->essence_end;
    if (rel >= static_cast<uint64_t>(end - base)) return false;
    unit_start = base + static_cast<int64_t>(rel);
    region = best;
    return true;
}

bool MXFReader::picture_in_unit(int64_t unit_start, int64_t unit_end, const EssenceRegion& r, FrameEntry& e,
                                int64_t& key_pos) {
    KLHeader h;
    // Fast path: the picture key sits at the same offset from the unit start as in the region's
    // first unit.
    if (file_.read_kl_at(unit_start + r.pic_key_off, h) && is_picture_element(h.key) && h.end_pos() <= unit_end) {
        e = {h.value_pos(), static_cast<int64_t>(h.length)};
        key_pos = h.key_pos;
        return true;
    }
    // The layout differs from the first edit unit's: walk this unit.
    if (!file_.seek(unit_start)) return false;
    // Slow path: walks the unit's KLVs. It fails at a non-SMPTE key, a partition pack, the unit
    // end or the step cap.
    for (int n = 0; n < kMaxUnitKLVs && file_.tell() < unit_end && file_.read_kl(h); ++n) {
        if (!h.key.is_smpte() || is_partition_pack(h.key)) return false;
        if (is_picture_element(h.key)) {
            if (h.end_pos() > unit_end) return false;
            e = {h.value_pos(), static_cast<int64_t>(h.length)};
            key_pos = h.key_pos;
            return true;
        }
        if (!file_.skip_value(h)) return false;
    }
    return false;
}

void MXFReader::find_index() {
    if (video_.empty()) return;
    std::vector<IndexTableSegment> segments;
    // Collects index table segments from every partition with a nonzero index SID. Each scan stops
    // at the partition end, an essence container KLV or a partition pack. Segments over the size
    // cap or that fail to parse are left out.
    for (size_t i = 0; i < partitions_.size(); ++i) {
        const Partition& p = partitions_[i];
        if (p.index_sid == 0) continue;
        const int64_t end = i + 1 < partitions_.size() ? partitions_[i + 1].pos : file_.size();
        if (!file_.seek(p.end_of_pack())) continue;
        KLHeader h;
        std::vector<uint8_t> value;
        for (int n = 0; n < kMaxIndexKLVs && file_.read_kl(h) && h.key_pos < end; ++n) {
            if (is_partition_pack(h.key) || is_essence_container_klv(h.key)) break;
            if (is_index_table_segment(h.key) && h.length <= kMaxSegmentSize && file_.read_value(h, value)) {
                IndexTableSegment s;
                if (s.parse(h, value)) segments.push_back(std::move(s));
            }
            if (!file_.skip_value(h)) break;
        }
    }
    if (segments.empty()) return;
    // Only segments with the first segment's index SID are kept.
    const uint32_t sid = segments.front().index_sid;
    segments.erase(std::remove_if(segments.begin(), segments.end(),
                                  [sid](const IndexTableSegment& s) { return s.index_sid != sid; }),
                   segments.end());
    // The stable sort keeps file order among equal start positions. The skip below then drops
    // entries that are already indexed.
    std::stable_sort(segments.begin(), segments.end(), [](const IndexTableSegment& a, const IndexTableSegment& b) {
        return a.start_position < b.start_position;
    });

    auto push = [this](const FrameEntry& e, int64_t unit_start, int64_t unit_end, int64_t key_pos) {
        index_.push_back(e);
        unit_starts_.push_back(unit_start);
        unit_ends_.push_back(unit_end);
        key_pos_.push_back(key_pos);
    };
    for (const IndexTableSegment& s : segments) {
        // A segment that starts past the current index length, or before 0, ends the whole build.
        if (s.start_position < 0 || static_cast<uint64_t>(s.start_position) > index_.size()) break;  // a gap
        if (!s.entries.empty()) {
            // first is the number of this segment's entries already indexed. Example: with 10
            // frames indexed and a segment starting at 8 with 5 entries, entries 2 to 4 are added,
            // giving 13 frames.
            const size_t first = index_.size() - static_cast<size_t>(s.start_position);
            for (size_t j = first; j < s.entries.size(); ++j) {
                int64_t unit = 0;
                const EssenceRegion* r = nullptr;
                // A failed lookup ends the whole index, not just this segment.
                if (!locate_unit(s.body_sid, s.entries[j].stream_offset, unit, r)) return;
                // A unit ends at the next entry's start when that lies in the same region and
                // further on. Otherwise it ends at the region end.
                int64_t next = op_atom_ ? r->clip_end : r->essence_end;
                int64_t nu = 0;
                const EssenceRegion* nr = nullptr;
                if (j + 1 < s.entries.size() && locate_unit(s.body_sid, s.entries[j + 1].stream_offset, nu, nr) &&
                    nr == r && nu > unit)
                    next = nu;
                FrameEntry e{0, 0};
                int64_t key = 0;
                if (op_atom_) {
                    // In OP-Atom the frame is the whole unit.
                    e = {unit, next - unit};
                } else if (!picture_in_unit(unit, next, *r, e, key)) {
                    // Keep the numbering: a frame that cannot be found has no size.
                    key = unit + r->pic_key_off;
                    // The placeholder offset lies where the value would start after the usual key
                    // and length; its size is 0.
                    e = {key + 16 + r->pic_llen, 0};
                }
                // Taken from the first region used.
                if (essence_llen_ == 0) essence_llen_ = r->pic_llen;
                push(e, unit, next, key);
            }
        } else {
            // Constant-size segment: unit k lies at stream offset k * E. A zero E would describe
            // nothing, so the segment is skipped.
            const uint64_t E = s.edit_unit_byte_count;
            if (E == 0) continue;
            uint64_t stop = UINT64_MAX;
            // Stops at start plus duration when the duration is positive and the sum does not
            // overflow.
            if (s.duration > 0 && static_cast<uint64_t>(s.duration) <= UINT64_MAX - static_cast<uint64_t>(s.start_position))
                stop = static_cast<uint64_t>(s.start_position) + static_cast<uint64_t>(s.duration);
            // Bounded by the file and, when the picture track says, by its
            // duration: a wrong byte count must not make a huge index.
            stop = std::min<uint64_t>(stop, static_cast<uint64_t>(file_.size()) / E + 1);
            if (video_[0].frame_count != 0xFFFFFFFFu) stop = std::min<uint64_t>(stop, video_[0].frame_count);
            // Starts from the current index length, so overlapping segments add no frame twice.
            for (uint64_t k = index_.size(); k < stop; ++k) {
                int64_t unit = 0;
                const EssenceRegion* r = nullptr;
                if (!locate_unit(s.body_sid, k * E, unit, r)) break;
                const int64_t limit = op_atom_ ? r->clip_end : r->essence_end;
                const int64_t next = std::min<int64_t>(unit + static_cast<int64_t>(E), limit);
                FrameEntry e{0, 0};
                int64_t key = 0;
                if (op_atom_) {
                    // These breaks end only this segment; a later segment may still add frames.
                    if (unit + static_cast<int64_t>(E) > limit) break;  // a partial last unit
                    e = {unit, static_cast<int64_t>(E)};
                } else if (!picture_in_unit(unit, next, *r, e, key)) {
                    break;  // no picture where the byte count says: the count is wrong
                }
                if (essence_llen_ == 0) essence_llen_ = r->pic_llen;
                push(e, unit, next, key);
            }
        }
    }
}
