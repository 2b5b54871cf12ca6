// Frame rates worked out from a file's integers map to the standard rate
// they stand for, at every frame count and time scale a file may use.
#include "runtime/media_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

struct Rate {
    uint64_t num, den;  // frames per second = num / den
};

// What a file of `count` frames at `rate` holds for a time scale: one
// sample duration when it is a whole number of ticks (the ratio then is
// scale / duration), else the media duration rounded to ticks (the ratio
// is count * scale / duration).
void as_stored(Rate rate, uint64_t scale, uint64_t count, uint64_t* num, uint64_t* den) {
    if ((scale * rate.den) % rate.num == 0) {
        *num = scale;
        *den = scale * rate.den / rate.num;
        return;
    }
    *num = count * scale;
    *den = (2 * count * scale * rate.den + rate.num) / (2 * rate.num);
}

TEST(ExactFrameRate, EveryStandardRateAtEveryCountAndScale) {
    const Rate rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    const uint64_t counts[] = {1, 2, 9, 15, 18, 27, 30, 60, 1000, 9999, 100000};
    for (const Rate& r : rates) {
        const unsigned want_num = r.den == 1 ? unsigned(r.num * 1000) : unsigned(r.num);
        const unsigned want_den = r.den == 1 ? 1000 : 1001;
        // The rate itself as the time scale: the numerator of the ratio.
        for (uint64_t scale : {r.num, uint64_t(600), uint64_t(12800), uint64_t(90000)}) {
            for (uint64_t count : counts) {
                uint64_t num = 0, den = 0;
                as_stored(r, scale, count, &num, &den);
                // Too few ticks to tell 23.976 from 24 (one frame of
                // 23.976 at 600 ticks is 25 ticks, exactly 24 fps): no file
                // can say which it is.
                if ((scale * r.den) % r.num != 0 && den < 1250) continue;
                unsigned n = 0, d = 0;
                exact_fps_to_rational(num, den, n, d);
                EXPECT_EQ(n, want_num) << r.num << "/" << r.den << " scale " << scale << " count " << count;
                EXPECT_EQ(d, want_den) << r.num << "/" << r.den << " scale " << scale << " count " << count;
            }
        }
    }
}

// 25 fps at 12800 ticks a second (what ffmpeg writes) through the media
// duration: a float division put thousands of frame counts below 25, in
// the 24 fps range.
TEST(ExactFrameRate, TwentyFiveAtEveryFrameCount) {
    for (uint64_t count = 1; count <= 100000; ++count) {
        unsigned n = 0, d = 0;
        exact_fps_to_rational(count * 12800, count * 512, n, d);
        ASSERT_EQ(n, 25000u) << count;
        ASSERT_EQ(d, 1000u) << count;
    }
}

// Rates that are not near a standard one, and a track that says nothing,
// keep the ranges they always fell into.
TEST(ExactFrameRate, OtherRatesKeepTheirRanges) {
    struct Case { uint64_t num, den; unsigned n, d; };
    const Case cases[] = {
        {15, 1, 24000, 1001}, {0, 0, 24000, 1001}, {25, 0, 24000, 1001}, {27, 1, 25000, 1000},
        {120000, 1001, 120000, 1001}, {100, 1, 100000, 1000}, {48, 1, 48000, 1000}, {240, 1, 120000, 1000},
    };
    for (const Case& c : cases) {
        unsigned n = 0, d = 0;
        exact_fps_to_rational(c.num, c.den, n, d);
        EXPECT_EQ(n, c.n) << c.num << "/" << c.den;
        EXPECT_EQ(d, c.d) << c.num << "/" << c.den;
    }
}

}  // namespace
