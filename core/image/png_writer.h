// Writes a rectangle of each 12-bit Y'CbCr picture it receives as a 16-bit
// RGB PNG named BASE__frame_N.png (video range in, full-range RGB out) and
// passes the picture on.
#pragma once

#include "runtime/chained_filter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PNGWriter final : public ChainedFilter {
public:
    PNGWriter(const char* base_path, orvex_media_info* info);
    ~PNGWriter() override = default;
    PNGWriter(const PNGWriter&) = delete;
    PNGWriter& operator=(const PNGWriter&) = delete;

    const char* name() override { return "orvex png writer"; }
    int set_property(const orvex_property* property) override;

    // The file a picture of this frame goes to.
    std::string file_name(unsigned int frame) const;
    unsigned int matrix() const { return matrix_; }

    // The two halves of process(), for making several pictures' PNGs at
    // once: encode() may run on any number of threads together (it reads
    // only the picture and the writer's fixed settings); put() runs on one
    // thread at a time, in the order the files are to appear. `region` is
    // the rectangle process() would have been handed (null: the whole
    // picture, `area` is then not needed). Results as process().
    [[nodiscard]] int encode(orvex_sample& s, const rect_of_interest* region, std::vector<unsigned char>& png) const;
    int put(const std::shared_ptr<orvex_sample>& s, const std::vector<unsigned char>& png);
    // Why the last file could not be written ("PATH: cause"); empty after
    // one that was. Read on the thread that wrote.
    const std::string& failure() const { return failure_; }

private:
    // 0 once the file is complete (process() then answers the next filter's
    // result). A picture that cannot be written is not passed on: 5 empty
    // sample or empty rectangle, 14 not a 12-bit Y'CbCr picture, 8 the file
    // cannot be created, 12 libpng or the file system failed (no file is left).
    int work(orvex_sample& s) override { return write(s); }
    [[nodiscard]] int write(orvex_sample& s);
    [[nodiscard]] int store(unsigned int frame, const std::vector<unsigned char>& png);

    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t w_ = 0;
    int32_t h_ = 0;
    bool has_rect_ = false;
    uint32_t area_[2] = {0, 0};
    std::string base_;
    unsigned int matrix_ = 1;
    std::string failure_;
};
