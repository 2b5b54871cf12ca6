/*
 * Checks the box blur filter against a plain reimplementation: model_pass does one rounded window
 * average over a mirrored line, model_blur clips the rectangle and runs that pass four times along
 * each plane's rows and then its columns, and the filter's result is compared with it bit for bit.
 * Picture keeps each plane as tight rows, and to_sample and from_sample copy them into and out of
 * a pitched sample. The filter is given its area, radius and rectangle through the set_ helpers
 * before process is called. Other tests cover the filter chain, clipping and oversized input, and
 * the eight-lane helpers against the single-line pass.
 */
#include "counting_filter.h"
#include "image/box_blur_filter.h"
#include "image/box_pass8.h"
#include "image/image_factories.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include "runtime/instruction_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Naive model: every output is its own window sum over the half-sample
// mirrored line (mirrored again for lines shorter than the window), with
// the filter's 16.16 weight and rounding.
std::vector<uint16_t> model_pass(const std::vector<uint16_t>& x, unsigned r) {
    const long n = long(x.size());
    // Rounded reciprocal of the window length in 16.16: adding r, about half of 2r+1, rounds the
    // division. For r = 16: 65552 / 33 = 1986, where 65536 / 33 is about 1985.9.
    const uint32_t weight = (65536u + r) / (2u * r + 1u);
    auto at = [&](long j) {
        // Folds any index into one period of length 2n of the half-sample mirrored line. With n =
        // 4: j = -1 gives m = 7 and so x[0]; j = 4 gives x[3]; j = -5 gives m = 3 and so x[3],
        // which is the second mirroring needed when the window is longer than the line.
        long p = 2 * n, m = ((j % p) + p) % p;
        return x[size_t(m < n ? m : p - 1 - m)];
    };
    std::vector<uint16_t> out(x.size());
    for (long i = 0; i < n; ++i) {
        uint32_t sum = 0;
        for (long j = i - long(r); j <= i + long(r); ++j) sum += at(j);
        // Adding 32768 before the shift rounds to nearest. A flat 4095 line at r = 16 gives 135135
        // * 1986 = 268378110, and (268378110 + 32768) >> 16 = 4095, so a constant comes back
        // unchanged.
        out[size_t(i)] = uint16_t((sum * weight + 32768u) >> 16);
    }
    return out;
}

// Row stride in planes is plane_width(p), with no padding; at returns a reference so the model can
// blur in place.
struct Picture {
    int format;
    unsigned width, height;
    std::vector<std::vector<uint16_t>> planes;  // tight rows
    // Only format 6 halves the chroma planes, rounding up: a width of 65 gives chroma planes 33
    // wide.
    unsigned plane_width(int p) const { return format == 6 && p > 0 ? (width + 1) / 2 : width; }
    uint16_t& at(int p, unsigned row, unsigned col) { return planes[size_t(p)][size_t(row) * plane_width(p) + col]; }
};

// Clips first, then blurs each plane's rows in full before its columns, so the column passes read
// rows that are already blurred.
void model_blur(Picture& pic, long x, long y, long w, long h, unsigned r, unsigned passes = 4) {
    // Clip to the picture.
    long x0 = std::clamp(x, 0L, long(pic.width)), x1 = std::clamp(x + w, 0L, long(pic.width));
    long y0 = std::clamp(y, 0L, long(pic.height)), y1 = std::clamp(y + h, 0L, long(pic.height));
    // An empty rectangle after clipping, or radius zero, leaves the picture untouched.
    if (x1 <= x0 || y1 <= y0 || r == 0) return;
    auto run = [&](std::vector<uint16_t> line) {
        for (unsigned p = 0; p < passes; ++p) line = model_pass(line, r);
        return line;
    };
    struct Geo {
        long col, width;
    } geo[3];
    for (int p = 0; p < 3; ++p) {
        // For format 6 the chroma start rounds up and the width is half the luma width, rounded
        // down to even. x = 9, w = 30 gives columns 5 to 18; x = 33, w = 1 gives width 0, so the
        // chroma of that case is left alone.
        if (pic.format == 6 && p > 0)
            geo[p] = {(x0 + 1) / 2, ((x1 - x0) / 2) & ~1L};
        else
            geo[p] = {x0, x1 - x0};
    }
    for (int p = 0; p < 3; ++p) {
        // The width test skips a plane whose clipped width is zero.
        for (long row = y0; row < y1 && geo[p].width > 0; ++row) {
            std::vector<uint16_t> line;
            for (long c = 0; c < geo[p].width; ++c) line.push_back(pic.at(p, unsigned(row), unsigned(geo[p].col + c)));
            line = run(line);
            for (long c = 0; c < geo[p].width; ++c) pic.at(p, unsigned(row), unsigned(geo[p].col + c)) = line[size_t(c)];
        }
    }
    // The column pass keeps the same columns and runs over y1 - y0 rows.
    for (int p = 0; p < 3; ++p) {
        for (long c = 0; c < geo[p].width; ++c) {
            std::vector<uint16_t> line;
            for (long row = y0; row < y1; ++row) line.push_back(pic.at(p, unsigned(row), unsigned(geo[p].col + c)));
            line = run(line);
            for (long row = y0; row < y1; ++row) pic.at(p, unsigned(row), unsigned(geo[p].col + c)) = line[size_t(row - y0)];
        }
    }
}

// Values are drawn in plane order from the caller's generator, so a fixed seed gives the same
// picture every run.
Picture random_picture(int format, unsigned w, unsigned h, std::mt19937& rng) {
    Picture pic{format, w, h, {}};
    std::uniform_int_distribution<int> v(0, 4095);
    for (int p = 0; p < 3; ++p) {
        std::vector<uint16_t> plane(size_t(pic.plane_width(p)) * h);
        for (auto& s : plane) s = uint16_t(v(rng));
        pic.planes.push_back(plane);
    }
    return pic;
}

// Copies each tight row into the sample at its own pitch, two bytes per value; from_sample below
// reads back only plane_width values per row and ignores any padding.
std::shared_ptr<orvex_sample> to_sample(const Picture& pic) {
    auto s = create_planar_sample(pic.format, pic.width, pic.height, 3, 0, 1);
    for (int p = 0; p < 3; ++p) {
        const unsigned pw = pic.plane_width(p);
        for (unsigned r = 0; r < pic.height; ++r)
            std::memcpy(s->data(unsigned(p)) + size_t(r) * s->pitch(unsigned(p)), &pic.planes[size_t(p)][size_t(r) * pw],
                        pw * 2);
    }
    return s;
}

Picture from_sample(orvex_sample& s, int format) {
    Picture pic{format, s.width(), s.height(), {}};
    for (int p = 0; p < 3; ++p) {
        const unsigned pw = pic.plane_width(p);
        std::vector<uint16_t> plane(size_t(pw) * pic.height);
        for (unsigned r = 0; r < pic.height; ++r)
            std::memcpy(&plane[size_t(r) * pw], s.data(unsigned(p)) + size_t(r) * s.pitch(unsigned(p)), pw * 2);
        pic.planes.push_back(plane);
    }
    return pic;
}

void set_rect(orvex_filter& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    rect_of_interest roi{7, 9, x, y, w, h, 1};
    orvex_property prop{orvex_prop_region, &roi};
    ASSERT_EQ(f.set_property(&prop), 0);
}

void set_area(orvex_filter& f, uint32_t w, uint32_t h) {
    orvex_area_size_value a{w, h};
    orvex_property prop{orvex_prop_area_size, &a};
    ASSERT_EQ(f.set_property(&prop), 0);
}

void set_radius(orvex_filter& f, uint32_t r) {
    orvex_property prop{orvex_prop_blur_radius, &r};
    ASSERT_EQ(f.set_property(&prop), 0);
}

// The cases cover the default radius, odd 4:2:2 rectangles, lines shorter than the window, one
// row, one column, a rectangle clipped at the picture edge, and a radius longer than both line
// lengths.
TEST(BoxBlur, MatchesTheNaiveModelBitForBit) {
    std::mt19937 rng(2024);
    struct Case {
        int format;
        unsigned w, h;
        long x, y, rw, rh;
        unsigned radius;
    } cases[] = {
        {6, 96, 80, 10, 12, 60, 50, 16},  // long lines at the default radius
        {6, 96, 80, 5, 3, 41, 37, 16},    // odd x and width in 4:2:2
        {5, 96, 80, 7, 9, 20, 10, 16},    // lines shorter than the window
        {6, 64, 40, 1, 1, 6, 5, 16},      // chroma lines of 2 samples
        {6, 64, 40, 3, 2, 5, 1, 16},      // w = 5, a single row
        {5, 64, 40, 0, 0, 64, 40, 3},     // whole picture, small radius
        {6, 64, 40, 33, 0, 1, 40, 2},     // one column
        {5, 50, 30, 40, 20, 30, 30, 4},   // reaches past the picture: clipped
        {6, 66, 34, 0, 0, 66, 34, 40},    // radius beyond both line lengths
    };
    // The filter takes its kernels when it is made: at every kernel level.
    for (int level = 0; level <= int(InstructionSet::machine_level()); ++level)
    for (const Case& c : cases) {
        // A fresh picture is drawn for every level and case, so each comparison stands on its own.
        InstructionSet::force_level(KernelLevel(level));
        Picture pic = random_picture(c.format, c.w, c.h, rng);
        Picture want = pic;
        model_blur(want, c.x, c.y, c.rw, c.rh, c.radius);
        auto f = create_box_blur_filter();
        // Put back to avx2 once the filter exists, so the level each loop varies is only the one
        // in force when the filter was made.
        InstructionSet::force_level(KernelLevel::avx2);
        set_area(*f, c.w, c.h);
        // The filter's default radius is 16, so the default case sets no radius.
        if (c.radius != 16) set_radius(*f, c.radius);
        set_rect(*f, uint32_t(c.x), uint32_t(c.y), uint32_t(c.rw), uint32_t(c.rh));
        auto s = to_sample(pic);
        // With no next filter, process returns 0.
        ASSERT_EQ(f->process(s), 0);
        Picture got = from_sample(*s, c.format);
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(got.planes[size_t(p)] == want.planes[size_t(p)])
                << "level " << level << " plane " << p << " format " << c.format << " rect " << c.x << "," << c.y << " " << c.rw << "x" << c.rh;
    }
}

TEST(BoxBlur, RandomRectanglesMatchTheModel) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 30; ++iter) {
        const int format = iter % 2 ? 6 : 5;
        const unsigned w = 16 + rng() % 60, h = 8 + rng() % 40;
        const long x = long(rng() % w), y = long(rng() % h);
        // x < w and 1 <= rw <= w - x keep every random rectangle inside the picture; the format
        // alternates between 5 and 6.
        const long rw = 1 + long(rng() % (w - x)), rh = 1 + long(rng() % (h - y));
        const unsigned radius = 1 + rng() % 20;
        Picture pic = random_picture(format, w, h, rng);
        Picture want = pic;
        model_blur(want, x, y, rw, rh, radius);
        auto f = create_box_blur_filter();
        set_area(*f, w, h);
        set_radius(*f, radius);
        set_rect(*f, uint32_t(x), uint32_t(y), uint32_t(rw), uint32_t(rh));
        auto s = to_sample(pic);
        ASSERT_EQ(f->process(s), 0);
        Picture got = from_sample(*s, format);
        for (int p = 0; p < 3; ++p) ASSERT_TRUE(got.planes[size_t(p)] == want.planes[size_t(p)]) << "iteration " << iter;
    }
}

TEST(BoxBlur, LeavesEverythingOutsideTheRectangleAlone) {
    std::mt19937 rng(1);
    Picture pic = random_picture(6, 64, 48, rng);
    auto f = create_box_blur_filter();
    set_area(*f, 64, 48);
    set_rect(*f, 9, 5, 30, 20);  // odd x: chroma column 4 covers pixels 8 and 9
    auto s = to_sample(pic);
    ASSERT_EQ(f->process(s), 0);
    Picture got = from_sample(*s, 6);
    for (int p = 0; p < 3; ++p) {
        for (unsigned r = 0; r < 48; ++r) {
            for (unsigned c = 0; c < pic.plane_width(p); ++c) {
                // Luma columns 9 to 38, and chroma columns 5 to 18 (start (9 + 1) / 2, width 14),
                // within rows 5 to 24, are the only ones the blur may touch.
                const unsigned first = p ? 5 : 9, end = p ? 5 + 14 : 39;
                if (r >= 5 && r < 25 && c >= first && c < end) continue;
                ASSERT_EQ(got.at(p, r, c), pic.at(p, r, c)) << "plane " << p << " row " << r << " col " << c;
            }
        }
    }
    bool changed = false;
    // Without this check, a filter that skipped chroma altogether would still pass the test above.
    for (unsigned c = 5; c < 19; ++c) changed |= got.at(1, 10, c) != pic.at(1, 10, c);
    EXPECT_TRUE(changed) << "the chroma inside the rectangle was not blurred";
}

TEST(BoxBlur, ConstantRegionStaysConstant) {
    for (uint16_t value : {uint16_t(0), uint16_t(1), uint16_t(2048), uint16_t(4095)}) {
        for (unsigned radius : {1u, 5u, 16u}) {
            // Format 5 planes are all 80 wide, so each row of each plane is filled with the same
            // value.
            auto s = create_planar_sample(5, 80, 60, 0, 0, 1);
            for (int p = 0; p < 3; ++p)
                for (unsigned r = 0; r < 60; ++r)
                    std::fill_n(reinterpret_cast<uint16_t*>(s->data(unsigned(p)) + size_t(r) * s->pitch(unsigned(p))), 80,
                                value);
            auto f = create_box_blur_filter();
            set_area(*f, 80, 60);
            set_radius(*f, radius);
            set_rect(*f, 3, 4, 70, 50);
            ASSERT_EQ(f->process(s), 0);
            for (int p = 0; p < 3; ++p)
                for (unsigned r = 0; r < 60; ++r)
                    for (unsigned c = 0; c < 80; ++c)
                        ASSERT_EQ(reinterpret_cast<uint16_t*>(s->data(unsigned(p)) + size_t(r) * s->pitch(unsigned(p)))[c],
                                  value)
                            << "value " << value << " radius " << radius;
        }
    }
}

TEST(BoxBlur, RadiusZeroChangesNothingButPassesTheSampleOn) {
    std::mt19937 rng(4);
    Picture pic = random_picture(6, 32, 16, rng);
    auto f = create_box_blur_filter();
    // The next filter's return code, 42, shows that process passes the sample on and returns that
    // filter's result, even when the radius is zero.
    CountingFilter next(42);
    f->set_next_filter(&next);
    set_area(*f, 32, 16);
    set_radius(*f, 0);
    set_rect(*f, 0, 0, 32, 16);
    auto s = to_sample(pic);
    EXPECT_EQ(f->process(s), 42);
    ASSERT_EQ(next.samples.size(), 1u);
    // Compares the same shared pointer, not a copy of the picture.
    EXPECT_EQ(next.samples[0], s);
    Picture got = from_sample(*s, 6);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(got.planes[size_t(p)] == pic.planes[size_t(p)]);
}

TEST(BoxBlur, FilterChainBehaviour) {
    auto f = create_box_blur_filter();
    EXPECT_STREQ(f->name(), "orvex box blur filter");
    EXPECT_EQ(f->set_property(nullptr), orvex_error_code::bad_argument);
    EXPECT_EQ(f->get_property(nullptr), orvex_error_code::bad_argument);
    orvex_queue_depth_value depth{0, 128};
    orvex_property q{orvex_prop_queue_depth, &depth};
    EXPECT_EQ(f->get_property(&q), orvex_error_code::not_supported);

    // No next filter: the blur's own result.
    auto s = create_planar_sample(5, 8, 8, 0, 0, 1);
    EXPECT_EQ(f->process(s), 0);

    CountingFilter first(3), second;
    EXPECT_EQ(f->set_next_filter(&first), 0);
    // A second set_next_filter is handed on to the first next filter, which records it in
    // appended, rather than replacing it.
    f->set_next_filter(&second);  // joins the end of the chain
    ASSERT_EQ(first.appended.size(), 1u);
    EXPECT_EQ(first.appended[0], &second);

    // A null sample is refused before it reaches the next filter.
    EXPECT_EQ(f->process(nullptr), orvex_error_code::bad_argument);
    EXPECT_TRUE(first.samples.empty());
    EXPECT_EQ(f->process(s), 3);
    EXPECT_EQ(f->flush(1), 0);
    EXPECT_EQ(first.flushes, std::vector<int>{1});

    // Float pictures are not 16-bit planes: refused, not passed on.
    auto rgb = create_planar_sample(12, 8, 8, 0, 0, 1);
    // Format 12 is refused, and the next filter's count stays at the one sample it already had.
    EXPECT_EQ(f->process(rgb), orvex_error_code::not_supported);
    EXPECT_EQ(first.samples.size(), 1u);
}

TEST(BoxBlur, UndersizedScratchAndHugeRectanglesAreSafe) {
    std::mt19937 rng(8);
    Picture pic = random_picture(6, 40, 30, rng);
    Picture want = pic;
    // The huge rectangle clips to the picture, so the model blurs 38 x 27 from (2, 3).
    model_blur(want, 2, 3, 38, 27, 16);
    auto f = create_box_blur_filter();
    set_area(*f, 4, 4);  // far too small for the lines below
    set_rect(*f, 2, 3, 0xFFFFFFF0u, 0xFFFFFFF0u);
    auto s = to_sample(pic);
    ASSERT_EQ(f->process(s), 0);
    Picture got = from_sample(*s, 6);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(got.planes[size_t(p)] == want.planes[size_t(p)]) << p;

    // A garbage area size allocates nothing up front and harms nothing.
    set_area(*f, 0xFFFFFFFFu, 0xFFFFFFFFu);
    set_rect(*f, 0, 0, 40, 30);
    EXPECT_EQ(f->process(s), 0);

    // A rectangle wholly outside the picture changes nothing.
    got = from_sample(*s, 6);
    Picture before = got;
    // Clipping leaves nothing of this rectangle, so the sample must come back as it went in.
    set_rect(*f, 100, 100, 10, 10);
    ASSERT_EQ(f->process(s), 0);
    got = from_sample(*s, 6);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(got.planes[size_t(p)] == before.planes[size_t(p)]) << p;
}

// The eight-lane pass, vector and plain, against the one-line pass on
// every lane: random 12-bit data and saturating 16-bit data (where the
// accumulator wraps), lines longer and shorter than the window.
TEST(BoxBlur, EightLanePassesAgreeWithTheLinePass) {
    std::mt19937 rng(31);
    for (unsigned top : {4095u, 65535u}) {
        for (unsigned n : {1u, 2u, 5u, 16u, 33u, 34u, 200u}) {
            for (unsigned radius : {1u, 3u, 16u, 40u}) {
                // Eight lanes are interleaved: element i * 8 + k is sample i of lane k.
                std::vector<uint16_t> in(size_t(n) * 8), plain(in.size()), vec(in.size());
                // At the 16-bit top, about half the values are forced to 65535 so that the window
                // sums get large.
                for (auto& v : in) v = uint16_t(top == 65535 && rng() % 2 ? 65535 : rng() % (top + 1));
                box_pass8(in.data(), 8, plain.data(), 8, n, radius);
                box_pass8_sse41(in.data(), 8, vec.data(), 8, n, radius);
                ASSERT_EQ(plain, vec) << "n " << n << " radius " << radius << " top " << top;
                for (int k = 0; k < 8; ++k) {
                    std::vector<uint16_t> line(n);
                    // Reads one lane at stride 8 and writes it out tight, giving the reference for
                    // that lane.
                    BoxBlurFilter::box_pass(in.data() + k, 8, line.data(), 1, n, radius);
                    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(plain[size_t(i) * 8 + size_t(k)], line[i]) << k << " " << i;
                }
            }
        }
    }
}

TEST(BoxBlur, TransposedRowsMatchThePlainTranspose) {
    std::mt19937 rng(5);
    for (unsigned n : {1u, 7u, 8u, 9u, 24u, 37u}) {
        // The stride n + 5 leaves five unused values after each row, so any write into the gaps
        // would show.
        const ptrdiff_t stride = ptrdiff_t(n) + 5;
        std::vector<uint16_t> rows(size_t(stride) * 8);
        for (auto& v : rows) v = uint16_t(rng());
        std::vector<uint16_t> plain(size_t(n) * 8), vec(size_t(n) * 8);
        box_gather8(rows.data(), stride, plain.data(), n);
        box_gather8_sse41(rows.data(), stride, vec.data(), n);
        ASSERT_EQ(plain, vec) << n;
        for (unsigned i = 0; i < n; ++i)
            for (unsigned k = 0; k < 8; ++k) ASSERT_EQ(plain[8 * i + k], rows[k * size_t(stride) + i]);
        // Back again, leaving the gaps between the rows alone.
        std::vector<uint16_t> back_plain(rows.size(), 0xABCD), back_vec(rows.size(), 0xABCD);
        box_scatter8(back_plain.data(), stride, plain.data(), n);
        box_scatter8_sse41(back_vec.data(), stride, plain.data(), n);
        ASSERT_EQ(back_plain, back_vec) << n;
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(back_plain[i], i % size_t(stride) < n ? rows[i] : 0xABCD) << n << " " << i;
    }
}

}  // namespace
