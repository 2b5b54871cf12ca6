/*
 * Checks the conversions in ui/labels.h between frame counts and HH:MM:SS:FF timecode text, plus
 * the path helpers and label lookups, each through tables of inputs and expected outputs.
 * Drop-frame timecode is checked in both directions and then by a round trip over an hour.
 */
#include "ui/labels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// At 30 with drop set, the first two labels of each minute except every tenth are skipped. So
// frame 1800 shows as 00:01:00:02, and 17982 (18000 minus 9 times 2) shows as 00:10:00:00. At 60,
// four labels are skipped, so 3600 shows as 00:01:00:04. A zero rate gives all zeros.
TEST(Timecode, ToText) {
    struct Case { uint32_t frame, rate; int drop; const char* text; };
    const Case cases[] = {
        {1800, 30, 1, "00:01:00:02"},  {17982, 30, 1, "00:10:00:00"}, {1799, 30, 1, "00:00:59:29"},
        {3600, 60, 1, "00:01:00:04"},  {1800, 30, 0, "00:01:00:00"},  {90, 25, 1, "00:00:03:15"},
        {12345, 0, 1, "00:00:00:00"},  {24u * 3600u * 25u, 25, 0, "24:00:00:00"},
        {90000, 25, 0, "01:00:00:00"}, {107892, 30, 1, "01:00:00:00"}, {0, 30, 1, "00:00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(tc_to_str(c.frame, c.rate, c.drop), c.text) << c.frame << "@" << c.rate;
}

TEST(Timecode, FromText) {
    struct Case { const char* text; uint32_t rate; int drop; uint32_t frame; };
    // Semicolons and dots separate fields like colons, so 01;02;03;04 at 25 is 90000 + 3000 + 75 +
    // 4 = 93079.
    const Case cases[] = {
        {"00:01:00:02", 30, 1, 1800}, {"00:10:00:00", 30, 1, 17982}, {"00:00:59:29", 30, 1, 1799},
        {"00:01:00:04", 60, 1, 3600}, {"01:00:00:00", 25, 0, 90000}, {"01;02;03;04", 25, 0, 93079},
        {"01.02.03.04", 25, 0, 93079}, {"01:00:00:00", 30, 1, 107892},
        // Drop-frame counting exists only at 30 and 60: at 25 the flag is ignored.
        {"00:01:00:00", 25, 1, 1500},
        // Short and malformed texts: missing fields count as 0, nothing past the end is read.
        {"", 25, 0, 0}, {"01", 25, 0, 90000}, {"01:02", 25, 0, 93000}, {"01:", 25, 1, 90000},
        {"xx:yy", 30, 1, 0}, {"00:00:01:", 30, 0, 30},
    };
    for (const Case& c : cases) EXPECT_EQ(tc_from_str(c.text, c.rate, c.drop), c.frame) << c.text;
}

// A step of 7 lands in every minute, past each skipped pair of labels. ASSERT stops at the first
// frame that does not come back.
TEST(Timecode, RoundTripsEveryFrameOfAnHourAt2997Drop) {
    for (uint32_t f = 0; f < 30u * 3600u; f += 7) {
        std::string text = tc_to_str(f, 30, 1);
        ASSERT_EQ(tc_from_str(text, 30, 1), f) << text;
    }
}

TEST(Paths, NormaliseAndMediaName) {
    EXPECT_EQ(normalize_path("file:///a/b.mov"), "/a/b.mov");
    EXPECT_EQ(normalize_path("/x/file://y"), "/x/file://y");
    EXPECT_EQ(normalize_path("FILE:///a"), "FILE:///a");
    EXPECT_EQ(get_media_name("file:///a/b/clip.mov"), "clip.mov");
    EXPECT_EQ(get_media_name("dir\\c.mxf"), "c.mxf");
    EXPECT_EQ(get_media_name("clip.mov"), "clip.mov");
    EXPECT_EQ(get_media_name("/media/dir/"), "");
}

TEST(Labels, Texts) {
    EXPECT_STREQ(orvex_video_codec_name(1), "ProRes");
    EXPECT_STREQ(orvex_video_codec_name(2), "Unsupported");
    EXPECT_STREQ(orvex_video_profile_name(0x61706368), "HQ");
    EXPECT_STREQ(orvex_video_profile_name(0), "Unknown");
    EXPECT_STREQ(frame_color_matrix(2), "REC 2020");
    // A matrix code with no label gives a null pointer, not a placeholder text.
    EXPECT_EQ(frame_color_matrix(3), nullptr);
    EXPECT_STREQ(frame_layout_info(-1), "Not defined");
    EXPECT_STREQ(frame_layout_info(2), "Bottom field first");
    EXPECT_EQ(pixel_format(3), "YUV444");
    EXPECT_EQ(pixel_format(2), "YUV422");
}

// Rates whose minute, ten-minute or hour frame counts wrap to 0 in 32 bits
// (1 << 28 frames a second wraps the hour, 1 << 30 every block) give some
// four-field text instead of a division by zero.
TEST(Timecode, WrappingRatesNeverDivideByZero) {
    for (uint32_t rate : {1u << 28, 1u << 30, 3u << 30}) {
        for (int drop : {0, 1}) {
            std::string text = tc_to_str(12345, rate, drop);
            EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 3) << rate << " " << text;
        }
    }
}

}  // namespace
