/*
 * RegionEditor runs one job that walks the frames from the in point up to the out point and, for
 * each frame a region covers, decodes only the slices that meet that region into a planar picture
 * for the subclass's work(). Properties supply the reader, writer, logger, video record, regions
 * and thread pool. Setting the thread pool launches the loop, which then waits for start(). Every
 * frame with a region is counted in the tally as expected, and then as written or failed with a
 * cause. When the walk ends, frames it never reached are failed, and the writer is flushed with
 * the tally's completion code.
 */
#include "pipeline/region_editor.h"

#include "runtime/media_tracks.h"
#include "runtime/sample.h"

#include <cstring>

// One semaphore, sized to the usable threads, is later handed to both the decoder and the encoder,
// so their work shares a single limit.
RegionEditor::RegionEditor() : codec_semaphore_(orvex_usable_threads()) {}

// Joins the loop before the members it uses are destroyed.
RegionEditor::~RegionEditor() { job_.stop_and_join(); }

int RegionEditor::set_in_point(unsigned int frame, int) {
    in_ = frame;
    return 0;
}

// out_ is exclusive: run() stops before frame out_. A value of 0 is replaced by the frame count
// when the video info arrives.
int RegionEditor::set_out_point(unsigned int frame, int) {
    out_ = frame;
    return 0;
}

// Returns 0 for any non-null property; only the frame tally is filled in.
int RegionEditor::get_property(orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    tally_.answer(p);
    return 0;
}

int RegionEditor::set_property(const orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    switch (p->id) {
    case orvex_prop_region:
        // Regions are kept in the order given, so the first region given wins on frames that
        // several regions cover.
        if (p->value) regions_.add(*static_cast<const rect_of_interest*>(p->value));
        break;
    case orvex_prop_logger:
        if (p->value) logger_ = *static_cast<orvex_logger* const*>(p->value);
        break;
    case orvex_prop_reader: {
        auto* v = static_cast<orvex_reader_value*>(p->value);
        if (v && (v->role & 0x80)) reader_ = v->reader;
        break;
    }
    case orvex_prop_writer:
        if (p->value) writer_ = static_cast<orvex_filter_value*>(p->value)->filter;
        break;
    case orvex_prop_info: {
        auto* v = static_cast<orvex_info_value*>(p->value);
        if (!v || !v->info) break;
        const VideoTrack video = find_video_track(v->info);
        if (!video) break;
        track_ = video.record;
        // Kept so that frames that cannot be read carry the file's own reason in their cause.
        unreadable_ = get_file_state(v->info).why;
        if (!video.video) break;
        frame_count_ = video.video->frame_count;
        // An unset out point becomes the frame count, so with 250 frames the range runs up to
        // frame 249.
        if (out_ == 0) out_ = video.video->frame_count;
        const int profile = prores_profile(video.video->fourcc);
        // A FourCC that is not ProRes leaves profile_ as it was; refusal() rejects such files when
        // the job runs.
        if (profile >= 0) profile_ = profile;
        matrix_ = video.video->color_matrix;
        break;
    }
    case orvex_prop_thread_pool: {
        auto* pool = static_cast<ORVEXThreadPool*>(p->value);
        if (!pool) break;
        pool_ = pool;
        decoder_.set_thread_pool(pool, &codec_semaphore_);
        encoder_.set_thread_pool(pool, &codec_semaphore_);
        // The loop starts on the pool here but does no work until start() releases
        // wait_for_start().
        job_.launch(pool, &RegionEditor::loop, this);
        break;
    }
    default:
        configure(*p);
        break;
    }
    return 0;
}

void RegionEditor::loop(void* self) {
    auto* e = static_cast<RegionEditor*>(self);
    // When the wait ends without a start, the writer is flushed with 1 only for subclasses that
    // ask for it.
    if (e->job_.wait_for_start()) {
        e->run();
    } else if (e->flushes_unstarted() && e->writer_) {
        e->writer_->flush(1);
    }
}

void RegionEditor::run() {
    uint32_t next = in_;  // the first frame of the range not reached
    // Starts as true so that a missing reader or writer, or a failed prepare(), fails every frame
    // with a region in the range as not reached.
    bool cut_short = true;
    const char* refused = nullptr;
    if (reader_ && writer_) {
        // The first frame of the range tells whether the job can run at
        // all, before anything is touched.
        reader_->seek(in_, 0);
        // Only a frame that was read is checked. When the first read fails, the walk below deals
        // with it.
        if (auto first = reader_->read(track_.track)) refused = refusal(*first);
        if (refused) {
            tally_.refuse(uint32_t(std::min<uint64_t>(regions_.count(in_, out_), UINT32_MAX)), refused);
            if (logger_) {
                logger_->write("frame editor: nothing changed: ", orvex_log_error, 0);
                logger_->write(refused, 1);
            }
            // refuse() has already counted these frames as expected, so not_reached() must not
            // count them again.
            cut_short = false;
        }
    }
    if (!refused && reader_ && writer_ && prepare()) {
        cut_short = false;
        // Seeks again because the check above consumed the first frame.
        reader_->seek(in_, 0);
        // f only bounds the number of reads. Frame numbers come from the samples themselves.
        for (uint32_t f = in_; f < out_; ++f) {
            if (job_.aborted()) break;
            auto stored = reader_->read(track_.track);
            if (!stored) {
                // A frame of the file that cannot be read fails alone: the
                // frames after it may still be read.
                if (next < frame_count_) {
                    // With in_ at 10 and frame 12 unreadable, next is 12: frame 12 fails alone,
                    // and reading resumes at 13.
                    unreadable(next++);
                    reader_->seek(next, 0);
                    continue;
                }
                cut_short = true;
                break;
            }
            const uint32_t number = stored->frame();
            // A frame at or past the out point ends the walk. Frames with regions between next and
            // out_ then fail as not reached.
            if (number >= out_) {
                cut_short = true;
                break;
            }
            // Frames before the in point are skipped without moving next.
            if (number < in_) continue;
            next = number + 1;
            if (const rect_of_interest* region = regions_.find(number)) frame(stored, *region);
        }
    }
    // finish() runs before not_reached() and the flush, so frames still pending get counted first.
    finish();
    // Frames with a region that the run never reached were not written.
    if (cut_short && next < out_) not_reached(next);
    if (writer_) writer_->flush(tally_.completion());
    job_.end();
}

const char* RegionEditor::refusal(orvex_sample& first) {
    const unsigned char* f = first.data(0);
    const unsigned int size = first.size(0);
    // Needs at least 28 bytes with the ProRes frame identifier at byte 4. A nonzero low four bits
    // in byte 25 is refused as alpha.
    if (!f || size < 28 || std::memcmp(f + 4, "icpf", 4) != 0) return "unsupported codec";
    if (f[25] & 15) return "ProRes 4444 with alpha is not supported";
    return nullptr;
}

bool RegionEditor::reencode_and_write(orvex_sample& picture, const std::shared_ptr<orvex_sample>& stored) {
    // When the re-encode fails, the stored frame is left untouched and nothing is written.
    if (const int code = reencode_into_slot(encoder_, decoder_, profile_, picture, *stored)) {
        cause_ = reencode_failure(code);
        return false;
    }
    if (writer_->process(stored) == 0) return true;
    cause_ = "the write failed";
    return false;
}

void RegionEditor::left_as_stored(uint32_t frame, const std::string& cause) {
    // The tally keeps only the first cause, while every failure gets its own log line.
    tally_.failed(frame, cause);
    if (!logger_) return;
    logger_->write("frame editor: frame ", orvex_log_error, 0);
    logger_->write((long long)frame, 0);
    logger_->write(failed_words(), 0);
    logger_->write(cause.c_str(), 1);
}

void RegionEditor::unreadable(uint32_t frame) {
    if (!regions_.find(frame)) return;
    // Only frames with a region count. settle() lets earlier pending frames report before this
    // one.
    settle();
    tally_.expect();
    left_as_stored(frame, unreadable_.empty() ? "cannot be read" : "cannot be read: " + unreadable_);
}

void RegionEditor::not_reached(uint32_t next) {
    const auto spans = regions_.spans(next, out_);
    if (spans.empty()) return;
    tally_.expect(uint32_t(std::min<uint64_t>(regions_.count(next, out_), UINT32_MAX)));
    // With a frame count of 100 and next at 100, the cause reads "past the last frame (99)".
    const std::string cause = frame_count_ && next >= frame_count_
                                  ? "past the last frame (" + std::to_string(frame_count_ - 1) + ")"
                                  : std::string("cannot be read");
    // Only the first failed frame is passed to the tally. The failed count itself is expected
    // minus written.
    tally_.failed(uint32_t(spans.front().first), cause);
    if (!logger_) return;
    // A run may reach far past the end: one line per run of frames.
    for (const auto& [first, end] : spans) {
        // Spans [100,103) and [105,106) log as "frames 100 to 102" and "frame 105".
        logger_->write(end - first == 1 ? "frame editor: frame " : "frame editor: frames ", orvex_log_error, 0);
        logger_->write((long long)first, 0);
        if (end - first > 1) {
            logger_->write(" to ", 0);
            logger_->write((long long)(end - 1), 0);
        }
        logger_->write(failed_words(), 0);
        logger_->write(cause.c_str(), 1);
    }
}

void RegionEditor::frame(const std::shared_ptr<orvex_sample>& stored, const rect_of_interest& region) {
    rect_of_interest clipped;
    const RegionDecode decoded = decode_region(decoder_, *stored, shape(region), &clipped);
    // A region outside the picture asks for nothing.
    if (decoded == RegionDecode::outside) return;
    tally_.expect();
    if (decoded != RegionDecode::decoded) {
        // Rechecks the header so that another codec or alpha is reported rather than a generic
        // decode failure.
        const char* why = refusal(*stored);
        left_as_stored(stored->frame(), why ? why : "the frame cannot be decoded");
        return;
    }
    // The picture has the decoder's rectangle size, which covers whole slices, and its layout
    // follows is_444().
    auto picture = create_planar_sample(decoder_.is_444() ? 5 : 6, unsigned(decoder_.w()), unsigned(decoder_.h()),
                                        stored->frame(), stored->flags(), stored->duration());
    if (!picture) {
        left_as_stored(stored->frame(), "out of memory");
        return;
    }
    picture->set_timecode(stored->timecode());
    void* planes[3];
    int pitches[3];
    for (unsigned int p = 0; p < 3; ++p) {
        planes[p] = picture->data(p);
        pitches[p] = picture->pitch(p);
    }
    decoder_.read_rect(planes, pitches, 3, decoder_.x(), decoder_.y());
    // Shifts the clipped region into the picture's coordinates: with clipped.x at 100 and the
    // decoder's x at 64, the relative x is 36.
    rect_of_interest relative{0, 0, clipped.x - uint32_t(decoder_.x()), clipped.y - uint32_t(decoder_.y()),
                              clipped.width, clipped.height, 0};
    // This default stands whenever work() fails without naming a cause. pending_ is reset so a
    // flag from the previous frame does not carry over.
    cause_ = "the frame could not be written";
    pending_ = false;
    // When work() fails and sets pending_, the subclass later settles the frame through
    // count_written() or count_failed().
    if (work(stored, picture, relative))
        tally_.wrote();
    else if (!pending_)
        left_as_stored(stored->frame(), cause_);
}
