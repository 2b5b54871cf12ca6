// Writes a rectangle of each 12-bit Y'CbCr picture it receives as a 16-bit
// RGB PNG named BASE__frame_N.png (video range in, full-range RGB out) and
// passes the picture on.
#pragma once

#include "runtime/chained_filter.h"

#include <cstdint>
#include <memory>
#include <string>

class PNGWriter final : public ChainedFilter {
public:
    PNGWriter(const char* base_path, orvex_media_info* info);
    ~PNGWriter() override;
    PNGWriter(const PNGWriter&) = delete;
    PNGWriter& operator=(const PNGWriter&) = delete;

    const char* name() override { return "orvex png writer"; }
    int set_property(const orvex_property* property) override;

    // The file a picture of this frame goes to.
    std::string file_name(unsigned int frame) const;
    unsigned int matrix() const { return matrix_; }

private:
    // 0 once the file is complete (process() then answers the next filter's
    // result). A picture that cannot be written is not passed on: 5 empty
    // sample or empty rectangle, 14 not a 12-bit Y'CbCr picture, 8 the file
    // cannot be created, 12 libpng or the file system failed (no file is left).
    int work(orvex_sample& s) override { return write(s); }
    [[nodiscard]] int write(orvex_sample& s);

    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t w_ = 0;
    int32_t h_ = 0;
    bool has_rect_ = false;
    uint32_t area_[2] = {0, 0};
    std::string base_;
    unsigned int matrix_ = 1;
    std::shared_ptr<void> row_;
    size_t row_size_ = 0;
    void* csc_ = nullptr;
    unsigned int csc_width_ = 0;
    int csc_format_ = 0;
};
