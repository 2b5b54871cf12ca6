// The inverse transform: vector kernel against its plain twin, and against
// a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/prores_idct.h"
#include "codecs/prores_kernels.h"
#include "runtime/instruction_set.h"

namespace {

struct Blocks {
    alignas(16) int16_t v[64 * 8];
};

TEST(ProresIdct, VectorKernelMatchesPlainBitForBit) {
    const InstructionSet& is = InstructionSet::get();
    if (!(is.ssse3 && is.sse41)) GTEST_SKIP() << "no SSE4.1";
    std::mt19937 rng(11);
    alignas(16) uint16_t q[64];
    for (int round = 0; round < 3000; ++round) {
        Blocks a;
        // Saturating inputs, typical ones, and sparse ones.
        const int kind = round % 4;
        for (int i = 0; i < 64 * 8; ++i) {
            int v;
            if (kind == 0) v = int(rng() % 65536) - 32768;
            else if (kind == 1) v = (rng() % 2) ? 32767 : -32768;
            else if (kind == 2) v = int(rng() % 801) - 400;
            else v = (rng() % 8 == 0) ? int(rng() % 201) - 100 : 0;
            a.v[i] = int16_t(v);
        }
        for (int i = 0; i < 64; ++i) q[i] = uint16_t(kind == 0 ? rng() % 65536 : 1 + rng() % (kind == 1 ? 40000 : 200));
        Blocks b = a;
        prores_idct_c(a.v, q, 8);
        prores_idct_sse41(b.v, q, 8);
        ASSERT_EQ(0, std::memcmp(a.v, b.v, sizeof a.v)) << "round " << round;
    }
}

// Dequantised coefficient c * q; the samples are 2048 + the orthonormal
// IDCT, to the nearest step, clamped to 12 bits.
TEST(ProresIdct, WithinOneStepOfTheExactTransform) {
    std::mt19937 rng(5);
    const double pi = 3.14159265358979323846;
    alignas(16) uint16_t q[64];
    for (auto& v : q) v = 2;
    int worst = 0;
    double bias = 0;
    int n = 0;
    for (int round = 0; round < 2000; ++round) {
        alignas(16) int16_t blk[64];
        const int range = round % 2 ? 2000 : 60;
        for (int i = 0; i < 64; ++i) blk[i] = int16_t(int(rng() % (2 * range + 1)) - range);
        if (round % 3 == 0)
            for (int i = 1; i < 64; ++i) blk[i] /= 16;
        int16_t in[64];
        std::memcpy(in, blk, sizeof in);
        ProRes::transform_kernels().idct(blk, q, 1);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u)
                        s += (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125)) * 2.0 * in[8 * v + u] *
                             std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                const double exact = 2048 + s;
                if (exact < 0 || exact > 4095) continue;
                const int d = std::abs(blk[8 * y + x] - int(std::lround(exact)));
                worst = std::max(worst, d);
                bias += blk[8 * y + x] - exact;
                ++n;
            }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(std::abs(bias / n), 0.02);
}

TEST(ProresIdct, FlatBlocksStayFlatAndClampTo12Bits) {
    struct Case {
        int dc;  // dequantised DC (after the multiply)
        int sample;
    } cases[] = {{0, 2048}, {8, 2049}, {-8, 2047}, {4, 2049}, {8 * 2047, 4095},
                 {8 * 3000, 4095}, {-8 * 2048, 0}, {-8 * 4000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dc);
        alignas(16) uint16_t q[64];
        for (auto& v : q) v = 1;
        alignas(16) int16_t blk[128] = {};
        blk[0] = int16_t(c.dc);
        blk[64] = int16_t(c.dc);
        ProRes::transform_kernels().idct(blk, q, 2);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(blk[i], c.sample) << i;
    }
    EXPECT_EQ(prores_sample_from_idct(-20000), 0);
    EXPECT_EQ(prores_sample_from_idct(20000), 4095);
    EXPECT_EQ(prores_sample_from_idct(-2), 2048);
    EXPECT_EQ(prores_sample_from_idct(-3), 2047);
}

// The kernels that write into a picture: at every level the samples the
// in-place plain transform gives, each block at its place for one and
// two block columns, nothing written beside the blocks, and the blocks
// left zero.
TEST(ProresIdct, PutKernelsWriteThePlainSamplesAndLeaveTheBlocksZero) {
    const KernelLevel machine = InstructionSet::machine_level();
    const ProresIdctPutFn kernels[3] = {prores_idct_put_c, prores_idct_put_sse41, prores_idct_put_avx2};
    std::mt19937 rng(23);
    alignas(32) uint16_t q[64];
    // Kinds: any values, moderate, sparse, only the first row set (the
    // flat and horizontal blocks the vector kernels take a shorter way
    // through), and such blocks beside full ones; only the first 2 or 4
    // rows set (the other short ways), a few columns of each or all, and
    // such a block beside one with more rows.
    for (int round = 0; round < 2000; ++round) {
        const int count = 1 + round % 4, columns = 1 + (round / 4) % 2, kind = round % 7;
        // Rows and columns a block of kinds 5 and 6 may fill.
        const int filled_rows[2] = {2 + 2 * int(rng() % 2), 1 + int(rng() % 8)};
        // Columns filled in each row of each block: often four, the
        // light profiles' usual shape.
        int filled_cols[4][8];
        for (auto& block : filled_cols)
            for (int& row : block) row = rng() % 3 ? 4 : 1 + int(rng() % 8);
        const bool wide_values = rng() % 2;
        alignas(32) int16_t in[64 * 4];
        for (int i = 0; i < 64 * count; ++i) {
            int v;
            const bool first_row = i % 64 < 8, row_only = kind == 3 || (kind == 4 && (i / 64) % 2 == 0);
            const int shape = kind == 6 ? (i / 64) % 2 : 0;
            if (kind >= 5) {
                const bool inside = (i % 64) / 8 < filled_rows[shape] && i % 8 < filled_cols[i / 64][(i % 64) / 8];
                v = !inside ? 0 : wide_values ? int(rng() % 65536) - 32768 : int(rng() % 801) - 400;
            } else if (row_only) v = first_row ? int(rng() % 65536) - 32768 : 0;
            else if (kind == 0 || kind == 4) v = int(rng() % 65536) - 32768;
            else if (kind == 1) v = int(rng() % 801) - 400;
            else v = (rng() % 8 == 0) ? int(rng() % 201) - 100 : 0;
            in[i] = int16_t(v);
        }
        for (auto& v : q) v = uint16_t(kind == 0 || round % 2 ? rng() % 65536 : 1 + rng() % 200);
        alignas(32) int16_t expect[64 * 4];
        std::memcpy(expect, in, sizeof expect);
        prores_idct_c(expect, q, count);
        // A picture with a border around the blocks' place.
        const int pitch_words = 8 * columns + 13, rows = 8 * ((count + columns - 1) / columns) + 2;
        for (int level = 0; level <= int(machine); ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + " count " + std::to_string(count) + " columns " +
                         std::to_string(columns));
            std::vector<uint16_t> picture(size_t(pitch_words) * rows, 0xBEEF);
            alignas(32) int16_t blocks[64 * 4];
            std::memcpy(blocks, in, sizeof blocks);
            kernels[level](blocks, q, count, columns, reinterpret_cast<uint8_t*>(&picture[pitch_words + 1]),
                           2 * pitch_words);
            for (int i = 0; i < 64 * count; ++i) ASSERT_EQ(blocks[i], 0) << "block value " << i;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < pitch_words; ++x) {
                    const int bx = x - 1, by = y - 1;
                    const int block = by >= 0 && bx >= 0 && bx < 8 * columns ? (by / 8) * columns + bx / 8 : -1;
                    const uint16_t want = block >= 0 && block < count
                                              ? uint16_t(expect[64 * block + 8 * (by % 8) + bx % 8])
                                              : uint16_t(0xBEEF);
                    ASSERT_EQ(picture[size_t(y) * pitch_words + x], want) << "at " << x << "," << y;
                }
        }
    }
}

// The macroblock kernels: at every level, for 4:2:2 and 4:4:4, each
// component's blocks land where the plain transform puts them, within the
// planes' borders, and the macroblock is left zero. Blocks of every shape
// the vector kernel picks a way for (rows 1, 2, 4 or 8, four or eight
// columns) are mixed so that pairs differ.
TEST(ProresIdct, MacroblockKernelsPlaceEveryComponent) {
    const KernelLevel machine = InstructionSet::machine_level();
    const ProresIdctPutMbFn kernels[3] = {prores_idct_put_mb_c, prores_idct_put_mb_sse41, prores_idct_put_mb_avx2};
    std::mt19937 rng(41);
    alignas(32) uint16_t luma_q[64], chroma_q[64];
    for (int round = 0; round < 400; ++round) {
        const int chroma_blocks = round % 2 ? 4 : 2;
        for (int i = 0; i < 64; ++i) {
            luma_q[i] = uint16_t(round % 5 == 0 ? rng() % 65536 : 1 + rng() % 200);
            chroma_q[i] = uint16_t(round % 5 == 0 ? rng() % 65536 : 1 + rng() % 200);
        }
        alignas(32) int16_t in[768] = {};
        const int used[3] = {4, chroma_blocks, chroma_blocks};
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < used[c]; ++b) {
                static const int row_counts[4] = {1, 2, 4, 8};
                const int rows = row_counts[rng() % 4], cols = rng() % 2 ? 4 : 8;
                const bool wide = rng() % 4 == 0;
                for (int r = 0; r < rows; ++r)
                    for (int k = 0; k < cols; ++k)
                        if (rng() % 3)
                            in[256 * c + 64 * b + 8 * r + k] =
                                int16_t(wide ? int(rng() % 65536) - 32768 : int(rng() % 801) - 400);
            }
        // The expected samples, per component in picture order.
        alignas(32) int16_t expect[768];
        std::memcpy(expect, in, sizeof expect);
        prores_idct_c(expect, luma_q, 4);
        prores_idct_c(expect + 256, chroma_q, chroma_blocks);
        prores_idct_c(expect + 512, chroma_q, chroma_blocks);
        const int widths[3] = {16, chroma_blocks == 4 ? 16 : 8, chroma_blocks == 4 ? 16 : 8};
        for (int level = 0; level <= int(machine); ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + " chroma blocks " + std::to_string(chroma_blocks));
            std::vector<uint16_t> planes[3];
            uint8_t* dst[3];
            ptrdiff_t pitches[3];
            for (int c = 0; c < 3; ++c) {
                const int pitch_words = widths[c] + 5 + c;
                planes[c].assign(size_t(pitch_words) * 18, 0xBEEF);
                dst[c] = reinterpret_cast<uint8_t*>(&planes[c][pitch_words + 2]);
                pitches[c] = 2 * pitch_words;
            }
            alignas(32) int16_t mb[768];
            std::memcpy(mb, in, sizeof mb);
            kernels[level](mb, luma_q, chroma_q, chroma_blocks, dst, pitches);
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 64 * used[c]; ++i) ASSERT_EQ(mb[256 * c + i], 0) << "component " << c;
                const int pitch_words = widths[c] + 5 + c, columns = widths[c] / 8;
                for (int y = 0; y < 18; ++y)
                    for (int x = 0; x < pitch_words; ++x) {
                        const int bx = x - 2, by = y - 1;
                        const bool inside = bx >= 0 && bx < widths[c] && by >= 0 && by < 16;
                        const int block = inside ? (by / 8) * columns + bx / 8 : 0;
                        const uint16_t want =
                            inside ? uint16_t(expect[256 * c + 64 * block + 8 * (by % 8) + bx % 8]) : uint16_t(0xBEEF);
                        ASSERT_EQ(planes[c][size_t(y) * pitch_words + x], want)
                            << "component " << c << " at " << x << "," << y;
                    }
            }
        }
    }
}

}  // namespace
