/*
 * Copies a range of frames from a source file into a target file's existing frame slots.
 * set_property collects readers, writer and infos, the target's fourcc giving the encoding
 * profile; the pool property gives the pool and one shared semaphore to both decoders and the
 * encoder before launching the loop. run trims the ranges and reads both first frames to choose a
 * road per frame: the stored bytes when chroma, interlacing and whole rectangles agree and the
 * frame fits its slot, a full re-encode sized to the slot, or a partial one that pastes the source
 * rectangle into the decoded target frame. tally_ records each frame's outcome; its completion, or
 * write_failed, is what the writer is flushed with.
 */
#include "f2f_processor.h"

#include "codecs/rate_control.h"
#include "runtime/media_id.h"
#include "runtime/sample.h"

#include <algorithm>
#include <cstring>

namespace {

// The encoder's frame start, subtracted from each slot to give the room left for coded data.
constexpr int kFrameStart = ORVEXPREcnoder::kFrameStart;

// Big-endian 16 bits: bytes 0x07 0x80 give 1920.
unsigned int be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }

// Planes and pitches of a planar sample, as the codecs take them.
struct Planes {
    void* data[3];
    int pitch[3];
    // Only pointers and pitches are taken: the planes stay in the sample, which must outlive this.
    explicit Planes(orvex_sample& s) {
        for (unsigned int i = 0; i < 3; ++i) {
            data[i] = s.data(i);
            pitch[i] = s.pitch(i);
        }
    }
};

}  // namespace

// One semaphore, sized by the usable threads, is shared by both decoders and the encoder.
F2FProcessor::F2FProcessor() : codec_semaphore_(orvex_usable_threads()) {}

// Sets abort and waits for the loop, so a job never started returns without running.
F2FProcessor::~F2FProcessor() { job_.stop_and_join(); }

int F2FProcessor::set_property(const orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    switch (p->id) {
    case orvex_prop_logger:
        if (p->value) logger_ = *static_cast<orvex_logger* const*>(p->value);
        break;
    case orvex_prop_writer:
        if (p->value) writer_ = static_cast<orvex_filter_value*>(p->value)->filter;
        break;
    case orvex_prop_reader: {
        auto* v = static_cast<orvex_reader_value*>(p->value);
        // Roles without the 0x80 bit are ignored; 128 is the target's reader, any other such role
        // the source's.
        if (!v || !(v->role & 0x80)) break;
        (v->role == 128 ? target_reader_ : source_reader_) = v->reader;
        break;
    }
    case orvex_prop_info: {
        auto* v = static_cast<orvex_info_value*>(p->value);
        const orvex_video_info* video = take_info(v);
        // The profile comes from the target's info only; a fourcc with no profile (negative) keeps
        // the one held.
        if (video && !v->source) {
            const int profile = prores_profile(video->fourcc);
            if (profile >= 0) target_profile_ = unsigned(profile);
        }
        break;
    }
    case orvex_prop_region:
        take_region(static_cast<rect_of_interest*>(p->value));
        break;
    case orvex_prop_thread_pool: {
        auto* pool = static_cast<ORVEXThreadPool*>(p->value);
        if (pool) {
            // The codecs get the pool only when it is non-null; launch refuses a null pool anyway.
            source_decoder_.set_thread_pool(pool, &codec_semaphore_);
            target_decoder_.set_thread_pool(pool, &codec_semaphore_);
            encoder_.set_thread_pool(pool, &codec_semaphore_);
        }
        job_.launch(pool, &F2FProcessor::loop, this);
        break;
    }
    default:
        break;
    }
    return 0;
}

void F2FProcessor::loop(void* self) {
    auto* p = static_cast<F2FProcessor*>(self);
    if (p->job_.wait_for_start()) p->run();
    // The flush carries the job's outcome rather than a fixed 1.
    if (p->writer_) p->writer_->flush(p->completion());
}

int F2FProcessor::completion() const {
    // A failed write outranks whatever the tally would report.
    return write_failed_ ? int(orvex_error_code::write_failed) : tally_.completion();
}

unsigned int F2FProcessor::adjust_in_out() {
    const int32_t source_count = int32_t(source_.out - source_.in + 1);
    const int32_t target_count = int32_t(target_.out - target_.in + 1);
    // An out point before its in point asks for nothing; an unsigned end
    // computed from a negative count would reach every frame of the file.
    const int32_t count = std::max<int32_t>(0, std::min(source_count, target_count));
    // Source in 10 to 19 (10 frames) and target 0 to 4 (5 frames) give count 5, source out 15 and
    // target out 5, both exclusive.
    source_.out = source_.in + uint32_t(count);
    target_.out = target_.in + uint32_t(count);
    return uint32_t(count);
}

bool F2FProcessor::make_global_reencode_decision() {
    // The first frames of the files are read, whatever the in points, to judge the whole run.
    source_reader_->seek(0, 0);
    target_reader_->seek(0, 0);
    auto s0 = source_reader_->read(source_.track.track);
    auto t0 = target_reader_->read(target_.track.track);
    int source_chroma = 0, source_interlace = 0;
    if (!s0 || !t0 || !read_frame_info(s0->data(0), s0->size(0), &source_chroma, &source_interlace, nullptr) ||
        !read_frame_info(t0->data(0), t0->size(0), &target_chroma_, &target_interlace_, nullptr))
        return false;
    // Any difference in chroma format or interlacing forces a re-encode of every frame.
    reencode_ = source_chroma != target_chroma_ || source_interlace != target_interlace_;
    // The coded size of the first frames, not the container's record: an
    // MXF descriptor may state a padded height.
    source_frame_width_ = be16(s0->data(0) + 16);
    source_frame_height_ = be16(s0->data(0) + 18);
    target_frame_width_ = be16(t0->data(0) + 16);
    target_frame_height_ = be16(t0->data(0) + 18);
    if (!source_frame_width_ || !source_frame_height_ || !target_frame_width_ || !target_frame_height_) return false;
    // The target's colour bytes at offset 22 are later written into every re-encoded frame.
    std::memcpy(colour_, t0->data(0) + 22, sizeof colour_);

    // Interlaced pictures are decoded in whole macroblocks of each field,
    // 32 frame rows.
    const unsigned int padded_width = (target_frame_width_ + 15) & ~15u;
    const unsigned int padded_height = (target_frame_height_ + 31) & ~31u;
    picture_ = create_planar_sample(5, padded_width, padded_height, 0, 0, 0);
    if (!picture_) return false;
    // The visible size is the coded one; the padded rows stay in the buffer.
    picture_->set_width(target_frame_width_);
    picture_->set_heigth(target_frame_height_);
    return true;
}

const char* F2FProcessor::adjust_rects() {
    rect_of_interest& s = source_.rect;
    rect_of_interest& t = target_.rect;
    // A side with no rectangle takes its whole frame.
    if (!source_.rect_set) s = rect_of_interest{0, 0, 0, 0, source_frame_width_, source_frame_height_, 1};
    if (!target_.rect_set) t = rect_of_interest{0, 0, 0, 0, target_frame_width_, target_frame_height_, 0};
    if (!clip_region(s, source_frame_width_, source_frame_height_, &s))
        return "Source rectangle lies outside the picture";
    if (!clip_region(t, target_frame_width_, target_frame_height_, &t))
        return "Target rectangle lies outside the picture";
    // Both rectangles shrink to the smaller size: a source 800 wide and a target 600 wide copy 600
    // columns.
    s.width = t.width = std::min(s.width, t.width);
    s.height = t.height = std::min(s.height, t.height);
    return nullptr;
}

void F2FProcessor::run() {
    const unsigned int count = adjust_in_out();
    if (writer_ && count) {
        orvex_frame_range_value range{target_.in, target_.in + count};
        orvex_property p{orvex_prop_frame_range, &range};
        writer_->set_property(&p);
    }
    // With no frames or no writer, nothing is refused or counted; the flush reports 1.
    if (!count || !writer_) {
        if (writer_) writer_->flush(1);
        job_.end();
        return;
    }
    const char* refusal = nullptr;
    if (!source_reader_ || !target_reader_)
        refusal = "no reader for one of the files";
    else if (!make_global_reencode_decision())
        refusal = "the first frame of one of the files cannot be read as ProRes";
    else
        refusal = adjust_rects();
    if (!refusal) {
        // Whole means equal frame sizes, both rectangles at the origin, and the target's covering
        // its frame.
        const bool whole = source_frame_width_ == target_frame_width_ &&
                           source_frame_height_ == target_frame_height_ && source_.rect.x == 0 &&
                           source_.rect.y == 0 && target_.rect.x == 0 && target_.rect.y == 0 &&
                           target_.rect.width == target_frame_width_ && target_.rect.height == target_frame_height_;
        // Anything less than whole takes the partial road for every frame.
        if (!whole) partial_ = reencode_ = true;
        // The encoder is set up once here only for full re-encodes; the partial road re-encodes
        // through the target decoder instead.
        if (!partial_ &&
            !encoder_.init(int(target_frame_width_), int(target_frame_height_), target_chroma_ < 3 ? 4 : 5,
                           int(target_profile_), target_interlace_))
            refusal = "the target's frame size cannot be encoded";
    }
    // A refusal counts every frame in the range as refused and flushes with the tally's
    // completion.
    if (refusal) {
        log_refusal(refusal);
        tally_.refuse(count, refusal);
        writer_->flush(completion());
        job_.end();
        return;
    }

    source_reader_->seek(source_.in, 0);
    // A write failure ends the loop before the next read.
    for (unsigned int f = source_.in; f < source_.out && !write_failed_; ++f) {
        if (job_.aborted()) break;
        auto s = source_reader_->read(source_.track.track);
        if (!s) {
            if (f < source_.track_frames)
                unreadable(source_, f);
            else if (source_.track_frames)
                ended_at(source_);
            break;
        }
        const unsigned int t = f - source_.in + target_.in;
        Road road;
        // try_without_reencode can still fall back to a full re-encode for a frame too large for
        // its slot.
        if (!reencode_)
            road = try_without_reencode(s, t);
        else if (partial_)
            road = do_partial_reencode(s, t);
        else
            road = do_with_reencode(s, t);
        if (road == Road::stop) {
            // Running out of target frames is recorded only when the target's frame count is known
            // and reached.
            if (target_.track_frames && t >= target_.track_frames) ended_at(target_);
            break;
        }
        // Failed frames are counted as expected, with their failure already recorded by fail.
        tally_.expect();
        if (road == Road::written) tally_.wrote();
    }
    writer_->flush(completion());
    job_.end();
}

void F2FProcessor::log_refusal(const char* reason) {
    if (!logger_) return;
    logger_->write("file to file: nothing copied: ", orvex_log_error, 0);
    logger_->write(reason, 1);
}

unsigned int F2FProcessor::slot_of(unsigned int t) {
    orvex_slot_size_value slot{t, 0, 0};
    orvex_property p{orvex_prop_slot_size, &slot};
    writer_->get_property(&p);
    // A slot is its stored size plus its zero bytes, capped at 32 bits; 0 means there is no such
    // target frame.
    const uint64_t total = uint64_t(slot.size) + slot.zero;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(total);
}

F2FProcessor::Road F2FProcessor::fail(unsigned int t, const char* reason) {
    // The target frame keeps its old contents; the tally and the log name it.
    tally_.failed(t, reason);
    if (logger_) {
        logger_->write("file to file: target frame ", orvex_log_error, 0);
        logger_->write((long long)t, 0);
        logger_->write(" left as stored: ", 0);
        logger_->write(reason, 1);
    }
    return Road::failed;
}

F2FProcessor::Road F2FProcessor::store(const std::shared_ptr<orvex_sample>& frame) {
    const int code = writer_->process(frame);
    // Any code but 0 is a failure; only write_failed also ends the run.
    if (code == 0) return Road::written;
    // A failed write ends the run: the file's state past it is unknown.
    if (code == orvex_error_code::write_failed) write_failed_ = true;
    return fail(frame->frame(), code == orvex_error_code::write_failed ? "the write failed" : "the writer refused it");
}

F2FProcessor::Road F2FProcessor::try_without_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t) {
    const unsigned int slot = slot_of(t);
    if (!slot) return Road::stop;  // past the target's last frame
    // A 520000-byte frame for a 500000-byte slot goes to re-encoding instead of failing.
    if (s->size(0) > slot) return do_with_reencode(s, t);
    s->set_frame(t);
    return store(s);
}

F2FProcessor::Road F2FProcessor::do_with_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t) {
    // The size is capped at INT32_MAX for the decoder; only a result of 1 counts as decoded.
    if (source_decoder_.decode(s->data(0), int(std::min<unsigned>(s->size(0), INT32_MAX))) != 1)
        return fail(t, "the source frame cannot be decoded");
    Planes planes(*picture_);
    // The source is decoded into picture_, whose size matches the source frame because this road
    // is taken only when the frames are whole.
    if (target_chroma_ > 2)
        source_decoder_.read444(planes.data, planes.pitch, 3);
    else
        source_decoder_.read422(planes.data, planes.pitch, 3);

    const unsigned int slot = slot_of(t);
    if (!slot) return Road::stop;
    const int64_t total = slot;
    // The frame start alone fills a slot this small; "total - 156" would wrap.
    if (total <= kFrameStart + 8) return fail(t, "its slot is too small for any frame");
    const uint64_t sizes = RateControl::frame_size(int(target_profile_), int(picture_->width()),
                                                   int(picture_->height()), 0, target_chroma_ > 2 ? 1 : 0);
    // frame_size packs two sizes: the maximum in the high 32 bits and the target in the low.
    const int64_t maximum = int64_t(sizes >> 32);
    const int64_t target = int64_t(sizes & 0xFFFFFFFFu);
    const int room = int(std::min<int64_t>(total - kFrameStart, INT32_MAX));
    // A slot below the profile's maximum makes the room both target and maximum; otherwise the
    // profile's sizes, less the frame start, are used.
    if (total < maximum)
        encoder_.set_target_size(room, room);
    else
        encoder_.set_target_size(int(target - kFrameStart), int(maximum - kFrameStart));
    int32_t size = encoder_.encode(planes.data, planes.pitch, 3, true);
    int retry = room;
    // Until it fits, or the encoder answers -1: even the coarsest scale
    // leaves a picture above the slot, or the target fell below the
    // headers alone.
    while (size > total && retry > 0) {
        // At least 1% (and a byte) lower, and lower by the overshoot
        // itself: the rate loop overshoots its target by a similar share
        // each time, so one or two passes land near the slot.
        const int64_t scaled = int64_t(retry) * total / size;
        retry = int(std::min<int64_t>(retry - std::max(1, retry / 100), scaled));
        encoder_.set_target_size(retry, room);
        // Later passes reuse the picture already given to the encoder and change only the target
        // size.
        size = encoder_.encode(nullptr, planes.pitch, 3, false);
    }
    // Size -1, or a picture still above the slot once retry reaches 0, fails the frame.
    if (size < 0 || size > total) return fail(t, "the re-encoded frame does not fit its slot");

    // A new sample of exactly the coded size, with the source's type, labelled as target frame t.
    auto frame = create_basic_sample(nullptr, unsigned(size), s->type(), t);
    if (!frame) return fail(t, "out of memory");
    if (encoder_.read(frame->data(0)) != unsigned(size)) return fail(t, "the encoder wrote no frame");
    std::memcpy(frame->data(0) + 22, colour_, sizeof colour_);
    return store(frame);
}

F2FProcessor::Road F2FProcessor::do_partial_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t) {
    const rect_of_interest& sr = source_.rect;
    const rect_of_interest& tr = target_.rect;
    // Each frame must hold the whole rectangle the first frames gave.
    rect_of_interest decoded;
    // decode_region decodes the part of the frame covering the rectangle and reports its extent in
    // decoded.
    if (decode_region(source_decoder_, *s, sr, &decoded) != RegionDecode::decoded)
        return fail(t, "the source frame cannot be decoded");
    // A smaller region than the rectangle the first frames gave fails the frame.
    if (decoded.width != sr.width || decoded.height != sr.height)
        return fail(t, "the source frame is smaller than the first");
    const int x1 = source_decoder_.x(), y1 = source_decoder_.y();
    const int sw = source_decoder_.w(), sh = source_decoder_.h();
    // Made once; made again only if the decoded rectangle changes size.
    if (!source_picture_ || int(source_picture_->width()) != sw || int(source_picture_->height()) != sh) {
        source_picture_ = create_planar_sample(5, unsigned(sw), unsigned(sh), s->frame(), s->flags(), s->duration());
        if (!source_picture_) return fail(t, "out of memory");
    }
    Planes source(*source_picture_);
    // The source is read in the target's chroma layout, so the planes can be pasted directly.
    if (target_chroma_ < 3)
        source_decoder_.read_rect422(source.data, source.pitch, 3, x1, y1);
    else
        source_decoder_.read_rect444(source.data, source.pitch, 3, x1, y1);

    // A target frame that cannot be sought ends the run.
    if (target_reader_->seek(t, 0) != 0) return Road::stop;
    auto target = target_reader_->read(target_.track.track);
    if (!target) {
        // A missing frame is recorded as unreadable only below the target's count; the run stops
        // either way.
        if (t < target_.track_frames) unreadable(target_, t);
        return Road::stop;
    }
    if (decode_region(target_decoder_, *target, tr, &decoded) != RegionDecode::decoded)
        return fail(t, "the target frame cannot be decoded");
    // The target frame must yield the full rectangle and the chroma layout of the first frame.
    if (decoded.width != tr.width || decoded.height != tr.height ||
        target_decoder_.is_444() != (target_chroma_ == 3))
        return fail(t, "the target frame is coded unlike the first");
    const int x2 = target_decoder_.x(), y2 = target_decoder_.y();
    const int tw = target_decoder_.w(), th = target_decoder_.h();
    // Format 6 holds chroma at half the columns, which the paste below relies on.
    const int format = target_decoder_.is_444() ? 5 : 6;
    if (!rect_picture_ || int(rect_picture_->width()) != tw || int(rect_picture_->height()) != th ||
        rect_picture_->color_space() != format) {
        rect_picture_ = create_planar_sample(format, unsigned(tw), unsigned(th), t, 0, 0);
        if (!rect_picture_) return fail(t, "out of memory");
    }
    Planes work(*rect_picture_);
    target_decoder_.read_rect(work.data, work.pitch, 3, x2, y2);

    // The source rectangle over the target rectangle, row by row; chroma
    // at half the columns when the target is 4:2:2.
    for (int plane = 0; plane < 3; ++plane) {
        const bool half = plane > 0 && format == 6;
        const int width = half ? int(tr.width) / 2 : int(tr.width);
        // Columns are counted from the decoded region's origin and halved for 4:2:2 chroma: tr.x
        // 64 and x2 32 give luma column 32 and chroma column 16.
        const int to_col = half ? (int(tr.x) - x2) / 2 : int(tr.x) - x2;
        const int from_col = half ? (int(sr.x) - x1) / 2 : int(sr.x) - x1;
        for (unsigned int r = 0; r < tr.height; ++r) {
            // Rows are counted from the decoded region's top, y2 for the target and y1 for the
            // source.
            auto* to = static_cast<uint8_t*>(work.data[plane]) + size_t(int(r) + int(tr.y) - y2) * work.pitch[plane];
            auto* from =
                static_cast<uint8_t*>(source.data[plane]) + size_t(int(r) + int(sr.y) - y1) * source.pitch[plane];
            // Two bytes per sample, so column offsets and widths are doubled into bytes.
            std::memcpy(to + 2 * to_col, from + 2 * from_col, size_t(width) * 2);
        }
    }

    // The merged slices are decoded with the target frame's own matrices,
    // so they are coded in the profile whose matrices those are.
    const int code = reencode_into_slot(encoder_, target_decoder_, int(target_profile_), *rect_picture_, *target);
    if (code != 0) return fail(t, reencode_failure(code));
    // The target's own sample, after reencode_into_slot, is stored back at frame t.
    target->set_frame(t);
    return store(target);
}
