/*
 * Copies stored frames from one file into another's frames without decoding, as a job on the
 * core's pool. set_property collects the logger, the writer, the source reader, each side's info
 * and rectangle; the pool property launches the loop. The loop waits for start or abort, then run
 * trims both in/out ranges to one length, tells the writer that range and hands it each source
 * sample relabelled with its target frame number. If either rectangle is not the whole picture,
 * every frame is refused and nothing is written. The destructor sets abort and waits for the loop
 * to return.
 */
#include "basic_f2f_processor.h"

#include <string>

// Abort is set before the join, so a loop still waiting for start sees it within its wait's
// time-out and returns without running.
BasicF2FProcessor::~BasicF2FProcessor() { job_.stop_and_join(); }

int BasicF2FProcessor::set_property(const orvex_property* p) {
    // A null property is rejected; every other id, known or not, answers 0.
    if (!p) return orvex_error_code::bad_argument;
    switch (p->id) {
    case orvex_prop_logger:
        // The value points at a logger pointer, not at a logger; a null value keeps the logger
        // already held.
        if (p->value) logger_ = *static_cast<orvex_logger* const*>(p->value);
        break;
    case orvex_prop_writer:
        if (p->value) writer_ = static_cast<orvex_filter_value*>(p->value)->filter;
        break;
    case orvex_prop_reader: {
        auto* v = static_cast<orvex_reader_value*>(p->value);
        // The source reader comes as 129; the target's (128) is not used.
        if (v && (v->role & 0x80) && v->role != 128) reader_ = v->reader;
        break;
    }
    case orvex_prop_info:
        take_info(static_cast<orvex_info_value*>(p->value));
        break;
    case orvex_prop_region:
        take_region(static_cast<rect_of_interest*>(p->value));
        break;
    case orvex_prop_thread_pool:
        // The loop is launched as soon as the pool arrives and reads the other properties only
        // once started, so they may still follow; a second pool property is ignored, since launch
        // refuses once launched.
        job_.launch(static_cast<ORVEXThreadPool*>(p->value), &BasicF2FProcessor::loop, this);
        break;
    default:
        break;
    }
    return 0;
}

void BasicF2FProcessor::loop(void* self) {
    auto* p = static_cast<BasicF2FProcessor*>(self);
    // An abort before start skips run, but the writer is still flushed with 1.
    if (p->job_.wait_for_start()) p->run();
    if (p->writer_) p->writer_->flush(1);
}

bool BasicF2FProcessor::whole(const Side& side) {
    // A side without a rectangle counts as whole.
    if (!side.rect_set) return true;
    rect_of_interest clipped;
    // A zero width or height counts as not whole. For a 1920x1080 side, a rectangle at 0,0 of
    // 1920x1080 clips to itself and passes; one starting at x 8 fails on x.
    return side.width && side.height && clip_region(side.rect, side.width, side.height, &clipped) &&
           clipped.x == 0 && clipped.y == 0 && clipped.width == side.width && clipped.height == side.height;
}

void BasicF2FProcessor::run() {
    // In and out points are inclusive: in 10 and out 19 give 10 frames.
    int32_t source_count = int32_t(source_.out - source_.in + 1);
    int32_t target_count = int32_t(target_.out - target_.in + 1);
    // The shorter range sets the length of both.
    int32_t count = source_count < target_count ? source_count : target_count;
    // From here out is exclusive: in 10 with count 10 gives out 20, which the copy loop stops
    // before.
    source_.out = source_.in + uint32_t(count);
    target_.out = target_.in + uint32_t(count);
    if (writer_ && count > 0) {
        // The writer learns the target range before any frame reaches it.
        orvex_frame_range_value range{target_.in, target_.in + uint32_t(count)};
        orvex_property p{orvex_prop_frame_range, &range};
        writer_->set_property(&p);
    }
    if (reader_ && writer_ && count > 0 && (!whole(source_) || !whole(target_))) {
        // Frames are copied as they are stored: a part of a picture cannot
        // be, and the whole frame must not be written in its place.
        const std::string refusal = "VC-3 frames are copied whole: the rectangles must be the whole " +
                                    std::to_string(target_.width) + "x" + std::to_string(target_.height) +
                                    " picture";
        // The whole trimmed count is recorded as refused, with the message naming the target's
        // picture size.
        tally_.refuse(uint32_t(count), refusal);
        if (logger_) {
            logger_->write("file to file: nothing copied: ", orvex_log_error, 0);
            logger_->write(refusal.c_str(), 1);
        }
    } else if (reader_ && writer_ && count > 0) {
        // Reading starts at the source in point; the reader then advances one sample per read.
        reader_->seek(source_.in, 0);
        for (unsigned int f = source_.in; f < source_.out; ++f) {
            if (job_.aborted()) break;
            auto sample = reader_->read(source_.track.track);
            if (!sample) {
                // A missing sample below the track's frame count is an unreadable frame; at or
                // past it, with a known count, the source has ended; with a count of 0 nothing is
                // recorded.
                if (f < source_.track_frames)
                    unreadable(source_, f);
                else if (source_.track_frames)
                    ended_at(source_);
                break;
            }
            // The target frame keeps the same distance from its in point: source in 100, target in
            // 500, frame 103 is written as 503.
            const unsigned int t = target_.in + (f - source_.in);
            sample->set_frame(t);
            // A refused frame (a failed write, too large for its slot) ends
            // the run: the frames copied stay the first ones, as the job
            // counts them, and nothing is written past a failed write.
            if (const int code = writer_->process(sample); code != orvex_error_code::ok) {
                // frame_out_of_range ends the run silently when the target's frame count is 0.
                if (code == orvex_error_code::frame_too_large)
                    stopped("target frame " + std::to_string(t) + ": the source frame does not fit its slot");
                else if (code == orvex_error_code::frame_out_of_range && target_.track_frames)
                    ended_at(target_);
                else if (code != orvex_error_code::frame_out_of_range)
                    stopped("target frame " + std::to_string(t) + ": the write failed (result code " +
                            std::to_string(code) + ")");
                break;
            }
        }
    }
    // After this flush, end sets abort, and the loop flushes once more when run returns.
    if (writer_) writer_->flush(1);
    job_.end();
}
