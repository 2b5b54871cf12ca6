// Copies a range of ProRes frames from one file into another in place:
// byte for byte where the frame fits its target slot and nothing about the
// coding differs, re-encoded whole where the chroma format or field order
// differs, and only the target slices that meet a rectangle where the
// frame sizes differ or a rectangle is asked for.
#pragma once

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "f2f_sides.h"
#include "reencode.h"
#include "runtime/orvex.h"
#include "runtime/thread_pool.h"

#include <memory>

class F2FProcessor final : public F2FSides {
public:
    F2FProcessor();
    ~F2FProcessor() override;

    int set_property(const orvex_property* p) override;

    // What a road did with one frame; stop ends the run (no source frame,
    // no target frame).
    enum class Road { written, failed, stop };

private:
    static void loop(void* self);
    void run();
    // Both rectangles clipped to their pictures, then cut to the smaller
    // width and height; why not, when nothing of either picture is left.
    const char* adjust_rects();
    // The frame count of the run (0 when either range is empty); the out
    // points become exclusive ends.
    unsigned int adjust_in_out();
    // False when the first frames cannot be read or are not ProRes.
    bool make_global_reencode_decision();

    Road try_without_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t);
    Road do_with_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t);
    Road do_partial_reencode(const std::shared_ptr<orvex_sample>& s, unsigned int t);
    // Hands a finished frame to the writer; a write that fails stops the run.
    Road store(const std::shared_ptr<orvex_sample>& frame);
    Road fail(unsigned int t, const char* reason);
    void log_refusal(const char* reason);
    // The final flush's code: 1, frames_failed, or write_failed.
    int completion() const;
    unsigned int slot_of(unsigned int t);

    unsigned int target_profile_ = 0;
    int target_interlace_ = 0;
    int target_chroma_ = 0;
    bool reencode_ = false;
    bool partial_ = false;

    std::shared_ptr<orvex_reader> source_reader_;
    std::shared_ptr<orvex_reader> target_reader_;
    std::shared_ptr<orvex_filter> writer_;

    ORVEXPRDecoder source_decoder_;
    ORVEXPRDecoder target_decoder_;
    ORVEXPREcnoder encoder_;
    ORVEXSemaphore codec_semaphore_;
    std::shared_ptr<orvex_sample> picture_;
    std::shared_ptr<orvex_sample> source_picture_;
    // The partial road's decoded target rectangle, in the target's chroma
    // layout.
    std::shared_ptr<orvex_sample> rect_picture_;
    // The target's colour description (frame bytes 22..24: primaries,
    // transfer, matrix), stamped on every re-encoded whole frame. Bytes
    // 25..27 (alpha, the matrix load flags) describe the encoder's own
    // frame and stay as it writes them.
    unsigned char colour_[3] = {};
    // Frame size as coded in each side's first frame.
    unsigned int source_frame_width_ = 0, source_frame_height_ = 0;
    unsigned int target_frame_width_ = 0, target_frame_height_ = 0;

    bool write_failed_ = false;
};
