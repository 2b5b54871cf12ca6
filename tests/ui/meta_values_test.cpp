/*
 * Checks the text conversions of fixed-point metadata values and the code tables, timecode
 * patterns and presets behind the metadata editors. Gamma is 16.16 fixed point shown to two
 * rounded places, chromaticity is in units of 1/50000 and luminance in units of 1/10000, both
 * shown to four places. Each parser leaves its out-value untouched when it refuses, which the
 * sentinel 7 shows. The MXF tests fill the record with 0xFF bytes so that any field a call leaves
 * alone stays visible.
 */
#include "ui/meta_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

// 117964 in 16.16 is 1.79999, which rounds to 1.80. The colour column truncates instead: 117964 /
// 50000 = 2.35928 shows as 2.3592. Luminance is the value over 10000, here 11.7964.
TEST(ValueText, FixedPointToText) {
    struct Case { uint32_t value; const char* gamma; const char* colour; const char* luma; };
    const Case cases[] = {
        {117964, "1.80", "2.3592", "11.7964"},
        {65536, "1.00", "1.3107", "6.5536"},
        {0, "0.00", "0.0000", "0.0000"},
        {1, "0.00", "0.0000", "0.0001"},
        {15635, "0.24", "0.3127", "1.5635"},
        {34500, "0.53", "0.6900", "3.4500"},
        // A fraction that rounds up to 100 hundredths carries.
        {0x1FFFF, "2.00", "2.6214", "13.1071"},
        {10000000, "152.59", "200.0000", "1000.0000"},
        {0xFFFFFFFFu, "65536.00", "85899.3459", "429496.7295"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float16_16_to_str(c.value), c.gamma) << c.value;
        // Colour text is only checked for values that fit in 16 bits, so the colour column of the
        // larger rows goes unused.
        if (c.value <= 0xFFFF) {
            EXPECT_EQ(color_int_to_str(c.value), c.colour) << c.value;
        }
        EXPECT_EQ(luma_int_to_str(c.value), c.luma) << c.value;
    }
    // A chromaticity of 1.0 and above shows its whole part.
    EXPECT_EQ(color_int_to_str(50000), "1.0000");
    EXPECT_EQ(color_int_to_str(65535), "1.3107");
}

// ok false: refused, the value left as it was (sentinel 7).
struct ParseCase {
    const char* text;
    bool ok;
    uint32_t value;
};

// A fraction is padded to four places, so 0.5 reads as 5000, and a fifth place is dropped. A whole
// or fractional part that is not a number counts as 0, so x.0050 is 50 and 12.y is 120000.
TEST(ValueText, LuminanceFromText) {
    const ParseCase cases[] = {
        {"1000.0000", true, 10000000}, {"1000", true, 10000000}, {"0.5", true, 5000}, {"0.0001", true, 1},
        {"", true, 0}, {"x.0050", true, 50}, {"12.y", true, 120000}, {"1.2.3", true, 0},
        {"0.00015", true, 1},  // a fifth place is cut
        {"429496.7295", true, 0xFFFFFFFFu},
        // Beyond the 32-bit field: refused, not wrapped.
        {"429496.7296", false, 7}, {"999999.0000", false, 7}, {"99999999999999999999999.0", false, 7},
    };
    for (const ParseCase& c : cases) {
        // Starting at 7 tells a refusal, which must not write, apart from a parse that writes 0.
        uint32_t v = 7;
        EXPECT_EQ(str_to_luma_int(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// The value is the text times 50000, so 0.3127 gives 15635 and 1.3107 gives 65535, the most 16
// bits hold. That is why 1.3127 (65635) and 2.0000 are refused. Text with no point, such as 5, is
// accepted as 0.
TEST(ValueText, ChromaticityFromText) {
    const ParseCase cases[] = {
        {"0.3127", true, 15635}, {"0.6900", true, 34500}, {"0.0000", true, 0}, {"5", true, 0},
        {"0.5", true, 25000},  // half, not five ten-thousandths
        {".3127", true, 15635}, {"1.0000", true, 50000}, {"1.3107", true, 65535},
        // The whole part counts: 1.3127 is not 0.3127.
        {"1.3127", false, 7}, {"2.0000", false, 7}, {"0.1.2", true, 0},
    };
    for (const ParseCase& c : cases) {
        uint32_t v = 7;
        EXPECT_EQ(str_to_color_int(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// The whole part goes into the top 16 bits and the hundredths are scaled by 65536/100, truncated.
// So 1.80 is 65536 + 52428 = 117964, and 2.40 is 131072 + 26214 = 157286. A single decimal counts
// as tenths, so 1.8 equals 1.80.
TEST(ValueText, GammaFromText) {
    const ParseCase cases[] = {
        {"1.80", true, 117964}, {"01.80", true, 117964}, {"1.8", true, 117964}, {"2.40", true, 157286},
        {"1.00", true, 65536}, {"2", true, 0}, {"x.50", true, 0}, {"1.x", true, 0}, {"", true, 0},
        {"32767.99", true, (32767u << 16) + (99u << 16) / 100},
        // Read back as signed by other tools, or more places than the field holds.
        {"32768.00", false, 7}, {"-1.00", false, 7}, {"1.805", false, 7}, {"99999999999999999999.00", false, 7},
    };
    for (const ParseCase& c : cases) {
        uint32_t v = 7;
        EXPECT_EQ(qstring_to_float16_16(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // What is shown reads back as the same text.
    for (uint32_t g : {65536u, 117964u, 157286u, 0x1FFFFu}) {
        uint32_t back = 0;
        // The display rounds while the parser truncates, so 0x1FFFF shows as 2.00 and reads back
        // as 131072. That is a different number with the same text, which is why the texts are
        // compared rather than the values.
        ASSERT_TRUE(qstring_to_float16_16(float16_16_to_str(g), &back));
        EXPECT_EQ(float16_16_to_str(back), float16_16_to_str(g)) << g;
    }
}

// Each table maps list positions to codes that have gaps. A position out of range, including -1,
// gives the fallback code, and an unlisted code such as 3 or 255 gives the fallback position. For
// primaries, transfer and matrix that fallback is code 2 at position 2; for fiel it is code 0 at
// position 0.
TEST(CodeTables, EveryIndexMapsToItsCodeAndBack) {
    struct Map {
        const char* name;
        std::vector<uint32_t> codes;  // by list index
        uint32_t (*to_code)(int);
        int (*to_index)(uint32_t);
        uint32_t missing_code;
        int missing_index;
    };
    const Map maps[] = {
        {"primaries", {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12}, ui_to_primaries, primaries_to_ui, 2, 2},
        {"transfer", {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, ui_to_transfer, transfer_to_ui, 2, 2},
        {"matrix", {0, 1, 2, 6, 9}, ui_to_matrix, matrix_to_ui, 2, 2},
        {"fiel", {0, 1, 6, 9, 14}, ui_to_fiel, fiel_to_ui, 0, 0},
    };
    for (const Map& m : maps) {
        for (size_t i = 0; i < m.codes.size(); ++i) {
            EXPECT_EQ(m.to_code(int(i)), m.codes[i]) << m.name << " index " << i;
            EXPECT_EQ(m.to_index(m.codes[i]), int(i)) << m.name << " code " << m.codes[i];
        }
        EXPECT_EQ(m.to_code(int(m.codes.size())), m.missing_code) << m.name;
        EXPECT_EQ(m.to_code(-1), m.missing_code) << m.name;
        EXPECT_EQ(m.to_index(3), m.missing_index) << m.name << ": code 3 has no index";
        EXPECT_EQ(m.to_index(255), m.missing_index) << m.name;
    }
    EXPECT_FALSE(primaries_listed(3));
    EXPECT_FALSE(transfer_listed(3));
    EXPECT_FALSE(matrix_listed(5));
    EXPECT_TRUE(matrix_listed(9));
}

// The frame field allows the rate minus one, written as digit ranges. A zero rate is treated like
// 30, and 120, which is past two digits, allows any two digits. Every pattern caps hours at 23 and
// minutes at 59.
TEST(TimecodePattern, FramesBelowTheRate) {
    struct Case { uint32_t rate; const char* frames; const char* last_ok; const char* first_refused; };
    const Case cases[] = {
        {25, "[0-1][0-9]|2[0-4]", "24", "25"}, {30, "[0-2][0-9]", "29", "30"}, {24, "[0-1][0-9]|2[0-3]", "23", "24"},
        {60, "[0-5][0-9]", "59", "60"},        {50, "[0-4][0-9]", "49", "50"}, {0, "[0-2][0-9]", "29", "30"},
        {120, "[0-9][0-9]", "99", nullptr},
    };
    for (const Case& c : cases) {
        std::string p = timecode_pattern(c.rate);
        EXPECT_NE(p.find(std::string("(") + c.frames + ")"), std::string::npos) << c.rate << ": " << p;
        std::regex re(p);
        EXPECT_TRUE(std::regex_match(std::string("23:59:59:") + c.last_ok, re)) << c.rate;
        if (c.first_refused) {
            EXPECT_FALSE(std::regex_match(std::string("00:00:00:") + c.first_refused, re)) << c.rate;
        }
        EXPECT_FALSE(std::regex_match(std::string("24:00:00:00"), re));
        EXPECT_FALSE(std::regex_match(std::string("00:60:00:00"), re));
    }
    // The fraction is rounded up, so 30000/1001 = 29.97 gives 30, and equal numerator and
    // denominator give 1.
    EXPECT_EQ(rate_rounded_up(30000, 1001), 30u);
    EXPECT_EQ(rate_rounded_up(25, 1), 25u);
    EXPECT_EQ(rate_rounded_up(25, 0), 0u) << "a zero denominator is no rate";
    EXPECT_EQ(rate_rounded_up(0xFFFFFFFFu, 0xFFFFFFFFu), 1u);
}

// Preset 0 of clap takes the frame size as passed. Each group refuses an index past its rows with
// false: clap 8, pasp 9 and -1, mdcv 7.
TEST(Presets, RowsOfTheThreeGroups) {
    orvex_mov_clap clap{};
    ASSERT_TRUE(clap_preset(0, 1920, 1080, &clap));
    EXPECT_EQ(clap.present, 1u);
    EXPECT_EQ(clap.width_num, 1920);
    EXPECT_EQ(clap.height_num, 1080);
    ASSERT_TRUE(clap_preset(2, 1920, 1080, &clap));
    EXPECT_EQ(clap.width_num, 41472);
    EXPECT_EQ(clap.width_den, 59);
    EXPECT_EQ(clap.height_num, 576);
    EXPECT_EQ(clap.hoffset_num, 0);
    EXPECT_EQ(clap.voffset_den, 1);
    EXPECT_FALSE(clap_preset(8, 1920, 1080, &clap));

    orvex_mov_pasp pasp{};
    ASSERT_TRUE(pasp_preset(3, &pasp));
    EXPECT_EQ(pasp.h_spacing, 59u);
    EXPECT_EQ(pasp.v_spacing, 54u);
    ASSERT_TRUE(pasp_preset(8, &pasp));
    EXPECT_EQ(pasp.h_spacing, 1018u);
    EXPECT_FALSE(pasp_preset(9, &pasp));
    EXPECT_FALSE(pasp_preset(-1, &pasp));

    orvex_mov_mdcv mdcv{};
    ASSERT_TRUE(mdcv_preset(0, &mdcv));
    EXPECT_EQ(mdcv.present, 0u) << "Custom changes nothing";
    ASSERT_TRUE(mdcv_preset(5, &mdcv));
    const uint16_t p5[6] = {13250, 34500, 7500, 3000, 34000, 16000};
    EXPECT_EQ(mdcv.present, 1u);
    EXPECT_EQ(std::memcmp(mdcv.primaries, p5, sizeof p5), 0);
    EXPECT_EQ(mdcv.white_point[0], 15700);
    EXPECT_EQ(mdcv.white_point[1], 17550);
    EXPECT_EQ(mdcv.max_luminance, 10000000u);
    EXPECT_EQ(mdcv.min_luminance, 1u);
    ASSERT_TRUE(mdcv_preset(4, &mdcv));
    EXPECT_EQ(mdcv.primaries[0], 8500);
    EXPECT_EQ(mdcv.white_point[0], 15635);
    EXPECT_FALSE(mdcv_preset(7, &mdcv));

    // The MXF display takes the primaries always, the rest only where present.
    orvex_mxf_meta m;
    // The 0xFF fill makes any untouched integer read as all ones. The brace assignments then give
    // the white point and luminance the presence values the checks below rely on.
    std::memset(&m, 0xFF, sizeof m);
    m.white_point = {0, 1, 2};
    m.luma = {1, 5, 0, 6};
    ASSERT_TRUE(mxf_display_preset(1, &m));
    EXPECT_EQ(m.display.first_x, 15000);
    EXPECT_EQ(m.display.third_y, 16500);
    EXPECT_EQ(m.display.present, -1) << "presence unchanged";
    EXPECT_EQ(m.white_point.x, 1);
    EXPECT_EQ(m.luma.max_luminance, 10000000u);
    EXPECT_EQ(m.luma.min_luminance, 6u);
}

// Only depth, black and white get chosen values. Every other field stays all ones, so a change
// made by the call under test shows.
orvex_mxf_meta range(uint32_t depth, uint32_t black, uint32_t white) {
    orvex_mxf_meta m;
    std::memset(&m, 0xFF, sizeof m);
    m.depth = depth;
    m.black_ref = black;
    m.white_ref = white;
    return m;
}

// Missing fields are inferred from those present. A white level of 300 needs 9 bits, giving depth
// 9, black 0 and a full range of 512. A narrow 10-bit 64/940 gives range 897. With all three
// absent, 8-bit full range is assumed.
TEST(MxfRange, FixCompletesTheFieldsThatArePresent) {
    const uint32_t A = orvex_mxf_absent;
    struct Case { uint32_t d, b, w; bool ok; uint32_t depth, black, white, range; };
    const Case cases[] = {
        {A, A, 940, true, 10, 64, 940, 897},   {A, 64, A, true, 10, 64, 940, 897}, {A, A, A, true, 8, 0, 255, 256},
        {A, 20, A, true, 9, 20, 470, 449},     {A, 256, A, true, 12, 256, 3760, 3585},
        {A, A, 300, true, 9, 0, 300, 512},     {A, A, 1023, true, 10, 0, 1023, 1024},
        {A, A, 4095, true, 12, 0, 4095, 4096}, {10, A, A, true, 10, 0, 1023, 1024}, {10, 64, A, true, 10, 64, 940, 897},
        {10, A, 940, true, 10, 64, 940, 897},  {A, 8, A, true, 8, 8, 235, 225},
        // Depths no component of these codecs has are refused, not shifted.
        {4, A, A, false, 4, A, A, A}, {A, 0x7FFFFFFF, A, false, A, 0x7FFFFFFF, A, A},
        {A, A, 0x7FFFFFFF, false, A, A, 0x7FFFFFFF, A},
    };
    for (const Case& c : cases) {
        orvex_mxf_meta m = range(c.d, c.b, c.w);
        EXPECT_EQ(mxf_fix_range(&m), c.ok) << c.d << "/" << c.b << "/" << c.w;
        EXPECT_EQ(m.depth, c.depth) << c.d << "/" << c.b << "/" << c.w;
        EXPECT_EQ(m.black_ref, c.black) << c.d << "/" << c.b << "/" << c.w;
        EXPECT_EQ(m.white_ref, c.white) << c.d << "/" << c.b << "/" << c.w;
        EXPECT_EQ(m.color_range, c.range) << c.d << "/" << c.b << "/" << c.w;
    }
}

// A video of 1 asks for narrow range and 0 for full, scaled to the depth: 12-bit narrow is
// 256/3760 with range 3585. A record already in the asked range, or one with no depth, keeps the
// absent marker as its range. A depth of 20 is refused.
TEST(MxfRange, SetRangeAndReadIt) {
    struct Case { uint32_t d, b, w; int video; bool ok; uint32_t black, white, range; };
    const uint32_t A = orvex_mxf_absent;
    const Case cases[] = {
        {10, 0, 1023, 1, true, 64, 940, 897},   {10, 64, 940, 0, true, 0, 1023, 1024},
        {10, 0, 1023, 0, true, 0, 1023, A},     {10, 64, 940, 1, true, 64, 940, A},
        {8, 16, 235, 0, true, 0, 255, 256},     {12, 0, 4095, 1, true, 256, 3760, 3585},
        {A, 0, 1023, 1, true, 0, 1023, A},      {20, 0, 1023, 1, false, 0, 1023, A},
    };
    for (const Case& c : cases) {
        orvex_mxf_meta m = range(c.d, c.b, c.w);
        EXPECT_EQ(mxf_set_range(&m, c.video), c.ok) << c.d << "/" << c.b << "/" << c.w << " -> " << c.video;
        EXPECT_EQ(m.black_ref, c.black);
        EXPECT_EQ(m.white_ref, c.white);
        EXPECT_EQ(m.color_range, c.range);
    }
    // Only black 0 with white at the depth's maximum reads as full range (0). Any other pair, even
    // 0/940, reads as narrow (1). The range is unknown while black is absent.
    EXPECT_EQ(mxf_range_of(range(10, 0, 1023)), 0);
    EXPECT_EQ(mxf_range_of(range(10, 64, 940)), 1);
    EXPECT_EQ(mxf_range_of(range(10, 0, 940)), 1);
    EXPECT_FALSE(mxf_range_known(range(10, A, 940)));
    EXPECT_TRUE(mxf_range_known(range(10, 0, 940)));
}

}  // namespace
