/*
 * Checks the colour conversion between 12-bit Y'CbCr planes and RGB against double-precision
 * models of its formulas, allowing one unit of difference. Most tests build a context with make,
 * run csc_convert through the two one-row helpers and compare the result with ref_to_rgb or
 * ref_to_yuv. Guard words placed after each output row catch writes past the row. Chaining the
 * helpers gives the round-trip tests. The last two tests call the plain and vector members
 * directly through the context, then force each kernel level in turn and compare whole runs.
 */
#include "image/csc.h"

#include <gtest/gtest.h>

#include "runtime/instruction_set.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// cr_r, cr_g, cb_g and cb_b weigh chroma into R, G and B, and kr, kg and kb are the luma weights,
// which sum to 1 in every row (0.299 + 0.587 + 0.114 in the first).
struct Ref {
    double cr_r, cr_g, cb_g, cb_b, kr, kg, kb;
};
const Ref kRef[3] = {
    {1.402, -0.71413624, -0.34413627, 1.772, 0.299, 0.587, 0.114},
    {1.5748, -0.46812427, -0.18732426, 1.8556, 0.2126, 0.7152, 0.0722},
    {1.4746, -0.5713532, -0.16455314, 1.8814, 0.2627, 0.678, 0.0593},
};
// Only 0 and 2 pick their own rows; every other matrix number, 1 or 100 alike, falls to row 1, as
// OnlyZeroAndTwoLeaveBT709 expects of the converter.
const Ref& ref_for(unsigned matrix) { return kRef[matrix == 0 ? 0 : matrix == 2 ? 2 : 1]; }

struct Range {
    double offset, span, cspan, lo, hi;
};
// Limited range puts luma in 256..3760 (offset 256 plus span 3504) and chroma in 256..3840,
// centred on 2048 with span 3584; full range uses all of 0..4095 for both.
Range range_for(bool full) { return full ? Range{0, 4095, 4095, 0, 4095} : Range{256, 3504, 3584, 256, 3840}; }

// Double-precision model of the conversion formulas.
void ref_to_rgb(unsigned matrix, bool full, int y, int cb, int cr, double out[3]) {
    const Ref& m = ref_for(matrix);
    const Range r = range_for(full);
    // Worked example, limited range: Y'=3760 gives yy=(3760-256)/3504=1, and Cb=Cr=2048 give zero
    // chroma, so every channel is 1.0 and comes out as 65535.
    double yy = (y - r.offset) / r.span, b = (cb - 2048) / r.cspan, c = (cr - 2048) / r.cspan;
    double v[3] = {yy + m.cr_r * c, yy + m.cb_g * b + m.cr_g * c, yy + m.cb_b * b};
    // Clamping to 0..1 before scaling to 16 bits means that Y'=0 in limited range, below the 256
    // floor, yields 0 rather than a negative value.
    for (int i = 0; i < 3; ++i) out[i] = std::min(1.0, std::max(0.0, v[i])) * 65535.0;
}

void ref_to_yuv(unsigned matrix, bool full, double R, double G, double B, double out[3]) {
    const Ref& m = ref_for(matrix);
    const Range r = range_for(full);
    // Chroma is clamped to lo..hi but luma is not; for example, limited red (1,0,0) with matrix 1
    // gives y=0.2126 and Cr=(0.7874/1.5748)*3584+2048=3840, exactly hi.
    double y = m.kr * R + m.kg * G + m.kb * B;
    out[0] = y * r.span + r.offset;
    out[1] = std::min(r.hi, std::max(r.lo, (B - y) / m.cb_b * r.cspan + 2048));
    out[2] = std::min(r.hi, std::max(r.lo, (R - y) / m.cr_r * r.cspan + 2048));
}

struct ContextDeleter {
    // unique_ptr calls its deleter only for a non-null pointer, so a context that
    // create_csc_context failed to make never reaches destroy_context.
    void operator()(void* c) const { destroy_context(c); }
};
using Context = std::unique_ptr<void, ContextDeleter>;

Context make(unsigned matrix, unsigned width, unsigned rows, unsigned src, unsigned dst, bool full) {
    // full becomes the 1/0 flag that CSCParams takes, and the returned owner frees the context
    // when it leaves scope.
    return Context(create_csc_context(CSCParams{matrix, width, rows, src, dst, full ? 1u : 0u}));
}

// One row of Y'CbCr to RGB, each plane in a buffer of exactly its size so
// that the sanitizer sees any access past the row; the output row has a
// guard after it.
std::vector<uint16_t> to_rgb_row(unsigned matrix, bool full, int format, const std::vector<uint16_t>& y,
                                 const std::vector<uint16_t>& cb, const std::vector<uint16_t>& cr) {
    const unsigned width = unsigned(y.size());
    // Destination format 11 is read back below as three 16-bit words per pixel, and the context
    // covers one row of width pixels.
    auto ctx = make(matrix, width, 1, unsigned(format), 11, full);
    std::vector<uint16_t> yb(y), cbb(cb), crb(cr);
    std::vector<uint16_t> out(3 * size_t(width) + 8, 0xBEEF);
    const void* src[3] = {yb.data(), cbb.data(), crb.data()};
    // Pitches are in bytes, two per 16-bit sample, and each is taken from its own plane's size, so
    // shorter 4:2:2 chroma planes get their shorter pitch.
    unsigned pitches[3] = {unsigned(2 * yb.size()), unsigned(2 * cbb.size()), unsigned(2 * crb.size())};
    void* dst[1] = {out.data()};
    unsigned dst_pitch[1] = {unsigned(2 * out.size())};
    csc_convert(ctx.get(), src, pitches, dst, dst_pitch, 1);
    for (size_t i = 3 * size_t(width); i < out.size(); ++i) EXPECT_EQ(out[i], 0xBEEF) << "written past the row";
    // The guard words are dropped only after they have been checked, so callers get exactly
    // 3*width words and can compare rows directly.
    out.resize(3 * size_t(width));
    return out;
}

struct YuvRow {
    std::vector<uint16_t> y, cb, cr;
};

YuvRow to_yuv_row(unsigned matrix, bool full, int format, const std::vector<float>& r, const std::vector<float>& g,
                  const std::vector<float>& b) {
    const unsigned width = unsigned(r.size());
    // Format 6 keeps one chroma sample per pixel pair, rounding up: a width of 21 gives 11
    // samples.
    const size_t chroma = format == 6 ? (width + 1) / 2 : width;
    // Source format 12 is read as three float planes, four bytes per sample, as the pitches below
    // give.
    auto ctx = make(matrix, width, 1, 12, unsigned(format), full);
    std::vector<float> rb(r), gb(g), bb(b);
    const uint16_t guard = 0xBEEF;
    // Every plane has eight guard words after the part the conversion should fill.
    std::vector<uint16_t> y(width + 8, guard), cb(chroma + 8, guard), cr(chroma + 8, guard);
    const void* src[3] = {rb.data(), gb.data(), bb.data()};
    unsigned pitches[3] = {unsigned(4 * width), unsigned(4 * width), unsigned(4 * width)};
    void* dst[3] = {y.data(), cb.data(), cr.data()};
    unsigned dst_pitch[3] = {unsigned(2 * y.size()), unsigned(2 * cb.size()), unsigned(2 * cb.size())};
    csc_convert(ctx.get(), src, pitches, dst, dst_pitch, 3);
    for (size_t i = width; i < y.size(); ++i) EXPECT_EQ(y[i], guard) << "luma written past the row";
    for (size_t i = chroma; i < cb.size(); ++i) {
        EXPECT_EQ(cb[i], guard) << "Cb written past the row";
        EXPECT_EQ(cr[i], guard) << "Cr written past the row";
    }
    y.resize(width);
    cb.resize(chroma);
    cr.resize(chroma);
    return {y, cb, cr};
}

// In limited range, Y'=256 is black and 3760 is white, while 0 and 4095 lie outside that range and
// must clamp to the same ends; full range maps 0 and 4095 directly.
TEST(ColourConversion, ExactPointsBothRangesPlainAndVector) {
    struct Case {
        bool full;
        uint16_t y;
        uint16_t expect;
    } cases[] = {
        {false, 256, 0}, {false, 3760, 65535}, {false, 0, 0}, {false, 4095, 65535}, {true, 0, 0}, {true, 4095, 65535},
    };
    for (unsigned width : {1u, 8u, 9u}) {  // plain only, vector only, both
        for (const Case& c : cases) {
            for (unsigned matrix : {0u, 1u, 2u}) {
                // Neutral chroma of 2048 cancels every chroma coefficient, so one expected value
                // holds for all three matrices.
                std::vector<uint16_t> y(width, c.y), ch(width, 2048);
                auto out = to_rgb_row(matrix, c.full, 5, y, ch, ch);
                for (uint16_t v : out) EXPECT_EQ(v, c.expect) << "Y'=" << c.y << " full=" << c.full << " w=" << width;
            }
        }
    }
}

TEST(ColourConversion, PureColoursMatchTheFormulasForEveryMatrix) {
    // Ten colours (primaries, secondaries, white, black, grey and one mixed colour), so the two
    // copies make a 20-pixel row.
    const double colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1},
                                 {1, 1, 0}, {1, 1, 1}, {0, 0, 0}, {0.5, 0.5, 0.5}, {0.75, 0.25, 0.1}};
    const size_t n = sizeof colours / sizeof colours[0];
    for (unsigned matrix : {0u, 1u, 2u}) {
        for (bool full : {false, true}) {
            // Two copies of the set: the first 8 go through the vector part,
            // the rest through the tail.
            std::vector<float> r, g, b;
            for (int rep = 0; rep < 2; ++rep)
                for (auto& c : colours) {
                    r.push_back(float(c[0]));
                    g.push_back(float(c[1]));
                    b.push_back(float(c[2]));
                }
            YuvRow yuv = to_yuv_row(matrix, full, 5, r, g, b);
            for (size_t i = 0; i < r.size(); ++i) {
                double want[3];
                ref_to_yuv(matrix, full, r[i], g[i], b[i], want);
                // One unit of slack allows for the converter rounding to integer words where the
                // model stays in double.
                EXPECT_NEAR(yuv.y[i], want[0], 1.0) << "matrix " << matrix << " colour " << i % n;
                EXPECT_NEAR(yuv.cb[i], want[1], 1.0) << "matrix " << matrix << " colour " << i % n;
                EXPECT_NEAR(yuv.cr[i], want[2], 1.0) << "matrix " << matrix << " colour " << i % n;
            }
            // And back: the stored words against the formulas.
            auto rgb = to_rgb_row(matrix, full, 5, yuv.y, yuv.cb, yuv.cr);
            for (size_t i = 0; i < r.size(); ++i) {
                double want[3];
                // The model is fed the stored Y'CbCr words rather than the original floats, so any
                // loss in the first conversion is not counted twice.
                ref_to_rgb(matrix, full, yuv.y[i], yuv.cb[i], yuv.cr[i], want);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(rgb[3 * i + k], want[k], 1.0) << "matrix " << matrix << " colour " << i % n;
            }
        }
    }
}

// The chroma divisor is the span that RGB to Y'CbCr multiplies by: a
// saturated red comes back as red, not 7 % paler.
TEST(ColourConversion, SaturatedColourSurvivesTheRoundTrip) {
    std::vector<float> r(8, 1.0f), g(8, 0.0f), b(8, 0.0f);
    YuvRow yuv = to_yuv_row(1, false, 5, r, g, b);
    auto rgb = to_rgb_row(1, false, 5, yuv.y, yuv.cb, yuv.cr);
    // Red survives when the Cr of 3840 decodes with span 3584: c=0.5 and R=0.2126+1.5748*0.5=1.0,
    // so R reaches 65535 while G and B stay near 0.
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(rgb[3 * i], 65500);
        EXPECT_LE(rgb[3 * i + 1], 40);
        EXPECT_LE(rgb[3 * i + 2], 40);
    }
}

TEST(ColourConversion, WidthsAroundTheVectorGroup) {
    // A fixed seed gives the same random rows on every run, so a failure reproduces.
    std::mt19937 rng(7);
    for (int format : {5, 6}) {
        // The widths cover zero, a lone pixel, and one short of, exactly at and one past one and
        // two vector groups of 8.
        for (unsigned width : {0u, 1u, 7u, 8u, 9u, 16u, 17u}) {
            const size_t chroma = format == 6 ? (width + 1) / 2 : width;
            // Inputs stay inside the limited legal ranges, so clamping cannot hide a formula
            // error.
            std::uniform_int_distribution<int> luma(256, 3760), chr(256, 3840);
            std::vector<uint16_t> y(width), cb(chroma), cr(chroma);
            for (auto& v : y) v = uint16_t(luma(rng));
            for (auto& v : cb) v = uint16_t(chr(rng));
            for (auto& v : cr) v = uint16_t(chr(rng));
            auto out = to_rgb_row(2, false, format, y, cb, cr);
            for (unsigned i = 0; i < width; ++i) {
                // In 4:2:2, pixels 2c and 2c+1 share chroma sample c.
                const size_t c = format == 6 ? i / 2 : i;
                double want[3];
                ref_to_rgb(2, false, y[i], cb[c], cr[c], want);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[3 * i + k], want[k], 1.0) << "w=" << width << " i=" << i;
            }

            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::vector<float> r(width), g(width), b(width);
            for (unsigned i = 0; i < width; ++i) {
                r[i] = unit(rng);
                g[i] = unit(rng);
                b[i] = unit(rng);
            }
            YuvRow yuv = to_yuv_row(0, true, format, r, g, b);
            for (unsigned i = 0; i < width; ++i) {
                double want[3];
                ref_to_yuv(0, true, r[i], g[i], b[i], want);
                EXPECT_NEAR(yuv.y[i], want[0], 1.0) << "w=" << width << " i=" << i;
                // For format 6 each chroma sample comes from a pixel pair, which the per-pixel
                // model does not cover, so only luma is compared.
                if (format == 5) {
                    EXPECT_NEAR(yuv.cb[i], want[1], 1.0) << "w=" << width << " i=" << i;
                    EXPECT_NEAR(yuv.cr[i], want[2], 1.0) << "w=" << width << " i=" << i;
                }
            }
        }
    }
}

TEST(ColourConversion, RowsStepByTheirOwnPitches) {
    // Three rows, pitches wider than the rows; padding must stay untouched.
    const unsigned width = 11, rows = 3, in_pitch = 64, out_pitch = 128;
    // Each input row holds 11 samples in 22 of its 64 bytes, and each output row holds 66 bytes of
    // RGB words in 128.
    std::vector<uint8_t> y(in_pitch * rows), cb(in_pitch * rows), cr(in_pitch * rows);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned i = 0; i < width; ++i) {
            // Values change with both row and column, so reading a row at the wrong pitch shows
            // up; for example, row 2, pixel 10 has Y'=300+200+200=700.
            reinterpret_cast<uint16_t*>(&y[r * in_pitch])[i] = uint16_t(300 + 100 * r + 20 * i);
            reinterpret_cast<uint16_t*>(&cb[r * in_pitch])[i] = uint16_t(1000 + 50 * r);
            reinterpret_cast<uint16_t*>(&cr[r * in_pitch])[i] = uint16_t(3000 - 70 * i);
        }
    std::vector<uint8_t> out(out_pitch * rows, 0xAA);
    auto ctx = make(1, width, rows, 5, 11, false);
    const void* src[3] = {y.data(), cb.data(), cr.data()};
    unsigned pitches[3] = {in_pitch, in_pitch, in_pitch};
    void* dst[1] = {out.data()};
    unsigned dst_pitch[1] = {out_pitch};
    csc_convert(ctx.get(), src, pitches, dst, dst_pitch, 1);
    for (unsigned r = 0; r < rows; ++r) {
        const uint16_t* o = reinterpret_cast<const uint16_t*>(&out[r * out_pitch]);
        for (unsigned i = 0; i < width; ++i) {
            double want[3];
            ref_to_rgb(1, false, 300 + 100 * r + 20 * i, 1000 + 50 * r, 3000 - 70 * i, want);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[3 * i + k], want[k], 1.0) << r << "," << i;
        }
        // Bytes 66 (11 pixels of six bytes each) to 127 of every output row are padding and must
        // keep 0xAA.
        for (unsigned b = width * 6; b < out_pitch; ++b) EXPECT_EQ(out[r * out_pitch + b], 0xAA) << r << "," << b;
    }
}

TEST(ColourConversion, ZeroRowsOrWidthWritesNothing) {
    // Both cases share out, so the check after the second case also covers what the first left
    // behind.
    std::vector<uint16_t> plane(64, 1000), out(64, 0x1234);
    // Zero width with four rows, then 16 pixels with zero rows; either must leave every output
    // word at 0x1234.
    for (auto [w, rows] : {std::pair<unsigned, unsigned>{0, 4}, {16, 0}}) {
        auto ctx = make(1, w, rows, 6, 11, false);
        const void* src[3] = {plane.data(), plane.data(), plane.data()};
        unsigned pitches[3] = {128, 128, 128};
        void* dst[1] = {out.data()};
        unsigned dst_pitch[1] = {128};
        csc_convert(ctx.get(), src, pitches, dst, dst_pitch, 1);
        for (uint16_t v : out) EXPECT_EQ(v, 0x1234);
    }
}

TEST(ColourConversion, ChromaStaysWithinItsLimits) {
    std::mt19937 rng(3);
    // Inputs from -0.5 to 1.5 lie outside the RGB cube and push chroma past its limits, so the
    // converter's chroma clamp is exercised.
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
    const unsigned width = 37;
    for (bool full : {false, true}) {
        // These are the same lo and hi bounds that range_for gives for each range.
        const int lo = full ? 0 : 256, hi = full ? 4095 : 3840;
        for (int format : {5, 6}) {
            for (unsigned matrix : {0u, 1u, 2u}) {
                std::vector<float> r(width), g(width), b(width);
                // Corners of the cube first, then values outside 0..1.
                for (unsigned i = 0; i < width; ++i) {
                    if (i < 8) {
                        // The bits of i pick the corner: i=5 (binary 101) gives red 1, green 0 and
                        // blue 1.
                        r[i] = float(i & 1);
                        g[i] = float((i >> 1) & 1);
                        b[i] = float((i >> 2) & 1);
                    } else {
                        r[i] = wide(rng);
                        g[i] = wide(rng);
                        b[i] = wide(rng);
                    }
                }
                YuvRow yuv = to_yuv_row(matrix, full, format, r, g, b);
                for (size_t i = 0; i < yuv.cb.size(); ++i) {
                    EXPECT_GE(yuv.cb[i], lo);
                    EXPECT_LE(yuv.cb[i], hi);
                    EXPECT_GE(yuv.cr[i], lo);
                    EXPECT_LE(yuv.cr[i], hi);
                }
            }
        }
    }
}

TEST(ColourConversion, EqualPairIn422MatchesThe444Chroma) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const unsigned width = 21;  // vector part, tail and a lone last pixel
    std::vector<float> r(width), g(width), b(width);
    // Pixels come in equal pairs, and i=20 has no partner because min(i+2, width) stops at 21.
    for (unsigned i = 0; i < width; i += 2) {
        float cr = unit(rng), cg = unit(rng), cbv = unit(rng);
        for (unsigned k = i; k < std::min(i + 2, width); ++k) {
            r[k] = cr;
            g[k] = cg;
            b[k] = cbv;
        }
    }
    for (unsigned matrix : {0u, 1u, 2u}) {
        YuvRow full = to_yuv_row(matrix, false, 5, r, g, b);
        YuvRow half = to_yuv_row(matrix, false, 6, r, g, b);
        // Sharing chroma must not change Y', so luma matches exactly.
        EXPECT_EQ(full.y, half.y);
        for (unsigned k = 0; k < half.cb.size(); ++k) {
            // With both pixels of a pair alike, the 4:2:2 sample must equal the 4:4:4 sample of
            // the pair's first pixel exactly, not merely within one unit.
            EXPECT_EQ(half.cb[k], full.cb[2 * k]) << "matrix " << matrix << " pair " << k;
            EXPECT_EQ(half.cr[k], full.cr[2 * k]) << "matrix " << matrix << " pair " << k;
        }
    }
}

TEST(ColourConversion, OddWidth422UsesThePairSampleForTheLastPixel) {
    // Width 3 with two chroma samples: pixel 2 is the lone last pixel, takes sample 1 (Cb 2600, Cr
    // 1700) and lands in words 6..8.
    std::vector<uint16_t> y = {1000, 2000, 3000}, cb = {1500, 2600}, cr = {2500, 1700};
    auto out = to_rgb_row(1, false, 6, y, cb, cr);
    ASSERT_EQ(out.size(), 9u);
    double want[3];
    ref_to_rgb(1, false, 3000, 2600, 1700, want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[6 + k], want[k], 1.0);
}

TEST(ColourConversion, OnlyZeroAndTwoLeaveBT709) {
    std::vector<uint16_t> y(9, 2000), cb(9, 1200), cr(9, 3100);
    auto bt709 = to_rgb_row(1, false, 5, y, cb, cr);
    // Matrix numbers 3, 9 and 100 must all give the same words as matrix 1.
    for (unsigned m : {3u, 9u, 100u}) EXPECT_EQ(to_rgb_row(m, false, 5, y, cb, cr), bt709) << m;
    EXPECT_NE(to_rgb_row(0, false, 5, y, cb, cr), bt709);
    EXPECT_NE(to_rgb_row(2, false, 5, y, cb, cr), bt709);
}

// Export (Y'CbCr to 16-bit RGB) and insertion (float RGB back to Y'CbCr),
// as the PNG writer and the insertion editor chain them.
TEST(ColourConversion, ExportThenInsertReturnsTheOriginal) {
    std::mt19937 rng(5);
    // Colours between 0.02 and 0.98 stay clear of the clamps, so nothing is lost along the way and
    // the second conversion can return the original words.
    std::uniform_real_distribution<float> unit(0.02f, 0.98f);
    const unsigned width = 45;
    for (unsigned matrix : {0u, 1u, 2u}) {
        for (int format : {5, 6}) {
            // Pairs share a colour so that 4:2:2's shared chroma keeps every
            // pixel inside the RGB cube.
            std::vector<float> r(width), g(width), b(width);
            for (unsigned i = 0; i < width; ++i) {
                if (i % 2 == 1) {
                    r[i] = r[i - 1];
                    g[i] = g[i - 1];
                    b[i] = b[i - 1];
                    continue;
                }
                r[i] = unit(rng);
                g[i] = unit(rng);
                b[i] = unit(rng);
            }
            YuvRow orig = to_yuv_row(matrix, false, format, r, g, b);
            auto rgb = to_rgb_row(matrix, false, format, orig.y, orig.cb, orig.cr);
            std::vector<float> r2(width), g2(width), b2(width);
            for (unsigned i = 0; i < width; ++i) {
                // The 16-bit export is scaled back to 0..1 floats, the form that to_yuv_row takes.
                r2[i] = rgb[3 * i] / 65535.0f;
                g2[i] = rgb[3 * i + 1] / 65535.0f;
                b2[i] = rgb[3 * i + 2] / 65535.0f;
            }
            YuvRow back = to_yuv_row(matrix, false, format, r2, g2, b2);
            for (unsigned i = 0; i < width; ++i) EXPECT_NEAR(back.y[i], orig.y[i], 1) << matrix << " " << i;
            for (size_t i = 0; i < orig.cb.size(); ++i) {
                EXPECT_NEAR(back.cb[i], orig.cb[i], 1) << matrix << " " << format << " " << i;
                EXPECT_NEAR(back.cr[i], orig.cr[i], 1) << matrix << " " << format << " " << i;
            }
        }
    }
}

// The vector members against their plain twins over whole rows: they may
// differ only by the rounding rule, one unit at most.
TEST(ColourConversion, VectorMembersAgreeWithPlainTwins) {
    std::mt19937 rng(13);
    // 64 pixels make eight whole vector groups, and chroma planes as long as luma give both the
    // 4:4:4 and 4:2:2 members enough samples.
    const unsigned width = 64, chroma = 64;
    std::vector<uint16_t> y(width), cb(chroma), cr(chroma);
    // Values span the whole 12-bit range, including those outside the limited ranges, so the
    // clamping paths are compared too.
    std::uniform_int_distribution<int> any(0, 4095);
    for (unsigned i = 0; i < width; ++i) {
        y[i] = uint16_t(any(rng));
        cb[i] = uint16_t(any(rng));
        cr[i] = uint16_t(any(rng));
    }
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    std::vector<float> r(width), g(width), b(width);
    for (unsigned i = 0; i < width; ++i) {
        r[i] = unit(rng);
        g[i] = unit(rng);
        b[i] = unit(rng);
    }
    struct Pair {
        int format;
        csc_member plain, vector;
        bool to_rgb;
    } pairs[] = {
        {5, yuv444_planar_to_rgb, yuv444_16bit_planar_to_rgb_sse, true},
        {6, yuv422_planar_to_rgb, yuv422_16bit_planar_to_rgb_sse, true},
        {5, RGB::rgb_to_yuv444, RGB::rgb_to_yuv444_16bit_sse, false},
        {6, RGB::rgb_to_yuv422, RGB::rgb_to_yuv422_16bit_sse_norm_chroma, false},
    };
    for (const Pair& p : pairs) {
        for (bool full : {false, true}) {
            std::vector<uint16_t> out_plain[3], out_vec[3];
            for (auto* outs : {out_plain, out_vec}) {
                // For RGB output the source is the tested format and the destination is 11;
                // otherwise the source is 12 and the destination is the tested format.
                auto ctx = make(2, width, 1, p.to_rgb ? p.format : 12, p.to_rgb ? 11 : p.format, full);
                auto* c = static_cast<CSCContext*>(ctx.get());
                // Every plane is zeroed to the same size on both passes, so planes a member leaves
                // unwritten still compare equal.
                for (int k = 0; k < 3; ++k) outs[k].assign(3 * width, 0);
                const void* src_yuv[3] = {y.data(), cb.data(), cr.data()};
                const void* src_rgb[3] = {r.data(), g.data(), b.data()};
                unsigned pitches[3] = {4 * width, 4 * width, 4 * width};
                // The context is given pointers to arrays local to this iteration, so the member
                // is called before the iteration ends.
                c->src = p.to_rgb ? src_yuv : src_rgb;
                c->src_pitch = pitches;
                for (int k = 0; k < 3; ++k) {
                    c->dst[k] = outs[k].data();
                    c->dst_pitch[k] = 6 * width;
                }
                (outs == out_plain ? p.plain : p.vector)(c);
            }
            for (int k = 0; k < 3; ++k)
                for (size_t i = 0; i < out_plain[k].size(); ++i)
                    EXPECT_NEAR(out_plain[k][i], out_vec[k][i], 1) << "format " << p.format << " plane " << k << " i " << i;
        }
    }
}

}  // namespace

TEST(ColourConversion, EveryKernelLevelConvertsAlike) {
    // Contexts take their members when made (forcing a level after would
    // not reach them); 37 pixels leave a tail after the vector groups.
    std::mt19937 rng(29);
    const unsigned width = 37;
    std::uniform_int_distribution<int> any(0, 4095);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    // 4:4:4 chroma is width long and 4:2:2 chroma is (37+1)/2=19 long, with every sample drawn
    // from 0..4095.
    std::vector<uint16_t> y(width), c444(width), d444(width), c422((width + 1) / 2), d422((width + 1) / 2);
    for (auto* v : {&y, &c444, &d444, &c422, &d422})
        for (auto& s : *v) s = uint16_t(any(rng));
    std::vector<float> r(width), g(width), b(width);
    for (auto* v : {&r, &g, &b})
        for (auto& s : *v) s = unit(rng);
    // Concatenates every conversion across matrices, ranges and formats into one vector, so two
    // levels can be compared word by word.
    auto run_all = [&] {
        std::vector<uint16_t> all;
        for (unsigned matrix : {0u, 1u, 2u})
            for (bool full : {false, true}) {
                for (const auto& row : {to_rgb_row(matrix, full, 5, y, c444, d444), to_rgb_row(matrix, full, 6, y, c422, d422)})
                    all.insert(all.end(), row.begin(), row.end());
                for (int format : {5, 6}) {
                    const YuvRow out = to_yuv_row(matrix, full, format, r, g, b);
                    for (const auto* p : {&out.y, &out.cb, &out.cr}) all.insert(all.end(), p->begin(), p->end());
                }
            }
        return all;
    };
    // The plain level's output is the reference that every level from 1 up to the machine's own is
    // held to.
    InstructionSet::force_level(KernelLevel::plain);
    const std::vector<uint16_t> plain = run_all();
    for (int level = 1; level <= int(InstructionSet::machine_level()); ++level) {
        InstructionSet::force_level(KernelLevel(level));
        // The vector members round their float sums in another order: at
        // most one step apart, as their twin test holds them.
        const std::vector<uint16_t> got = run_all();
        ASSERT_EQ(got.size(), plain.size());
        int worst = 0;
        // Tracking the largest absolute difference lets one message report the worst case for the
        // level.
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(plain[i])));
        EXPECT_LE(worst, 1) << "level " << level;
    }
    InstructionSet::force_level(KernelLevel::avx2);
}
