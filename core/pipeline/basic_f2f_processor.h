// Copies a range of stored frames from one file into the frames of
// another, byte for byte, without decoding.
#pragma once

#include "editor_job.h"
#include "runtime/orvex.h"

class BasicF2FProcessor final : public orvex_linear_editor {
public:
    BasicF2FProcessor() = default;
    ~BasicF2FProcessor() override;

    const char* name() override { return "File to file processor"; }
    int set_property(const orvex_property* p) override;
    int get_property(orvex_property* p) override { return p ? 0 : orvex_error_code::bad_argument; }

    int start() override { return job_.start(); }
    int abort() override { return job_.abort(); }
    int set_in_point(unsigned int frame, int selector) override;
    int set_out_point(unsigned int frame, int selector) override;

private:
    static void loop(void* self);
    void run();

    struct Side {
        unsigned int in = 0;
        unsigned int out = 0;
        orvex_track_info track;
        unsigned int width = 0;
        unsigned int height = 0;
        rect_of_interest rect{};
    };

    Side source_;
    Side target_;
    std::shared_ptr<orvex_reader> reader_;
    std::shared_ptr<orvex_filter> writer_;
    EditorJob job_;
};
