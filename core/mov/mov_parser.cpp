/*
 * Reads picture frames and sound chunks of a QuickTime file, driven by the frame index of a media
 * information. The constructor opens the file and notes its length. It also takes each track's
 * kind, the video frame count and rate, the audio rates and the timecode start. read serves the
 * track in read_track_: a picture by its table offset and size, or, through read_sound, a run of
 * sound samples mapped to frames by the cadence helpers. seek and the audio-track property
 * reposition the shared frame and sound-sample counters, and read_bytes bounds every read by the
 * file's length.
 */
#include "mov/mov_parser.h"

#include "mov/mov_reader.h"
#include "runtime/cadence.h"
#include "runtime/sample.h"

#include <algorithm>

namespace {

// Largest buffer one read may ask for.
constexpr uint64_t kMaxRead = 0x7FFFFFFFu;

}  // namespace

// Throws the open_failed code as an int on null arguments or a file that cannot be opened. When
// several video tracks exist, the last one becomes the read track.
ORVEXMOVParser::ORVEXMOVParser(const char* path, orvex_media_info* media_info) {
    if (!path || !media_info) throw static_cast<int>(orvex_error_code::open_failed);
    file_ = std::fopen(path, "rb");
    if (!file_) throw static_cast<int>(orvex_error_code::open_failed);
    path_ = path;
    // If the seek fails the length is not set here; read_bytes refuses every read while it is 0 or
    // below.
    if (fseeko(file_, 0, SEEK_END) == 0) file_length_ = ftello(file_);
    index_ = frame_index_of(media_info);
    // model_ stays null when the index is not a MOVReader; read_sound then falls back to
    // per-sample sizes.
    model_ = dynamic_cast<MOVReader*>(index_);
    for (unsigned int i = 0; i < media_info->tracks(); ++i) {
        orvex_track_info t;
        if (media_info->track_info(i, &t) != orvex_error_code::ok || !t.info) continue;
        if (t.kind == orvex_track_video) {
            auto* v = static_cast<const orvex_video_info*>(t.info);
            read_track_ = video_track_ = i;
            frame_count_ = v->frame_count;
            fps_num_ = v->fps_num;
            fps_den_ = v->fps_den;
            kinds_[i] = orvex_track_video;
        } else if (t.kind == orvex_track_audio) {
            auto* a = static_cast<const orvex_audio_info*>(t.info);
            sample_rate_ = a->rate_num;
            sample_rate_den_ = a->rate_den;
            sound_[i] = a;
            kinds_[i] = orvex_track_audio;
        } else if (t.kind == orvex_track_timecode) {
            auto* c = static_cast<const orvex_timecode_info*>(t.info);
            timecode_start_ = static_cast<unsigned int>(c->start_frame);
            timecode_track_ = i;
            kinds_[i] = orvex_track_timecode;
        }
    }
}

ORVEXMOVParser::~ORVEXMOVParser() {
    if (file_) std::fclose(file_);
}

// Any other property is ignored and still answers ok. A switch needs the audio role bit and a
// track recorded as audio. It resets first_sound_size_ so read_sound probes the table's units
// again.
int ORVEXMOVParser::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    if (property->id == orvex_prop_audio_track && property->value) {
        auto* v = static_cast<const orvex_audio_track_value*>(property->value);
        auto kind = kinds_.find(v->track);
        if ((v->role & orvex_role_audio) && kind != kinds_.end() && kind->second == orvex_track_audio) {
            read_track_ = v->track;
            sample_rate_ = sound_[v->track]->rate_num;
            sample_rate_den_ = sound_[v->track]->rate_den;
            first_sound_size_ = 0;
            bytes_per_sound_sample_ = 1;
            current_sound_sample_ = sound_usable() ? samples_before_frame(current_frame_, sample_rate_, sample_rate_den_,
                                                                          fps_num_, fps_den_)
                                                   : 0;
        }
    }
    return orvex_error_code::ok;
}

int ORVEXMOVParser::get_property(orvex_property*) { return orvex_error_code::ok; }

// A sample rate at least its denominator means at least 1 Hz, and fps_num * 2 >= fps_den means at
// least half a frame a second. So 48000/1 passes, and 1/3 fps fails since 2 < 3.
bool ORVEXMOVParser::sound_usable() const {
    auto it = sound_.find(read_track_);
    if (it == sound_.end() || !it->second) return false;
    const orvex_audio_info* a = it->second;
    // A compressed entry has no sample layout; the cadence needs real rates
    // (a zero rate would never finish).
    if (a->bits == 0 || a->channels == 0 || a->rate_num == 0) return false;
    if (sample_rate_den_ == 0 || sample_rate_ < sample_rate_den_) return false;
    return fps_den_ != 0 && uint64_t(fps_num_) * 2 >= fps_den_;
}

// Only an audio read track moves the sound-sample counter; pictures are read from current_frame_
// directly.
int ORVEXMOVParser::seek(unsigned int frame, int) {
    current_frame_ = frame;
    auto kind = kinds_.find(read_track_);
    if (kind != kinds_.end() && kind->second == orvex_track_audio)
        current_sound_sample_ =
            sound_usable() ? samples_before_frame(frame, sample_rate_, sample_rate_den_, fps_num_, fps_den_) : 0;
    return orvex_error_code::ok;
}

std::shared_ptr<orvex_sample> ORVEXMOVParser::read(unsigned int) {
    auto kind = kinds_.find(read_track_);
    if (!index_ || kind == kinds_.end()) return nullptr;
    if (kind->second == orvex_track_audio) return read_sound();
    const unsigned int frame = current_frame_;
    std::shared_ptr<orvex_sample> sample =
        read_bytes(index_->sample_offset(read_track_, frame, 1), index_->sample_size(read_track_, frame),
                   orvex_sample_picture, frame);
    if (!sample) return nullptr;
    sample->set_timecode(frame + timecode_start_);
    ++current_frame_;
    return sample;
}

std::shared_ptr<orvex_sample> ORVEXMOVParser::read_sound() {
    if (!sound_usable()) return nullptr;
    const orvex_audio_info* a = sound_[read_track_];
    // 16-bit stereo gives 4 bytes per sound frame. When bits times channels is below 8, as with
    // 4-bit mono, it rounds to 0.
    const uint64_t bytes_per_frame = uint64_t(a->bits) * a->channels / 8;
    if (first_sound_size_ == 0) {
        first_sound_size_ = static_cast<unsigned int>(index_->sample_size(read_track_, 0));
        // A table that counts single sound samples gives sizes in samples.
        if (first_sound_size_ == 1) bytes_per_sound_sample_ = static_cast<unsigned int>(bytes_per_frame);
        if (bytes_per_sound_sample_ == 0) return nullptr;
    }
    const unsigned int s = current_sound_sample_;
    const uint64_t run = model_ ? model_->max_size(read_track_, s) : index_->sample_size(read_track_, s);
    // With 4 bytes per sample and a run of 1024 samples, size is 4096 and advance is 4096 * 8 / 32
    // = 1024 samples. A byte-counted table entry of 4096 gives the same.
    const uint64_t size = run * bytes_per_sound_sample_;
    const uint64_t offset = index_->sample_offset(read_track_, s, bytes_per_sound_sample_);
    // A chunk smaller than one sound frame (tables at odds with the entry)
    // would never move the read on: the sound ends there.
    const uint64_t advance = size * 8 / (uint64_t(a->bits) * a->channels);
    if (advance == 0) return nullptr;
    const unsigned int frame = frame_from_samples(s, sample_rate_, sample_rate_den_, fps_num_, fps_den_);
    std::shared_ptr<orvex_sample> sample = read_bytes(offset, size, orvex_sample_audio, frame);
    if (!sample) return nullptr;
    // The counter is clamped at the 32-bit maximum rather than wrapping.
    current_sound_sample_ = static_cast<unsigned int>(std::min<uint64_t>(uint64_t(s) + advance, 0xFFFFFFFFu));
    sample->set_timecode(frame + timecode_start_);
    ++current_frame_;
    return sample;
}

std::shared_ptr<orvex_sample> ORVEXMOVParser::read_bytes(uint64_t offset, uint64_t size, int type, unsigned int frame) {
    // An offset or size of 0 from the tables is taken as no sample. Checking size against length
    // minus offset avoids overflowing offset + size: with length 1000, offset 900 and size 200,
    // the read is refused since 200 > 100.
    if (offset == 0 || size == 0) return nullptr;
    // Sizes come from the file's tables: bound them by the file before
    // asking for a buffer.
    if (size > kMaxRead || file_length_ <= 0 || offset >= uint64_t(file_length_) ||
        size > uint64_t(file_length_) - offset)
        return nullptr;
    std::shared_ptr<orvex_sample> sample = create_basic_sample(nullptr, static_cast<unsigned int>(size), type, frame);
    if (!sample || !sample->data(0)) return nullptr;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return nullptr;
    if (std::fread(sample->data(0), 1, static_cast<size_t>(size), file_) != size) return nullptr;
    return sample;
}
