/*
 * Tests the fixed-point 8x8 forward DCT in its SSE form, fdct_sse, and its plain form, fdct_ref.
 * The two must agree bit for bit on random, saturating and in-place inputs, and give exact results
 * on constant blocks. On 12-bit data the SSE output must stay close to, and unbiased against, a
 * double-precision transform at half the orthonormal scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codecs/fdct.h"

namespace {

// Sixty-four coefficients in row-major 8x8 order, aligned to 16 bytes.
struct alignas(16) Block {
    int16_t v[64];
};

// Half the orthonormal 2-D DCT-II, in double precision: the scale the
// fixed-point transform approximates.
void exact_dct(const int16_t* s, double* out) {
    // u is the vertical and v the horizontal frequency, stored at out[8 * u + v]; for a constant
    // block c, the DC term is 0.5 * (1/2) / 4 * 64c = 4c, the value ConstantBlocks expects.
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += s[8 * y + x] * std::cos((2 * x + 1) * v * M_PI / 16) * std::cos((2 * y + 1) * u * M_PI / 16);
            const double ku = u ? 1.0 : 1.0 / std::sqrt(2.0), kv = v ? 1.0 : 1.0 / std::sqrt(2.0);
            out[8 * u + v] = 0.5 * ku * kv / 4 * sum;
        }
}

TEST(ForwardDct, ConstantBlocks) {
    for (int c : {0, 1, -1, 100, -777, 2047, -2048}) {
        Block in, out_sse, out_ref;
        for (auto& x : in.v) x = static_cast<int16_t>(c);
        ProRes::fdct_sse(in.v, out_sse.v);
        ProRes::fdct_ref(in.v, out_ref.v);
        for (int i = 0; i < 64; ++i) {
            // The row-1 rounding constant exceeds 2^18, so X[1][0] is always 1.
            const int expect = i == 0 ? 4 * c : i == 8 ? 1 : 0;
            EXPECT_EQ(out_sse.v[i], expect) << "c=" << c << " i=" << i;
            EXPECT_EQ(out_ref.v[i], expect) << "c=" << c << " i=" << i;
        }
    }
}

// Any rounding difference between the two paths shows as a byte mismatch; the fixed seed keeps the
// million blocks the same on every run.
TEST(ForwardDct, VectorEqualsPlainOnAMillionRandomBlocks) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> sample(-2048, 2047);
    Block in, a, b;
    for (int n = 0; n < 1000000; ++n) {
        for (auto& x : in.v) x = static_cast<int16_t>(sample(rng));
        ProRes::fdct_sse(in.v, a.v);
        ProRes::fdct_ref(in.v, b.v);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "block " << n;
    }
}

TEST(ForwardDct, VectorEqualsPlainOnSaturatingInputs) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const int16_t extremes[] = {-32768, 32767, -32767, 0, 16384, -16385, 4095, -4096};
    Block in, a, b;
    for (int n = 0; n < 200000; ++n) {
        for (auto& x : in.v) {
            // Every third block draws only from the extremes; the other blocks use the whole int16
            // range.
            if (n % 3 == 0) x = extremes[rng() % 8];
            else x = static_cast<int16_t>(any(rng));
        }
        ProRes::fdct_sse(in.v, a.v);
        ProRes::fdct_ref(in.v, b.v);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "block " << n;
    }
    // Alternating full-scale rows and columns drive every saturation.
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (int i = 0; i < 64; ++i) {
            const int y = i / 8, x = i % 8;
            // The four patterns are alternating rows, alternating columns, a checkerboard, and a
            // high top half over a low bottom half.
            const bool hi = pattern == 0 ? (y & 1) : pattern == 1 ? (x & 1) : pattern == 2 ? ((x ^ y) & 1) : (y < 4);
            in.v[i] = hi ? 32767 : -32768;
        }
        ProRes::fdct_sse(in.v, a.v);
        ProRes::fdct_ref(in.v, b.v);
        EXPECT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "pattern " << pattern;
    }
}

TEST(ForwardDct, InPlaceEqualsSeparateOutput) {
    std::mt19937 rng(99);
    Block in, out, inplace;
    for (int n = 0; n < 1000; ++n) {
        for (auto& x : in.v) x = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
        ProRes::fdct_sse(in.v, out.v);
        inplace = in;
        // Writing the output over the input must give the same block for both versions.
        ProRes::fdct_sse(inplace.v, inplace.v);
        ASSERT_EQ(std::memcmp(out.v, inplace.v, sizeof out.v), 0);
        inplace = in;
        ProRes::fdct_ref(inplace.v, inplace.v);
        ASSERT_EQ(std::memcmp(out.v, inplace.v, sizeof out.v), 0);
    }
}

TEST(ForwardDct, CloseToTheExactTransformOn12BitBlocks) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> sample(-2048, 2047);
    Block in, out;
    double exact[64];
    double mean_error[64] = {};
    long exact_hits = 0;
    const int blocks = 20000;
    for (int n = 0; n < blocks; ++n) {
        for (auto& x : in.v) x = static_cast<int16_t>(sample(rng));
        ProRes::fdct_sse(in.v, out.v);
        exact_dct(in.v, exact);
        for (int i = 0; i < 64; ++i) {
            const double err = out.v[i] - exact[i];
            // Each coefficient stays within 1.15 of the exact value, and within 8192 in magnitude,
            // for 12-bit input.
            ASSERT_LT(std::fabs(err), 1.15) << "coefficient " << i << " of block " << n;
            ASSERT_LE(std::abs(out.v[i]), 8192);
            mean_error[i] += err;
            if (out.v[i] == std::lround(exact[i])) ++exact_hits;
        }
    }
    // Averaged over 20000 blocks, each coefficient's error must stay under 0.02, and more than 90%
    // of all coefficients must equal the exact value rounded.
    for (int i = 0; i < 64; ++i) EXPECT_LT(std::fabs(mean_error[i] / blocks), 0.02) << "coefficient " << i;
    EXPECT_GT(static_cast<double>(exact_hits) / (64.0 * blocks), 0.9);
}

TEST(ForwardDct, FullScaleBlocksDoNotOverflow) {
    Block in, out;
    double exact[64];
    for (int sign : {-1, 1}) {
        // Checkerboards and ramps at the limits of the 12-bit range.
        for (int pattern = 0; pattern < 3; ++pattern) {
            for (int i = 0; i < 64; ++i) {
                const int y = i / 8, x = i % 8;
                const int v = pattern == 0 ? ((x + y) & 1 ? 2047 : -2048) : pattern == 1 ? (x < 4 ? 2047 : -2048)
                                                                                         : -2048 + 585 * y;
                // -1 - v maps 2047 to -2048 and back, so the flipped block stays 12-bit; the ramp
                // rises 585 per row, from -2048 at row 0 to -2048 + 585 * 7 = 2047 at row 7.
                in.v[i] = static_cast<int16_t>(sign > 0 ? v : -1 - v);
            }
            ProRes::fdct_sse(in.v, out.v);
            exact_dct(in.v, exact);
            for (int i = 0; i < 64; ++i) EXPECT_LT(std::fabs(out.v[i] - exact[i]), 1.15) << pattern << " " << i;
        }
    }
}

}  // namespace
