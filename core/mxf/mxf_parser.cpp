/*
 * Reads one frame at a time from an MXF file as samples. Each edit unit is located through the
 * MXFReader behind the media information's frame index. The constructor records track kinds, rates
 * and the timecode start. seek sets the frame counter, and read moves past units that lack the
 * wanted element, so successive reads walk the frames in order. Outside OP-Atom, each element's
 * key and length are read back from the file to bound the slot, and sound is looked for KLV by KLV
 * within the unit.
 */
#include "mxf/mxf_parser.h"

#include "mxf/klv/ber.h"
#include "mxf/klv/ul.h"
#include "mxf/mxf_reader.h"
#include "runtime/sample.h"

#include <cstring>
#include <new>
#include <sys/types.h>

bool read_ber_length(FILE* f, long long* length, unsigned char* count) {
    if (!f || !length || !count) return false;
    *length = 0;
    *count = 0;
    int c = std::fgetc(f);
    // EOF counts as 0, so a stream that ends at the length byte gives length 0 instead of failing.
    const unsigned first = c == EOF ? 0u : static_cast<unsigned>(c);
    if (first < 0x80) {
        *length = static_cast<long long>(first);
        return true;
    }
    *count = static_cast<unsigned char>(first & 0x7F);
    if (*count > 8) return false;  // no length of this format needs more
    unsigned long long v = 0;
    // Long form: the low 7 bits count the big-endian bytes that follow. For example, 83 00 01 00
    // gives count 3 and length 256. Bytes missing at end of file read as zeros.
    for (unsigned i = 0; i < *count; ++i) {
        c = std::fgetc(f);
        v = (v << 8) | (c == EOF ? 0u : static_cast<unsigned>(c));
    }
    *length = static_cast<long long>(v);
    return true;
}

bool read_klv_triplet(FILE* f, klv_triplet* t) {
    if (!f || !t) return false;
    std::memset(t->key, 0, sizeof t->key);
    const size_t got = std::fread(t->key, 1, 16, f);
    (void)got;  // a short key stays zero-padded and is not an essence key
    long long len = 0;
    const bool ok = read_ber_length(f, &len, &t->count);
    // Converting back to unsigned restores the decoded 64-bit value.
    t->length = static_cast<unsigned long long>(len);
    return ok;
}

namespace {
// This caps the KLVs walked per unit in find_sound, so the scan is bounded even for a run of
// zero-length items.
constexpr int kMaxUnitKLVs = 4096;

// Returns 0 when the end cannot be found. The stream is left at its end, but every later read
// seeks first.
int64_t file_size_of(FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t s = ftello(f);
    return s < 0 ? 0 : static_cast<int64_t>(s);
}
}  // namespace

ORVEXMXFParser::ORVEXMXFParser(const char* path, orvex_media_info* info) {
    if (!path || !info) throw static_cast<int>(orvex_error_code::open_failed);
    // Only a frame index that is an MXFReader is accepted; dynamic_cast yields null for anything
    // else.
    reader_ = dynamic_cast<MXFReader*>(frame_index_of(info));
    if (!reader_) throw static_cast<int>(orvex_error_code::open_failed);
    stream_ = std::fopen(path, "rb");
    if (!stream_) throw static_cast<int>(orvex_error_code::open_failed);
    path_ = path;
    file_size_ = file_size_of(stream_);
    op_atom_ = reader_->is_op_atom();
    // With several video tracks, the last one sets the rates, the frame count and video_track_.
    // element_track_ starts there until the audio-track property changes it, and video_tracks_
    // counts the video tracks for the sound ordering in read.
    const unsigned int n = info->tracks();
    for (unsigned int i = 0; i < n; ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) != 0) continue;
        if (t.kind & orvex_track_video) {
            auto* v = static_cast<orvex_video_info*>(t.info);
            if (v) {
                fps_num_ = v->fps_num;
                fps_den_ = v->fps_den;
                frame_count_ = v->frame_count;
            }
            element_track_ = video_track_ = i;
            ++video_tracks_;
        } else if (t.kind & orvex_track_audio) {
            auto* a = static_cast<orvex_audio_info*>(t.info);
            if (a) {
                sample_rate_ = a->rate_num;
                sample_rate_den_ = a->rate_den;
            }
        } else if (t.kind & orvex_track_timecode) {
            auto* tc = static_cast<orvex_timecode_info*>(t.info);
            if (tc) timecode_start_ = static_cast<unsigned int>(tc->start_frame);
            timecode_track_ = i;
        }
        // Only tracks whose track_info call succeeds get a kind.
        kinds_[i] = t.kind;
    }
}

ORVEXMXFParser::~ORVEXMXFParser() {
    if (stream_) std::fclose(stream_);
}

int ORVEXMXFParser::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // The queue depth is refused; all other ids are accepted and ignored.
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    if (property->id == orvex_prop_audio_track && property->value) {
        const auto* v = static_cast<const orvex_audio_track_value*>(property->value);
        // If a track has no recorded kind, read falls back to returning its picture element.
        if (v->role & orvex_role_audio) element_track_ = v->track;
    }
    return orvex_error_code::ok;
}

int ORVEXMXFParser::seek(unsigned int frame, int) {
    // Only the counter moves, and the next read starts at this frame. A frame past the end makes
    // read return null.
    counter_ = frame;
    return 0;
}

bool ORVEXMXFParser::find_sound(int64_t unit_start, int64_t unit_end, uint32_t number, unsigned nth, int64_t& pos,
                                uint64_t& size) {
    if (fseeko(stream_, static_cast<off_t>(unit_start), SEEK_SET) != 0) return false;
    unsigned seen = 0;
    for (int n = 0; n < kMaxUnitKLVs; ++n) {
        const off_t at = ftello(stream_);
        // The walk stops at the unit end, and also when fewer than 17 bytes remain, which is the
        // least a key plus a short-form length takes.
        if (at < 0 || at >= unit_end || at + 17 > file_size_) return false;
        klv_triplet t;
        if (!read_klv_triplet(stream_, &t)) return false;
        mxf::UL key;
        std::memcpy(key.b, t.key, 16);
        // A non-SMPTE key or a partition pack ends the search without a match.
        if (!key.is_smpte() || mxf::is_partition_pack(key) || t.count > 8) return false;
        const int64_t value = static_cast<int64_t>(ftello(stream_));
        // A value that runs past the unit end also ends the search.
        if (t.length > static_cast<uint64_t>(unit_end - value)) return false;
        // seen counts sound elements only, and only when no track number is given. For example,
        // nth 1 passes the first sound element and takes the second.
        if (mxf::is_gc_essence_element(key)) {
            const bool sound = key.b[12] == mxf::item_sound || key.b[12] == mxf::item_cp_sound;
            // Matched by the track's number in key bytes 12..15; without
            // one, by the sound element's order within the unit.
            if ((number != 0 && mxf::element_track_number(key) == number) || (number == 0 && sound && seen++ == nth)) {
                pos = value;
                size = t.length;
                return true;
            }
        }
        // Skips the value to reach the next key.
        if (fseeko(stream_, static_cast<off_t>(value + static_cast<int64_t>(t.length)), SEEK_SET) != 0) return false;
    }
    return false;
}

std::shared_ptr<orvex_sample> ORVEXMXFParser::read(unsigned int) {
    const uint64_t frames = reader_->frames();
    while (counter_ < frames) {
        const uint64_t offset = reader_->sample_offset(video_track_, counter_, 1);
        const uint64_t slot = reader_->sample_size(video_track_, counter_);
        // A zero offset ends reading instead of passing the frame over.
        if (offset == 0) return nullptr;
        auto kind = kinds_.find(element_track_);
        const bool sound = kind != kinds_.end() && kind->second == orvex_track_audio;
        int64_t pos = static_cast<int64_t>(offset);
        uint64_t size = slot;
        bool found = slot != 0;
        // The index slot may be larger than the element, so the element's KLV is read at
        // element_key_pos to get its own length.
        if (!op_atom_ && found) {
            // The element's own key and length, read back from the file.
            const int64_t key_pos = reader_->element_key_pos(counter_);
            klv_triplet t;
            if (key_pos <= 0 || fseeko(stream_, static_cast<off_t>(key_pos), SEEK_SET) != 0 ||
                !read_klv_triplet(stream_, &t)) {
                found = false;
            } else {
                mxf::UL key;
                std::memcpy(key.b, t.key, 16);
                found = key.is_smpte();
                if (found && sound) {
                    // nth is the element track's position counted past the video tracks. For
                    // example, with one video track, element track 2 gives nth 1, the second sound
                    // element.
                    const unsigned nth = element_track_ >= video_tracks_ ? element_track_ - video_tracks_ : 0;
                    found = find_sound(reader_->edit_unit_start(counter_), reader_->edit_unit_end(counter_),
                                       reader_->audio_track_number(element_track_), nth, pos, size);
                } else if (found) {
                    // The smaller of the slot and the element length, so bytes after the element
                    // are never read.
                    size = t.length < slot ? t.length : slot;
                }
            }
        } else if (op_atom_ && sound) {
            found = false;
        }
        if (!found) {
            ++counter_;  // an edit unit without the wanted element is passed over
            continue;
        }
        // A size beyond 32 bits, or data running past the file end, ends reading.
        if (size > 0xFFFFFFFFull || pos + static_cast<int64_t>(size) > file_size_) return nullptr;
        const int type = kind != kinds_.end() ? static_cast<int>(kind->second) : orvex_sample_picture;
        auto sample = create_basic_sample(nullptr, static_cast<unsigned int>(size), type, counter_);
        if (!sample) return nullptr;
        if (fseeko(stream_, static_cast<off_t>(pos), SEEK_SET) != 0 ||
            std::fread(sample->data(0), 1, static_cast<size_t>(size), stream_) != size)
            return nullptr;
        // The timecode is the frame number offset by the timecode track's start frame.
        sample->set_timecode(counter_ + timecode_start_);
        ++counter_;
        return sample;
    }
    return nullptr;
}

// Answers an empty pointer when the constructor throws its open_failed code or allocation fails.
std::shared_ptr<orvex_reader> create_mxf_reader(const char* path, orvex_media_info* info) {
    try {
        return std::shared_ptr<orvex_reader>(new ORVEXMXFParser(path, info));
    } catch (int) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
