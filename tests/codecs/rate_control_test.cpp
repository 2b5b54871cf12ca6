#include <gtest/gtest.h>

#include <cmath>

#include "codecs/rate_control.h"

namespace {

struct FrameSizeCase {
    int profile, width, height, alpha, is444;
    uint32_t maximum, target;
};

TEST(RateControl, FrameSizeByProfileAndPictureSize) {
    const FrameSizeCase cases[] = {
        {2, 1920, 1080, 0, 0, 1032192, 917504},   // exactly the class-5 bound
        {3, 1920, 1080, 0, 0, 688128, 611669},
        {5, 1920, 1080, 0, 0, 212992, 189326},    // low 12 bits cleared
        {0, 1920, 1080, 0, 1, 2322432, 2064384},
        {2, 3840, 2160, 0, 0, 4145152, 3684579},  // above every bound: P / 2
        {2, 1920, 540, 0, 0, 884736, 786432},
        {1, 1920, 1080, 1, 1, 7769088, 1376256},  // alpha adds to the maximum only
        {4, 720, 486, 0, 0, 135168, 120149},      // exactly the class-0 bound
        {4, 720, 576, 0, 0, 159744, 141994},      // class 1: 344064 * 13 / 28
        {2, 1, 1, 0, 0, 294912, 262144},          // class 0
        {2, 2, 1179648, 0, 0, 1179648, 1048576}, // class 6 upper bound
    };
    for (const auto& c : cases) {
        const uint64_t v = RateControl::frame_size(c.profile, c.width, c.height, c.alpha, c.is444);
        EXPECT_EQ(v >> 32, c.maximum) << c.profile << " " << c.width << "x" << c.height;
        EXPECT_EQ(v & 0xFFFFFFFFu, c.target) << c.profile << " " << c.width << "x" << c.height;
    }
}

TEST(RateControl, FrameSizeRefusesUnknownProfileAndEmptyPicture) {
    EXPECT_EQ(RateControl::frame_size(6, 1920, 1080, 0, 0), 0u);
    EXPECT_EQ(RateControl::frame_size(-1, 1920, 1080, 0, 0), 0u);
    EXPECT_EQ(RateControl::frame_size(2, 0, 1080, 0, 0), 0u);
    EXPECT_EQ(RateControl::frame_size(2, 1920, 0, 0, 0), 0u);
    EXPECT_EQ(RateControl::frame_size(2, -16, 16, 0, 0), 0u);
}

TEST(RateControl, StartingScaleAndMatrixSet) {
    const struct {
        int profile, quant, index;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 2}, {4, 3, 3}, {5, 8, 4}, {6, 1, 1}, {-1, 1, 1}, {1000, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RateControl::get_quant(c.profile), c.quant) << c.profile;
        EXPECT_EQ(RateControl::get_index(c.profile), c.index) << c.profile;
    }
}

TEST(RateControl, PowerTableIsThreeToTheFraction) {
    EXPECT_EQ(RateControl::rc_3_to_power_table[0], 65536u);
    EXPECT_EQ(RateControl::rc_3_to_power_table[1], 65606u);
    EXPECT_EQ(RateControl::rc_3_to_power_table[1023], 196397u);
    for (int i = 0; i < 1024; ++i)
        EXPECT_EQ(RateControl::rc_3_to_power_table[i], std::lround(65536.0 * std::pow(3.0, i / 1024.0))) << i;
}

// With size_q - size_q3 = 1024 and size_q - budget = i the fraction is i.
int at_fraction(int q, int i) { return RateControl::interpolate_quant(2048 - i, q, 3 * q, 2048, 1024); }

TEST(RateControl, InterpolateQuantExamples) {
    const uint32_t size_q = 500000, size_q3 = 200000;
    EXPECT_EQ(RateControl::interpolate_quant(size_q, 8, 24, size_q, size_q3), 8);
    EXPECT_EQ(RateControl::interpolate_quant(size_q3, 8, 24, size_q, size_q3), 24);  // f = 1024 capped
    // Rounding by size: nearest integer, even from 37, multiple of 4 from 129.
    EXPECT_EQ(at_fraction(46, 977), 132);  // 131.21
    EXPECT_EQ(at_fraction(13, 985), 38);   // 37.40
    EXPECT_EQ(at_fraction(13, 960), 36);   // 36.41
    EXPECT_EQ(at_fraction(1, 512), 2);     // sqrt(3) = 1.73
    EXPECT_EQ(at_fraction(81, 1023), 244);  // 242.74 -> nearest multiple of 4
    // A budget above size_q wraps to the far end.
    EXPECT_EQ(RateControl::interpolate_quant(size_q + 1000, 8, 24, size_q, size_q3), 24);
}

TEST(RateControl, InterpolateQuantResultsStayBetweenTrialScales) {
    for (int q : {1, 3, 8, 9, 27, 72, 81}) {
        int last = 0;
        for (int i = 0; i < 1024; i += 7) {
            const int r = at_fraction(q, i);
            EXPECT_GE(r, last) << q << " " << i;  // monotonic in the fraction
            EXPECT_GE(r, q);
            EXPECT_LE(r, 3 * q + 2);  // rounding to a multiple of 4 may pass 3q
            if (r >= 129) {
                EXPECT_EQ(r % 4, 0);
            } else if (r >= 37) {
                EXPECT_EQ(r % 2, 0);
            }
            last = r;
        }
    }
}

TEST(RateControl, InterpolateQuantWithEqualSizesUsesLastTrialScale) {
    // Would divide by zero; the last trial scale is the known-good answer.
    EXPECT_EQ(RateControl::interpolate_quant(1000, 8, 24, 5000, 5000), 24);
    EXPECT_EQ(RateControl::interpolate_quant(9000, 81, 243, 5000, 5000), 243);
    EXPECT_EQ(RateControl::interpolate_quant(0, 243, 255, 0, 0), 255);
}

}  // namespace
