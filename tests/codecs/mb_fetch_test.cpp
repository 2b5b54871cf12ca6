/*
 * Tests the macroblock fetch kernels, which read one 16×16 macroblock of a source picture in an
 * encoder input format and write 768 centred 16-bit values as twelve 8×8 blocks. Source builds
 * 64-byte aligned planes in each layout and hands out plane pointers at a macroblock through the
 * format's MBFetchOps. place_of gives the sample each output value should hold. The edge kernel is
 * checked value by value, and the whole kernel against the edge kernel followed by fdct_sse.
 * fetch_slice is checked against a centre-padded picture, and the plain, sse41 and avx2 tables
 * against one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/fdct.h"
#include "codecs/mb_fetch.h"
#include "codecs/prores_kernels.h"

namespace {

using ProRes::MBFetchOps;

bool is444(int f) { return f == 3 || f == 5; }
int sample_bytes(int f) { return f == 0 || f == 7 ? 1 : 2; }
// Largest sample per format: 8-bit for formats 0 and 7, 10-bit for 2 and 3, 12-bit for 4 and 5.
int max_value(int f) { return f == 0 || f == 7 ? 255 : f == 2 || f == 3 ? 1023 : 4095; }
// Scales a sample to 12 bits and subtracts 2048. An 8-bit 255 becomes 4080 − 2048 = 2032, and a
// 10-bit 512 becomes 0.
int centred(int f, int x) {
    const int shift = f == 0 || f == 7 ? 4 : f == 2 || f == 3 ? 2 : 0;
    return (x << shift) - 2048;
}

// A source picture in one of the encoder's input layouts, rows 64-byte
// aligned, with room to the right and below for the edge kernels.
class Source {
public:
    // Columns are the width rounded up to 16 plus 32, and rows are the height rounded up to 16
    // plus 16, all zeroed. Each pitch is rounded up to 64 bytes, which also keeps the size given
    // to aligned_alloc a multiple of 64. Format 4 at width 16 has 48 columns, or 96 bytes, pitched
    // to 128.
    Source(int format, int width, int height) : format_(format) {
        luma_cols_ = (width + 15) / 16 * 16 + 32;
        rows_ = (height + 15) / 16 * 16 + 16;
        // Packed format 7 has one plane of two bytes per luma column.
        const int nplanes = format == 7 ? 1 : 3;
        for (int k = 0; k < nplanes; ++k) {
            const int bytes = format == 7 ? 2 * luma_cols_ : cols(k) * sample_bytes(format);
            pitch_[k] = (bytes + 63) / 64 * 64;
            const size_t n = static_cast<size_t>(pitch_[k]) * rows_;
            storage_[k].reset(static_cast<uint8_t*>(aligned_alloc(64, n)));
            std::memset(storage_[k].get(), 0, n);
            plane_[k] = storage_[k].get();
        }
    }

    // Samples of component c (0 Y, 1 Cb, 2 Cr) in a row.
    int cols(int c) const { return c == 0 || is444(format_) ? luma_cols_ : luma_cols_ / 2; }

    void set(int c, int row, int x, int v) {
        if (format_ == 7) {
            uint8_t* p = plane_[0] + static_cast<size_t>(row) * pitch_[0];
            // In a packed row, luma x sits at byte 2x + 1, and chroma sample x sits at 4x for Cb
            // and 4x + 2 for Cr.
            p[c == 0 ? 2 * x + 1 : c == 1 ? 4 * x : 4 * x + 2] = static_cast<uint8_t>(v);
            return;
        }
        uint8_t* p = plane_[c] + static_cast<size_t>(row) * pitch_[c];
        if (sample_bytes(format_) == 1) {
            p[x] = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(p + 2 * x, &w, 2);
        }
    }
    // Every sample of the allocation from f(c, row, x).
    template <typename F>
    void fill(F f) {
        // Covers every row and column of the allocation, padding included.
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < cols(c); ++x) set(c, r, x, f(c, r, x));
    }

    const uint8_t* const* planes() const { return plane_; }
    const int* pitches() const { return pitch_; }
    int format() const { return format_; }
    // Plane pointers at macroblock (mx, my).
    void at(int mx, int my, const uint8_t** out) const {
        const MBFetchOps& ops = ProRes::mb_fetch_ops(format_);
        for (int k = 0; k < 3; ++k)
            out[k] = k < ops.planes ? plane_[k] + static_cast<size_t>(16 * my) * pitch_[k] + mx * ops.bytes_per_mb[k]
                                    : nullptr;
    }

private:
    // Pairs the storage with free, to match aligned_alloc.
    struct Free {
        void operator()(uint8_t* p) const { free(p); }
    };
    int format_;
    int luma_cols_ = 0;
    int rows_ = 0;
    std::unique_ptr<uint8_t, Free> storage_[3];
    uint8_t* plane_[3] = {nullptr, nullptr, nullptr};
    int pitch_[3] = {0, 0, 0};
};

// Twelve blocks of 64 values: 4 luma, then 4 Cb, then 4 Cr.
struct alignas(16) Macroblock {
    int16_t v[768];
};

// Which component, row and column of the macroblock a value holds, or -1.
struct Place {
    int component, row, col;
};
// Luma blocks run top-left, top-right, bottom-left, bottom-right. 4:4:4 chroma blocks run down
// first instead: k % 2 picks the upper or lower rows and k / 2 the column half. 4:2:2 chroma, 8
// columns wide, uses only k 0 and 1, one per row half. For example, index 400 is block 6, element
// 16: in 4:4:4 it is Cb row 2, column 8, and in 4:2:2 it is unused.
Place place_of(int format, int index) {
    const int b = index / 64, e = index % 64;
    if (b < 4) return {0, (b / 2) * 8 + e / 8, (b % 2) * 8 + e % 8};
    const int comp = b < 8 ? 1 : 2;
    const int k = (b - 4) % 4;
    if (is444(format)) return {comp, (k % 2) * 8 + e / 8, (k / 2) * 8 + e % 8};
    if (k >= 2) return {-1, 0, 0};
    return {comp, k * 8 + e / 8, e % 8};
}

const int kAllFormats[] = {0, 2, 3, 4, 5, 7};
// Formats covered by the fused test, which leaves out packed format 7.
const int kFusedFormats[] = {0, 2, 3, 4, 5};

// Sample values that differ with component, row and column, kept inside the format's range by the
// modulus.
int distinct_value(int format, int c, int r, int x) {
    return (c * 97 + r * 31 + x * 7 + 5) % (max_value(format) + 1);
}

// Widths and heights outside 0..16, negatives included, must act as if clamped.
TEST(MacroblockFetch, GeneralKernelPlacesEverySampleByWidthAndHeight) {
    const struct {
        int w, h;
    } sizes[] = {{16, 16}, {1, 16}, {9, 16}, {7, 16}, {15, 5}, {16, 3}, {40, 40}, {3, 1}, {0, 16}, {16, 0}, {-4, 8}, {8, -1}};
    for (int f : kAllFormats) {
        Source src(f, 16, 16);
        src.fill([&](int c, int r, int x) { return distinct_value(f, c, r, x); });
        const uint8_t* p[3];
        src.at(0, 0, p);
        for (const auto& s : sizes) {
            Macroblock mb;
            // 0x55 bytes mark values the kernel did not write. Every value the test does not
            // expect as a sample must be 0, unused 4:2:2 chroma blocks included.
            std::memset(mb.v, 0x55, sizeof mb.v);
            ProRes::mb_fetch_ops(f).edge(p, src.pitches(), mb.v, s.w, s.h);
            const int H = std::clamp(s.h, 0, 16);
            int W = std::clamp(s.w, 0, 16);
            // 4:2:2 reads luma in pairs, so an odd width also takes its right neighbour: width 9
            // yields 10 luma columns and 5 chroma columns.
            if (!is444(f) && s.h > 0) W += W & 1;  // pairs of luma columns
            for (int i = 0; i < 768; ++i) {
                const Place pl = place_of(f, i);
                const int cols = pl.component <= 0 || is444(f) ? W : W / 2;
                int expect = 0;
                // A width of 0 or below leaves every value at 0, whatever the height.
                if (pl.component >= 0 && s.w > 0 && pl.row < H && pl.col < cols)
                    expect = static_cast<int16_t>(centred(f, distinct_value(f, pl.component, pl.row, pl.col)));
                ASSERT_EQ(mb.v[i], expect) << "format " << f << " w " << s.w << " h " << s.h << " value " << i;
            }
        }
    }
}

TEST(MacroblockFetch, CentringOfExtremeSamples) {
    const struct {
        int format, sample, value;
    } cases[] = {{0, 0, -2048}, {0, 128, 0},    {0, 255, 2032},  {7, 255, 2032}, {7, 0, -2048},
                 {2, 0, -2048}, {2, 512, 0},    {2, 1023, 2044}, {3, 0, -2048},  {3, 512, 0},
                 {3, 1023, 2044}, {4, 4095, 2047}, {4, 2048, 0},  {5, 0, -2048},  {5, 4095, 2047}};
    // Each used value must be the centred sample. 8-bit 128, 10-bit 512 and 12-bit 2048 give 0,
    // and 8-bit 255 gives 2032.
    for (const auto& c : cases) {
        Source src(c.format, 16, 16);
        src.fill([&](int, int, int) { return c.sample; });
        const uint8_t* p[3];
        src.at(0, 0, p);
        Macroblock mb;
        ProRes::mb_fetch_ops(c.format).edge(p, src.pitches(), mb.v, 16, 16);
        for (int i = 0; i < 768; ++i)
            if (place_of(c.format, i).component >= 0) {
                ASSERT_EQ(mb.v[i], c.value) << c.format << " " << c.sample;
            }
    }
}

// Swapping each pair of luma bytes in the packed layout must swap neighbouring luma columns in the
// output and leave Cb and Cr untouched. Pairs never cross an 8-column block edge, so the neighbour
// stays in the same block row.
TEST(MacroblockFetch, PackedLumaSwapLeavesChroma) {
    Source a(7, 16, 16), b(7, 16, 16);
    a.fill([](int c, int r, int x) { return (c * 50 + r * 9 + x * 13) & 255; });
    b.fill([](int c, int r, int x) {
        if (c == 0) x ^= 1;  // the two luma bytes of each pair swapped
        return (c * 50 + r * 9 + x * 13) & 255;
    });
    const uint8_t *pa[3], *pb[3];
    a.at(0, 0, pa);
    b.at(0, 0, pb);
    Macroblock ma, mbb;
    ProRes::mb_fetch_ops(7).edge(pa, a.pitches(), ma.v, 16, 16);
    ProRes::mb_fetch_ops(7).edge(pb, b.pitches(), mbb.v, 16, 16);
    for (int i = 0; i < 768; ++i) {
        const Place pl = place_of(7, i);
        if (pl.component < 0) continue;
        if (pl.component == 0) {
            const int j = (i & ~7) | ((i & 7) ^ 1);  // neighbouring column in the same block row
            EXPECT_EQ(ma.v[i], mbb.v[j]);
        } else {
            EXPECT_EQ(ma.v[i], mbb.v[i]);
        }
    }
}

// The transform works per block. Giving Cb the Cr samples and Cr the Cb samples must therefore
// exchange blocks 4 to 7 with blocks 8 to 11, 256 values each, while luma stays equal.
TEST(MacroblockFetch, SwappingChromaPlanesSwapsChromaBlocks444) {
    for (int f : {3, 5}) {
        Source a(f, 16, 16), b(f, 16, 16);
        auto value = [&](int c, int r, int x) { return distinct_value(f, c, r, x); };
        a.fill(value);
        b.fill([&](int c, int r, int x) { return value(c == 0 ? 0 : 3 - c, r, x); });
        const uint8_t *pa[3], *pb[3];
        a.at(0, 0, pa);
        b.at(0, 0, pb);
        Macroblock ma, mbb;
        ProRes::mb_fetch_ops(f).whole(pa, a.pitches(), ma.v);
        ProRes::mb_fetch_ops(f).whole(pb, b.pitches(), mbb.v);
        EXPECT_EQ(std::memcmp(ma.v, mbb.v, 4 * 128), 0);
        EXPECT_EQ(std::memcmp(ma.v + 256, mbb.v + 512, 4 * 128), 0);
        EXPECT_EQ(std::memcmp(ma.v + 512, mbb.v + 256, 4 * 128), 0);
    }
}

// The whole-macroblock kernel against the general kernel followed by the
// stand-alone transform, on random and extreme samples; unused 4:2:2
// blocks keep their contents.
TEST(MacroblockFetch, FusedKernelEqualsGeneralFetchThenTransform) {
    // The fixed seed keeps the 300 trials per format repeatable. The modes cycle through random
    // samples, random extremes and all-maximum samples.
    std::mt19937 rng(5);
    for (int f : kFusedFormats) {
        for (int trial = 0; trial < 300; ++trial) {
            Source src(f, 16, 16);
            const int mode = trial % 3;
            src.fill([&](int, int, int) {
                const int m = max_value(f);
                return mode == 0 ? static_cast<int>(rng() % (m + 1)) : mode == 1 ? (rng() & 1 ? m : 0) : m;
            });
            const uint8_t* p[3];
            src.at(0, 0, p);
            Macroblock fused, plain, general, wide;
            // The 0x7B bytes must survive in the unused 4:2:2 blocks of each whole kernel's
            // output.
            std::memset(fused.v, 0x7B, sizeof fused.v);
            std::memset(plain.v, 0x7B, sizeof plain.v);
            std::memset(wide.v, 0x7B, sizeof wide.v);
            ProRes::mb_fetch_ops(f, KernelLevel::sse41).whole(p, src.pitches(), fused.v);
            // The current level: the two-block kernel where AVX2 is there.
            ProRes::mb_fetch_ops(f, KernelLevel::avx2).whole(p, src.pitches(), wide.v);
            ProRes::mb_fetch_ops(f, KernelLevel::plain).whole(p, src.pitches(), plain.v);
            ProRes::mb_fetch_ops(f).edge(p, src.pitches(), general.v, 16, 16);
            for (int b = 0; b < 12; ++b) {
                // Blocks filled in 4:2:2 are luma 0 to 3, Cb 4 and 5, and Cr 8 and 9; all twelve
                // are filled in 4:4:4.
                const bool used = b < 4 || is444(f) || b == 4 || b == 5 || b == 8 || b == 9;
                // The reference applies fdct_sse in place to the edge kernel's used blocks.
                if (used) ProRes::fdct_sse(general.v + 64 * b, general.v + 64 * b);
                for (int e = 0; e < 64; ++e) {
                    const int i = 64 * b + e;
                    const int16_t expect = used ? general.v[i] : 0x7B7B;
                    ASSERT_EQ(fused.v[i], expect) << "format " << f << " block " << b;
                    ASSERT_EQ(plain.v[i], expect) << "format " << f << " block " << b;
                    ASSERT_EQ(wide.v[i], expect) << "two blocks at once, format " << f << " block " << b;
                }
            }
        }
    }
}

// Whole slices of pictures whose sizes are not multiples of 16: the
// vector and plain kernel sets agree, and both equal a reference that pads
// the picture with the middle of the range and fetches every macroblock
// through the plain whole kernel. The samples beyond the picture are
// garbage, which must not reach the coefficients.
TEST(MacroblockFetch, SlicesAtPictureEdgesArePaddedWithTheCentre) {
    const struct {
        int w, h;
    } sizes[] = {{16, 16}, {40, 20}, {100, 37}, {129, 1}, {15, 15}, {720, 18}, {17, 33}, {7, 40}};
    std::mt19937 rng(11);
    for (int f : kAllFormats) {
        for (const auto& s : sizes) {
            // Columns the kernels may read: 4:2:2 pairs an odd last luma
            // column with the one to its right.
            const int luma_w = is444(f) ? s.w : s.w + (s.w & 1);
            const int chroma_w = is444(f) ? s.w : (s.w + 1) / 2;
            // A sample is inside when it lies within the picture, counting the extra odd luma
            // column.
            auto inside = [&](int c, int r, int x) { return r < s.h && x < (c == 0 ? luma_w : chroma_w); };
            Source src(f, s.w, s.h);
            src.fill([&](int c, int r, int x) {
                // Outside the picture, src gets random samples from a seeded generator, so only a
                // kernel that pads can match the reference.
                return inside(c, r, x) ? distinct_value(f, c, r, x) : static_cast<int>(rng() % (max_value(f) + 1));
            });
            const int pw = (s.w + 15) / 16 * 16, ph = (s.h + 15) / 16 * 16;
            Source padded(f, pw, ph);
            padded.fill([&](int c, int r, int x) {
                // The reference pads with the middle of the range, (max + 1) / 2, which centres to
                // 0: 128 for 8-bit, 512 for 10-bit and 2048 for 12-bit.
                return inside(c, r, x) ? distinct_value(f, c, r, x) : (max_value(f) + 1) / 2;
            });
            for (int y0 = 0; y0 < s.h; y0 += 16) {
                for (int x0 = 0; x0 < s.w; x0 += 128) {
                    // Slices hold up to 8 macroblocks at 128-pixel steps, and are shorter at the
                    // right edge. A 100×37 picture has 112 padded columns, so each row has one
                    // slice of 7; a 720-wide picture ends with a slice of 5 at x0 = 640.
                    const int mbs = std::min(8, (pw - x0) / 16);
                    std::vector<Macroblock> vec(mbs), plain(mbs), ref(mbs);
                    std::memset(vec.data(), 0, mbs * sizeof(Macroblock));
                    std::memset(plain.data(), 0, mbs * sizeof(Macroblock));
                    std::memset(ref.data(), 0, mbs * sizeof(Macroblock));
                    ProRes::fetch_slice(ProRes::mb_fetch_ops(f, KernelLevel::sse41), src.planes(), src.pitches(), s.w, s.h, x0, y0,
                                        mbs, vec[0].v);
                    ProRes::fetch_slice(ProRes::mb_fetch_ops(f, KernelLevel::plain), src.planes(), src.pitches(), s.w, s.h, x0,
                                        y0, mbs, plain[0].v);
                    for (int m = 0; m < mbs; ++m) {
                        const uint8_t* p[3];
                        // Each reference macroblock comes from the padded copy through the plain
                        // whole kernel.
                        padded.at(x0 / 16 + m, y0 / 16, p);
                        ProRes::mb_fetch_ops(f, KernelLevel::plain).whole(p, padded.pitches(), ref[m].v);
                    }
                    for (int m = 0; m < mbs; ++m)
                        for (int i = 0; i < 768; ++i) {
                            ASSERT_EQ(vec[m].v[i], plain[m].v[i])
                                << "format " << f << " " << s.w << "x" << s.h << " slice " << x0 << "," << y0
                                << " mb " << m << " value " << i;
                            ASSERT_EQ(vec[m].v[i], ref[m].v[i])
                                << "format " << f << " " << s.w << "x" << s.h << " slice " << x0 << "," << y0
                                << " mb " << m << " value " << i;
                        }
                }
            }
        }
    }
}

TEST(MacroblockFetch, MacroblockStepsByFormat) {
    const struct {
        int format, y, c, chroma_blocks, planes;
    } cases[] = {{0, 16, 8, 2, 3}, {2, 32, 16, 2, 3}, {3, 32, 32, 4, 3}, {4, 32, 16, 2, 3}, {5, 32, 32, 4, 3},
                 {7, 32, 0, 2, 1}, {9, 32, 0, 2, 1}};
    // Step sizes per format: 8-bit 4:2:2 moves 16 luma and 8 chroma bytes per macroblock, the
    // 16-bit formats move 32 luma bytes, and packed formats 7 and 9 move 32 bytes of their only
    // plane.
    for (const auto& c : cases) {
        const MBFetchOps& ops = ProRes::mb_fetch_ops(c.format);
        EXPECT_EQ(ops.bytes_per_mb[0], c.y) << c.format;
        EXPECT_EQ(ops.bytes_per_mb[1], c.c) << c.format;
        EXPECT_EQ(ops.chroma_blocks, c.chroma_blocks) << c.format;
        EXPECT_EQ(ops.planes, c.planes) << c.format;
        uint8_t buf[64];
        // The start pointers are distinct, so each plane's own advance can be measured.
        const uint8_t* p[3] = {buf, buf + 1, buf + 2};
        ops.next(p);
        EXPECT_EQ(p[0] - buf, c.y) << c.format;
        if (c.planes == 3) {
            EXPECT_EQ(p[1] - (buf + 1), c.c) << c.format;
        }
    }
    // The compile-time widths are expected to be 32 and 8, the same numbers the table gives as the
    // chroma steps of formats 5 and 0.
    EXPECT_EQ(ProRes::cs_mb_width<5>(2), 32);
    EXPECT_EQ(ProRes::cs_mb_width<0>(1), 8);
}

}  // namespace
