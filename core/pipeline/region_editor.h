// What the single-file frame editors (region blur, PNG export, PNG
// insertion) share: points, regions, the video record, the job loop and the
// walk through the frames, decoding only the slices that meet each frame's
// region into a picture that the editor's own step then works on.
#pragma once

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "editor_job.h"
#include "pipeline/reencode.h"
#include "pipeline/region_list.h"
#include "runtime/orvex.h"
#include "runtime/thread_pool.h"

class RegionEditor : public orvex_linear_editor {
public:
    RegionEditor();
    ~RegionEditor() override;

    int set_property(const orvex_property* p) override;
    // Answers the frame tally (property 29); nothing else.
    int get_property(orvex_property* p) override;

    int start() override { return job_.start(); }
    int abort() override { return job_.abort(); }
    int set_in_point(unsigned int frame, int) override;
    int set_out_point(unsigned int frame, int) override;

protected:
    // Every subclass calls this first in its destructor, so the loop has
    // returned before any of its members go.
    void stop() { job_.stop_and_join(); }

    // Properties the subclass takes beyond the shared ones.
    virtual void configure(const orvex_property&) {}
    // Before the first frame; false ends the job with no frame read.
    virtual bool prepare() { return true; }
    // The region as decoded (the insertion limits it to its image).
    virtual rect_of_interest shape(const rect_of_interest& region) const { return region; }
    // Works on one frame: `picture` holds the decoded rectangle, `relative`
    // the region inside it. True when the frame was written; otherwise
    // cause_ says why.
    virtual bool work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
                      const rect_of_interest& relative) = 0;
    // Whether the writer hears of a loop that ended without running.
    virtual bool flushes_unstarted() const { return false; }
    // After the last frame, before the job's completion is told: an editor
    // that writes frames after work() returned finishes them here.
    virtual void finish() {}
    // Before a frame fails outside work(): the frames before it that are
    // still pending are finished first, so causes come in frame order.
    virtual void settle() {}
    // Re-encodes the edited picture into the stored frame's slot and
    // writes it; false with cause_ set when either step fails.
    bool reencode_and_write(orvex_sample& picture, const std::shared_ptr<orvex_sample>& stored);
    // A frame whose work() answered false was written later after all.
    void count_written() { tally_.wrote(); }
    // A frame whose work() left it pending failed later after all.
    void count_failed(uint32_t frame, const std::string& cause) { left_as_stored(frame, cause); }
    // What the log says of a frame that failed, between its number and
    // its cause.
    virtual const char* failed_words() const { return " left as stored: "; }

    std::shared_ptr<orvex_filter> writer_;
    ORVEXPRDecoder decoder_;
    ORVEXPREcnoder encoder_;
    ORVEXThreadPool* pool_ = nullptr;
    int profile_ = 0;
    unsigned int matrix_ = 1;
    std::string cause_;
    // Set by work() when it answers false for a frame it finishes later.
    bool pending_ = false;

private:
    // Why the frame job cannot run on a file whose frames are like this
    // one (another codec, alpha); null when it can.
    static const char* refusal(orvex_sample& first);
    void left_as_stored(uint32_t frame, const std::string& cause);
    // A frame inside the file that the reader could not hand out.
    void unreadable(uint32_t frame);
    // The frames with a region from `next` to the out point, which the run
    // never reached: each fails with its cause.
    void not_reached(uint32_t next);
    static void loop(void* self);
    void run();
    void frame(const std::shared_ptr<orvex_sample>& stored, const rect_of_interest& region);

    uint32_t in_ = 0;
    uint32_t out_ = 0;
    std::shared_ptr<orvex_reader> reader_;
    orvex_logger* logger_ = nullptr;
    orvex_track_info track_;
    // The video's frame count (0 when unknown), and what is wrong with
    // the file when frames of it cannot be read (empty when nothing is).
    uint32_t frame_count_ = 0;
    std::string unreadable_;
    RegionList regions_;
    FrameTally tally_;
    ORVEXSemaphore codec_semaphore_;
    EditorJob job_;
};
