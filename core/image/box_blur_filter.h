// Blurs one rectangle of a 16-bit planar picture in place with a repeated
// running box (16.16 fixed point), rows first, then columns, mirrored at
// the rectangle's borders so that nothing outside it is read or changed.
#pragma once

#include "image/box_pass8.h"
#include "runtime/chained_filter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class BoxBlurFilter final : public ChainedFilter {
public:
    BoxBlurFilter();

    static constexpr uint32_t max_radius = 32767;
    // Largest width + height of property 19 sized ahead of the first picture.
    static constexpr size_t max_area_line = 1u << 17;

    const char* name() override { return "orvex box blur filter"; }
    int set_property(const orvex_property* property) override;

    // One pass of the running box over n samples; in and out must differ.
    // Strides are in samples. Exposed for tests.
    static void box_pass(const uint16_t* in, ptrdiff_t in_stride, uint16_t* out, ptrdiff_t out_stride, unsigned int n,
                         unsigned int radius);

private:
    int work(orvex_sample& s) override { return blur(s); }
    int blur(orvex_sample& s);
    void blur_line(uint16_t* line, ptrdiff_t stride, unsigned int n);
    // All passes over eight lines at once (see box_pass8).
    void blur_lanes(uint16_t* lines, ptrdiff_t stride, unsigned int n);
    // Sizes both scratch areas for lines of up to `line` samples; false
    // (and no scratch) when memory is exhausted.
    bool reserve(size_t line);

    uint32_t radius_ = 16;
    uint32_t passes_ = 4;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t w_ = 0;
    int32_t h_ = 0;
    uint32_t area_w_ = 0;
    uint32_t area_h_ = 0;
    // Two line buffers of line_ words each.
    std::vector<uint16_t> scratch_;
    size_t line_ = 0;
    // Three buffers of line_ positions of eight lanes: two for the passes,
    // one for transposed rows.
    std::vector<uint16_t> lanes_;
    box_pass8_fn pass8_;
    box_transpose8_fn gather8_;
    box_transpose8_fn scatter8_;
};
