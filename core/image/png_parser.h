// Decodes one RGB or RGBA PNG (8 or 16 bits, palette expanded, any
// interlace) into a planar float picture, once, and hands it out on every
// read, with the rectangle of its visible pixels as property 16.
#pragma once

#include "runtime/orvex.h"

#include <cstdint>
#include <memory>
#include <string>

class PNGParser final : public orvex_reader {
public:
    // Throws an orvex_error_code: 8 no path, the file cannot be opened or
    // is not a readable PNG; 13 out of memory; 14 grey image; 5 every
    // pixel fully transparent.
    explicit PNGParser(const char* path);

    const char* name() override { return "PNG reader"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property* property) override;
    int seek(unsigned int, int) override { return 0; }
    std::shared_ptr<orvex_sample> read(unsigned int) override { return picture_; }

    unsigned int image_width() const { return width_; }
    unsigned int image_height() const { return height_; }

private:
    std::string path_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t rx_ = 0;
    int32_t ry_ = 0;
    int32_t rw_ = 0;
    int32_t rh_ = 0;
    std::shared_ptr<orvex_sample> picture_;
};
