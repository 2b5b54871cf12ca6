/*
 * Checks the sound cadence functions against fixed tables: how many audio samples each picture
 * gets, how many come before a picture, and which picture a sample count falls in. Each call
 * passes the sample rate, then 1, then the picture rate as a fraction.
 */
#include "runtime/cadence.h"

#include <gtest/gtest.h>

namespace {

TEST(Cadence, SamplesPerFrame) {
    struct Case { uint32_t num, den, rate; std::vector<uint32_t> per_frame; };
    // At 48 kHz the 1001 rates repeat a short pattern: 29.97 gives 1602, 1601, 1602, 1601, 1602,
    // five frames in 8008 samples, and 59.94 gives 801, 801, 800, 801, 801, five frames in 4004.
    const Case cases[] = {
        {30000, 1001, 48000, {1602, 1601, 1602, 1601, 1602, 1602}},
        {60000, 1001, 48000, {801, 801, 800, 801, 801, 801}},
        {25, 1, 48000, {1920, 1920}},
        {24, 1, 48000, {2000}},
        {24000, 1001, 48000, {2002}},
        {30, 1, 48000, {1600}},
        {60, 1, 48000, {800}},
        {48000, 1001, 48000, {1600}},
        {25, 1, 44100, {1764, 1764, 1764, 1764}},
        // Other rates follow the exact picture time, rounded down per frame
        // start: 44100 x 1001 / 30000 = 1471.47 a frame.
        {30000, 1001, 44100, {1471, 1471, 1472, 1471}},
        {24000, 1001, 96000, {4004, 4004}},
        {24000, 1001, 32000, {1334, 1335, 1335}},
    };
    for (const Case& c : cases)
        for (uint32_t f = 0; f < c.per_frame.size(); ++f)
            EXPECT_EQ(samples_per_frame(f, c.rate, 1, c.num, c.den), c.per_frame[f]) << c.num << "/" << c.den << " f" << f;
}

TEST(Cadence, SamplesBeforeFrame) {
    struct Case { uint32_t num, den, rate, frame, before; };
    // These are running sums of the per-frame counts: at 59.94, 801 + 801 + 800 = 2402 come before
    // frame 3, and at 29.97 one pattern's 8008 plus 1602 + 1601 gives 11211 before frame 7.
    const Case cases[] = {
        {30000, 1001, 48000, 0, 0},   {30000, 1001, 48000, 5, 8008},  {30000, 1001, 48000, 7, 11211},
        {60000, 1001, 48000, 1, 801}, {60000, 1001, 48000, 2, 1602},  {60000, 1001, 48000, 3, 2402},
        {60000, 1001, 48000, 4, 3203}, {60000, 1001, 48000, 5, 4004}, {25, 1, 48000, 10, 19200},
        {25, 1, 44100, 25, 44100},    {25, 1, 44100, 3, 5292},
        // 1798 pictures at 29.97 last 59.993 s: the sound of that time, not
        // of 1798 / 30 s at a rounded frame rate.
        {30000, 1001, 44100, 1798, 2645703}, {30000, 1001, 88200, 1798, 5291406},
        {24000, 1001, 32000, 1439, 1920585},
    };
    for (const Case& c : cases)
        EXPECT_EQ(samples_before_frame(c.frame, c.rate, 1, c.num, c.den), c.before) << c.num << " f" << c.frame;
}

TEST(Cadence, FrameFromSamples) {
    struct Case { uint32_t num, den, rate, samples, frame; };
    // Checked at picture starts: frame 1 of 29.97 begins at sample 1602, and 2645703 at 44.1 kHz
    // is where frame 1798 begins, so one sample less still lies in frame 1797.
    const Case cases[] = {
        {30000, 1001, 48000, 0, 0},    {30000, 1001, 48000, 1601, 0}, {30000, 1001, 48000, 1602, 1},
        {30000, 1001, 48000, 48000, 30}, {30, 1, 48000, 48000, 30},   {25, 1, 44100, 1763, 0},
        {25, 1, 44100, 1764, 1},       {25, 1, 48000, 47999, 24},
        {30000, 1001, 44100, 2645702, 1797}, {30000, 1001, 44100, 2645703, 1798},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_from_samples(c.samples, c.rate, 1, c.num, c.den), c.frame) << c.samples;
}

}  // namespace
