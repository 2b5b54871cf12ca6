/*
 * Blurs the clipped rectangle of each of the first three 16-bit planes in place. blur checks the
 * format and the plane sizes, clips the rectangle, and grows the scratch if the lines are longer
 * than it. It then blurs rows and, after them, columns. Rows go eight at a time through gather8,
 * blur_lanes and scatter8, with leftover rows done one by one through blur_line. Columns go eight
 * adjacent ones per blur_lanes call, with the rest through blur_line. Every line gets passes_
 * running-box passes that alternate between two scratch buffers, using the eight-lane kernels
 * picked from blur_kernels() at construction. set_property sets the region and radius and can size
 * the scratch ahead of time.
 */
#include "image/box_blur_filter.h"

#include "image/box_pass8.h"
#include "image/image_factories.h"
#include "image/image_kernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct Span {
    int64_t begin;
    int64_t end;
};

// The rectangle arrives as unsigned values: read them so, whatever the
// fields' signed storage makes of them.
Span clip(int32_t start, int32_t length, int64_t limit) {
    // For example, start 10 and length 20 with limit 25 give [10, 25). A start of -1 reads as
    // 4294967295 and clips to an empty span at the limit.
    const int64_t b = std::min<int64_t>(uint32_t(start), limit);
    const int64_t e = std::min<int64_t>(int64_t(uint32_t(start)) + uint32_t(length), limit);
    return {b, std::max(b, e)};
}

}  // namespace

BoxBlurFilter::BoxBlurFilter() {
    const BlurKernels& k = blur_kernels();
    pass8_ = k.pass8;
    gather8_ = k.gather8;
    scatter8_ = k.scatter8;
}

void BoxBlurFilter::box_pass(const uint16_t* in, ptrdiff_t is, uint16_t* out, ptrdiff_t os, unsigned int n,
                             unsigned int r) {
    if (n == 0) return;
    // The 16.16 reciprocal of the window size, rounded. For r = 16 it is 65552 / 33 = 1986, and
    // 1986 x 33 = 65538, which is close to 65536.
    const uint32_t weight = (65536u + r) / (2u * r + 1u);
    const long long rr = r;
    // Window centred on position -1.
    uint32_t sum = 0;
    // Under the half-sample mirror, positions -1 down to -1-r map to 0 up to r. So the window of
    // position -1 is in[r] plus twice in[0..r-1]. This shortcut needs n > r. Shorter lines go
    // through box_reflect one position at a time.
    if (n > r) {
        sum = in[rr * is];
        for (unsigned int k = 0; k < r; ++k) sum += 2u * in[ptrdiff_t(k) * is];
    } else {
        for (long long j = -1 - rr; j <= rr - 1; ++j) sum += in[ptrdiff_t(box_reflect(j, n)) * is];
    }
    // The 32768 bias is added once and stays in acc, so each later >> 16 rounds to nearest.
    uint32_t acc = sum * weight + 32768u;
    auto step = [&](long long i, unsigned int add, unsigned int sub) {
        // The difference may be negative. Converted to uint32 it wraps, and modular addition still
        // leaves the correct sum in acc.
        acc += uint32_t(int32_t(in[ptrdiff_t(add) * is]) - int32_t(in[ptrdiff_t(sub) * is])) * weight;
        out[i * os] = uint16_t(acc >> 16);
    };
    box_slide(n, r, step);
}

void BoxBlurFilter::blur_line(uint16_t* line, ptrdiff_t stride, unsigned int n) {
    if (radius_ == 0 || passes_ == 0 || n == 0) return;
    uint16_t* a = scratch_.data();
    uint16_t* b = a + line_;
    // box_pass needs separate input and output, so a single pass goes into scratch and is copied
    // back with the line's stride.
    if (passes_ == 1) {
        box_pass(line, stride, a, 1, n, radius_);
        for (unsigned int i = 0; i < n; ++i) line[ptrdiff_t(i) * stride] = a[i];
        return;
    }
    box_pass(line, stride, a, 1, n, radius_);
    // For passes_ = 4 the passes run line→a, a→b, b→a (after the swap), then a→line. Each middle
    // pass swaps the two buffers.
    for (uint32_t p = 1; p + 1 < passes_; ++p) {
        box_pass(a, 1, b, 1, n, radius_);
        std::swap(a, b);
    }
    box_pass(a, 1, line, stride, n, radius_);
}

bool BoxBlurFilter::reserve(size_t line) {
    try {
        // This can throw bad_alloc. On failure both buffers are cleared and line_ is set to 0, so
        // the stale sizes are never trusted.
        scratch_.assign(2 * line, 0);
        lanes_.assign(3 * 8 * line, 0);
        line_ = line;
        return true;
    } catch (const std::bad_alloc&) {
        scratch_.clear();
        lanes_.clear();
        line_ = 0;
        return false;
    }
}

void BoxBlurFilter::blur_lanes(uint16_t* lines, ptrdiff_t stride, unsigned int n) {
    if (radius_ == 0 || passes_ == 0 || n == 0) return;
    uint16_t* a = lanes_.data();
    uint16_t* b = a + 8 * line_;
    pass8_(lines, stride, a, 8, n, radius_);
    // As in blur_line, a single pass cannot write into its own input. Its result is copied back
    // lane by lane.
    if (passes_ == 1) {
        for (unsigned int i = 0; i < n; ++i)
            for (int k = 0; k < 8; ++k) lines[ptrdiff_t(i) * stride + k] = a[8 * size_t(i) + size_t(k)];
        return;
    }
    for (uint32_t p = 1; p + 1 < passes_; ++p) {
        pass8_(a, 8, b, 8, n, radius_);
        std::swap(a, b);
    }
    pass8_(a, 8, lines, stride, n, radius_);
}

int BoxBlurFilter::blur(orvex_sample& s) {
    const int format = s.color_space();
    // Formats 11, 12 and 13 are refused, and at least three planes are required.
    if (s.type() != orvex_sample_picture || format == 11 || format == 12 || format == 13 || s.planes() < 3)
        return orvex_error_code::not_supported;
    const bool c422 = format == 6;
    const int64_t width = s.width(), height = s.height();

    // The rectangle is clipped to the picture before use.
    const Span cols = clip(x_, w_, width);
    const Span rows = clip(y_, h_, height);
    if (cols.end == cols.begin || rows.end == rows.begin) return 0;

    struct Plane {
        uint8_t* base;
        ptrdiff_t stride;  // in samples
        unsigned int width;
    } planes[3];
    for (int p = 0; p < 3; ++p) {
        const bool sub = c422 && p > 0;
        const int64_t plane_width = sub ? (width + 1) / 2 : width;
        const int64_t pitch = s.pitch(unsigned(p));
        // The pitch is in bytes. It must hold plane_width 16-bit samples and be even so that pitch
        // / 2 is an exact stride in samples. The plane's size must cover every row.
        if (!s.data(unsigned(p)) || pitch < 2 * plane_width || pitch % 2 != 0 ||
            int64_t(s.size(unsigned(p))) < pitch * height)
            return orvex_error_code::bad_argument;
        int64_t first = cols.begin, count = cols.end - cols.begin;
        if (sub) {
            // Chroma pairs wholly inside the rectangle only.
            first = (cols.begin + 1) / 2;
            // For example, columns [3, 11) give first = (3 + 1) / 2 = 2 and count = 8 / 2 = 4,
            // rounded down to even. The count is then limited to what remains of the chroma plane.
            count = ((cols.end - cols.begin) / 2) & ~int64_t(1);
            count = std::min(count, plane_width - first);
            if (count < 0) count = 0;
        }
        planes[p].base = s.data(unsigned(p)) + rows.begin * pitch + first * 2;
        planes[p].stride = ptrdiff_t(pitch / 2);
        planes[p].width = unsigned(count);
    }

    const unsigned int h = unsigned(rows.end - rows.begin);
    // A row pass needs plane 0's width and a column pass needs the height. Chroma widths are never
    // larger than plane 0's.
    const size_t longest = std::max<size_t>(planes[0].width, h);
    // A caller that sized the scratch too small gets it grown, not overrun.
    if (line_ < longest && !reserve(longest)) return orvex_error_code::out_of_memory;

    // Rows: eight at a time through a transposed copy, the rest one by one.
    uint16_t* t = lanes_.data() + 2 * 8 * line_;
    for (const Plane& pl : planes) {
        auto* base = reinterpret_cast<uint16_t*>(pl.base);
        unsigned int r = 0;
        // Gathering and scattering are skipped when the blur would change nothing. blur_line
        // returns early in that case too.
        if (radius_ != 0 && passes_ != 0 && pl.width != 0) {
            for (; r + 8 <= h; r += 8) {
                uint16_t* rows8 = base + ptrdiff_t(r) * pl.stride;
                gather8_(rows8, pl.stride, t, pl.width);
                blur_lanes(t, 8, pl.width);
                scatter8_(rows8, pl.stride, t, pl.width);
            }
        }
        // Rows are finished on every plane before any columns are blurred.
        for (; r < h; ++r) blur_line(base + ptrdiff_t(r) * pl.stride, 1, pl.width);
    }
    // Columns: eight adjacent ones share each load.
    for (const Plane& pl : planes) {
        auto* base = reinterpret_cast<uint16_t*>(pl.base);
        unsigned int c = 0;
        for (; c + 8 <= pl.width; c += 8) blur_lanes(base + c, pl.stride, h);
        for (; c < pl.width; ++c) blur_line(base + c, pl.stride, h);
    }
    return 0;
}

int BoxBlurFilter::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    switch (property->id) {
    case orvex_prop_region:
        if (property->value) {
            const auto* r = static_cast<const rect_of_interest*>(property->value);
            x_ = int32_t(r->x);
            y_ = int32_t(r->y);
            w_ = int32_t(r->width);
            h_ = int32_t(r->height);
        }
        break;
    case orvex_prop_blur_radius:
        if (property->value) {
            // Beyond this the 16.16 weight falls to 1 and the box loses its meaning.
            const uint32_t r = *static_cast<const uint32_t*>(property->value);
            // Rejected radii leave the current radius unchanged.
            if (r > max_radius) return orvex_error_code::bad_argument;
            radius_ = r;
        }
        break;
    case orvex_prop_area_size:
        if (property->value) {
            const auto* a = static_cast<const orvex_area_size_value*>(property->value);
            area_w_ = a->width;
            area_h_ = a->height;
            // One line of scratch is sized for width plus height. A reserve happens only when that
            // size changes and stays within max_area_line.
            const size_t line = size_t(area_w_) + area_h_;
            // An implausible size is not allocated up front: process() grows the
            // scratch to the lines of the picture it really gets.
            if (line != line_ && line <= max_area_line && !reserve(line)) return orvex_error_code::out_of_memory;
        }
        break;
    default:
        break;
    }
    return 0;
}

std::shared_ptr<orvex_filter> create_box_blur_filter() { return std::make_shared<BoxBlurFilter>(); }
