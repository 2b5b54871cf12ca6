// Seeded random sequences of descriptor records applied to copies of the
// MXF fixtures: each apply either changes bytes inside the header metadata
// only and a fresh open reads back what the open information reads, or is
// refused with the file byte-identical and the information as before.
#include "mxf_test_helpers.h"

#include "mxf/mxf_reader.h"

#include <cstring>
#include <random>

namespace {

using mxftest::read_meta;

// Formats the compared fields into one string, so one EXPECT_EQ compares whole records and prints
// them on failure; snprintf cuts anything past 319 characters.
std::string text(const orvex_mxf_meta& m) {
    char s[320];
    std::snprintf(s, sizeof s,
                  "depth %u black %u white %u primaries %u transfer %u equations %u display %d %u %u %u %u %u %u "
                  "white point %d %u %u luma %d %u %d %u",
                  m.depth, m.black_ref, m.white_ref, m.primaries, m.transfer, m.equations, m.display.present,
                  m.display.first_x, m.display.first_y, m.display.second_x, m.display.second_y, m.display.third_x,
                  m.display.third_y, m.white_point.present, m.white_point.x, m.white_point.y, m.luma.max_present,
                  m.luma.max_luminance, m.luma.min_present, m.luma.min_luminance);
    return s;
}

// Starts from the current record and changes at most one of the depth, the black and white
// references, or the colour range, then changes each other group by chance.
orvex_mxf_meta random_record(orvex_mxf_meta m, std::mt19937& g) {
    auto pick = [&g](uint32_t n) { return static_cast<uint32_t>(g() % n); };
    switch (pick(4)) {
        // One time in three the depth is any value from 0 to 39, otherwise 8, 10 or 12.
        case 0: m.depth = pick(3) == 0 ? pick(40) : 8 + 2 * pick(3); break;
        case 1: m.black_ref = pick(1024), m.white_ref = pick(4096); break;
        // Half the time the colour range is absent, otherwise a value from 0 to 4096.
        case 2: m.color_range = pick(2) ? orvex_mxf_absent : pick(4097); break;
        default: break;
    }
    if (pick(2)) m.primaries = pick(12);
    if (pick(2)) m.transfer = pick(15);
    if (pick(2)) m.equations = pick(9);
    if (pick(3) == 0) {
        m.display.present = 1;
        m.display.first_x = static_cast<uint16_t>(g()), m.display.third_y = static_cast<uint16_t>(g());
    }
    if (pick(3) == 0) m.white_point = {1, static_cast<uint16_t>(g()), static_cast<uint16_t>(g())};
    // The maximum is marked present with a random value; the minimum's present flag is 0 or 1.
    if (pick(3) == 0) m.luma = {1, static_cast<uint32_t>(g()), static_cast<int32_t>(pick(2)), static_cast<uint32_t>(g())};
    return m;
}

}  // namespace

TEST(MXFApplySequences, EveryApplyStaysInTheHeaderOrLeavesTheFileAlone) {
    for (const char* name : {"mxf_prores_op1a.mxf", "mxf_dnxhd_op1a.mxf", "mxf_dnxhr_opatom.mxf",
                             "mxf_prores_2pcm_tc.mxf"}) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_apply");
        const std::string path = testsupport::scratch_copy(name, dir);
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        // The header metadata spans [start, end) as first opened; an accepted apply may change
        // only bytes in that range.
        const int64_t start = info->reader()->header_metadata()->start();
        const int64_t end = info->reader()->end_of_header_metadata();
        const auto original = testsupport::read_file(path);
        // Seed 42 is set again for each fixture, so every fixture and every run sees the same 30
        // records.
        std::mt19937 g(42);
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const auto before = testsupport::read_file(path);
            const orvex_mxf_meta old = read_meta(*info);
            const orvex_mxf_meta m = random_record(old, g);
            const int rc = mxftest::apply_meta(*info, m);
            const auto after = testsupport::read_file(path);
            ASSERT_EQ(after.size(), original.size());
            // A refusal must leave both the file as it was before this step and the record that
            // the open information reports.
            if (rc != 0) {
                ASSERT_EQ(after, before) << "a refused record changed the file";
                EXPECT_EQ(text(read_meta(*info)), text(old)) << "a refused record stayed in memory";
                continue;
            }
            // Bytes are compared with the original, not with the previous step, so changes from
            // every earlier step are held to the same range.
            for (size_t i = 0; i < after.size(); ++i)
                if (static_cast<int64_t>(i) < start || static_cast<int64_t>(i) >= end) {
                    ASSERT_EQ(after[i], original[i]) << "byte " << i << " outside the header metadata changed";
                }
            // A fresh open must read the same record and frame count as the information that
            // applied it.
            auto fresh = mxftest::open_info(path);
            ASSERT_TRUE(fresh) << "the saved file does not open";
            EXPECT_EQ(text(read_meta(*fresh)), text(read_meta(*info)));
            EXPECT_EQ(fresh->reader()->frames(), info->reader()->frames());
        }
        // After all steps ffmpeg decodes the whole file with stderr folded into stdout, so any
        // message fails the test.
        const auto err = testsupport::run(
            "ffmpeg -nostdin -v error -i " + testsupport::shell_quote(path) + " -f null - 2>&1", 120);
        EXPECT_EQ(err.out, "");
    }
}
