// What both file-to-file processors keep of their two files and how they
// take it in: the run, video track, picture size and rectangle of each
// side (selector 1 the source, 0 the target), and the job's lifecycle.
#pragma once

#include "editor_job.h"
#include "reencode.h"
#include "runtime/orvex.h"

#include <string>

class F2FSides : public orvex_linear_editor {
public:
    const char* name() override { return "File to file processor"; }
    int start() override { return job_.start(); }
    int abort() override { return job_.abort(); }
    int set_in_point(unsigned int frame, int selector) override;
    int set_out_point(unsigned int frame, int selector) override;
    // 29 (after the run): the frames that were to be written and the
    // frames written, and the first cause.
    int get_property(orvex_property* p) override;

protected:
    struct Side {
        unsigned int in = 0;
        unsigned int out = 0;
        orvex_track_info track;
        unsigned int width = 0;
        unsigned int height = 0;
        rect_of_interest rect{};
        bool rect_set = false;
        // The video's frame count; what is wrong with the file when frames
        // of it cannot be read.
        unsigned int track_frames = 0;
        std::string unreadable;
    };

    // Takes the video track of a media information for its side; an out
    // point not yet set becomes its frame count. The video's details, null
    // when it has none (or there is no video track).
    const orvex_video_info* take_info(const orvex_info_value* value);
    // Takes a rectangle for the side it names.
    void take_region(const rect_of_interest* region);
    // The run ends before its last frame because a frame of `side` (the
    // source or the target) cannot be read: logged, and the job's cause
    // when no frame failed before.
    void unreadable(const Side& side, unsigned int frame);
    // The run reached past the last frame of `side`.
    void ended_at(const Side& side);
    // The same for another cause.
    void stopped(const std::string& cause);

    Side source_;
    Side target_;
    EditorJob job_;
    FrameTally tally_;
    orvex_logger* logger_ = nullptr;
};
