// What both file-to-file processors keep of their two files and how they
// take it in: the run, video track, picture size and rectangle of each
// side (selector 1 the source, 0 the target), and the job's lifecycle.
#pragma once

#include "editor_job.h"
#include "runtime/orvex.h"

class F2FSides : public orvex_linear_editor {
public:
    const char* name() override { return "File to file processor"; }
    int start() override { return job_.start(); }
    int abort() override { return job_.abort(); }
    int set_in_point(unsigned int frame, int selector) override;
    int set_out_point(unsigned int frame, int selector) override;

protected:
    struct Side {
        unsigned int in = 0;
        unsigned int out = 0;
        orvex_track_info track;
        unsigned int width = 0;
        unsigned int height = 0;
        rect_of_interest rect{};
        bool rect_set = false;
    };

    // Takes the video track of a media information for its side; an out
    // point not yet set becomes its frame count. The video's details, null
    // when it has none (or there is no video track).
    const orvex_video_info* take_info(const orvex_info_value* value);
    // Takes a rectangle for the side it names.
    void take_region(const rect_of_interest* region);

    Side source_;
    Side target_;
    EditorJob job_;
};
