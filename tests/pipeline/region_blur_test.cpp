// Region blur on real files, through the probe tool exactly as the
// interface drives it: only the slots of the chosen frames change, past
// their frame headers; sound, timecode and every other frame stay as they
// were; ffmpeg still reads the file; only the slices that meet the region
// change, the region is blurred and the rest of those slices stays close.
#include "media_checks.h"

#include "codecs/prores_decoder.h"

#include <gtest/gtest.h>

namespace {

using testsupport::shell_quote;

struct BlurCase {
    const char* name;
    const char* fixture;
    unsigned first, last;
    int x, y, w, h;
};

const BlurCase kCases[] = {
    {"sound_and_timecode", "prores_std_2pcm_tc.mov", 3, 6, 100, 40, 64, 48},
    // The slices of 4 and 1 macroblocks at the right end of a 720-pixel
    // row; bottom field first.
    {"right_edge_bff", "prores_std_bff_720x486.mov", 0, 1, 650, 180, 70, 90},
    {"top_field_first", "prores_hq_tff.mov", 1, 1, 120, 50, 80, 60},
    {"yuv4444", "prores_4444.mov", 1, 2, 40, 30, 90, 70},
    {"mxf", "mxf_prores_2pcm_tc.mxf", 1, 2, 60, 40, 64, 64},
};

class RegionBlur : public ::testing::TestWithParam<BlurCase> {};

TEST_P(RegionBlur, ChangesOnlyTheSlicesThatMeetTheRegion) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("cmp");
    const BlurCase& c = GetParam();
    const std::string dir = testsupport::scratch_dir(std::string("region_blur_") + c.name);
    const std::string before = testsupport::scratch_copy(c.fixture, dir);
    const std::string file = dir + "/edited" + before.substr(before.rfind('.'));
    ASSERT_EQ(testsupport::run("cp " + shell_quote(before) + " " + shell_quote(file)).status, 0);

    const auto slots = media::slots(before);
    ASSERT_GT(slots.size(), size_t(c.last));
    std::vector<media::Picture> a, b;
    ASSERT_TRUE(media::decode(before, a));
    const auto packets = media::other_packets(before);

    auto r = testsupport::run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " blur " +
                              shell_quote(file) + " " + std::to_string(c.first) + " " + std::to_string(c.last) + " " +
                              std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.w) + " " +
                              std::to_string(c.h));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::to_string(c.last - c.first + 1) + "\n");

    // Bytes: only inside the slots of the chosen frames, never in their
    // first 156 bytes (size word, "icpf", frame header).
    EXPECT_EQ(testsupport::read_file(file).size(), testsupport::read_file(before).size());
    const auto changed = media::changed_bytes(before, file);
    EXPECT_FALSE(changed.empty());
    for (uint64_t at : changed) {
        bool inside = false;
        for (unsigned f = c.first; f <= c.last && !inside; ++f)
            inside = at >= slots[f].first + 156 && at < slots[f].first + slots[f].second;
        ASSERT_TRUE(inside) << "byte " << at << " changed outside the frames' pictures";
    }
    EXPECT_EQ(media::other_packets(file), packets);
    EXPECT_EQ(testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -f null - 2>&1").out, "");

    ASSERT_TRUE(media::decode(file, b));
    ASSERT_EQ(a.size(), b.size());
    const auto stored = testsupport::read_file(before);
    for (size_t f = 0; f < a.size(); ++f) {
        if (f < c.first || f > c.last) {
            for (int p = 0; p < 3; ++p) EXPECT_EQ(a[f].plane[p], b[f].plane[p]) << "frame " << f;
            continue;
        }
        // The slices that meet the region, as our decoder finds them.
        ORVEXPRDecoder dec;
        ASSERT_EQ(dec.decode_rect(&stored[slots[f].first], int(slots[f].second), c.x, c.y, c.w, c.h), 1);
        const int bx = dec.x(), by = dec.y(), bx1 = dec.x() + dec.w(), by1 = dec.y() + dec.h();
        size_t outside_diff = 0;
        for (int p = 0; p < 3; ++p) {
            const int scale = (p && a[f].chroma_width != a[f].width) ? 2 : 1;
            const int pw = p ? a[f].chroma_width : a[f].width;
            for (int y = 0; y < a[f].height; ++y)
                for (int x = 0; x < pw; ++x) {
                    const bool touched = x * scale >= bx && x * scale < bx1 && y >= by && y < by1;
                    if (!touched) outside_diff += a[f].at(p, x, y) != b[f].at(p, x, y);
                }
        }
        EXPECT_EQ(outside_diff, 0u) << "frame " << f;
        const double g0 = media::gradient(a[f], c.x, c.y, c.w, c.h), g1 = media::gradient(b[f], c.x, c.y, c.w, c.h);
        EXPECT_GT(g0, 2.0) << "the region should have detail to blur";
        EXPECT_LE(g1, g0 / 2) << "frame " << f;
        EXPECT_GE(media::psnr_around(a[f], b[f], bx, by, bx1, by1, c.x, c.y, c.w, c.h), 38.0) << "frame " << f;
    }
}

// Proxy noise that prores_ks stored at its limit: the blurred region's
// own slices cannot hold it even at the coarsest scale, so slices around
// it lend room. Every frame is written, only inside its slot, and ffmpeg
// reads each one.
TEST(RegionBlurLimits, NoiseStoredAtItsLimitBorrowsRoomFromOtherSlices) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("region_blur_cannot_fit");
    const std::string file = dir + "/noise.mov";
    ASSERT_EQ(testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i " +
                               shell_quote("nullsrc=s=320x180:r=25,geq=lum='random(1)*255':cb='random(2)*255':"
                                           "cr='random(3)*255'") +
                               " -frames:v 3 -c:v prores_ks -profile:v 0 " + shell_quote(file))
                  .status,
              0);
    const std::string before = dir + "/before.mov";
    ASSERT_EQ(testsupport::run("cp " + shell_quote(file) + " " + shell_quote(before)).status, 0);
    const auto slots = media::slots(before);
    ASSERT_EQ(slots.size(), 3u);
    auto r = testsupport::run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " blur " +
                              shell_quote(file) + " 0 1 100 40 64 48");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    for (uint64_t at : media::changed_bytes(before, file))
        ASSERT_TRUE((at >= slots[0].first + 156 && at < slots[0].first + slots[0].second) ||
                    (at >= slots[1].first + 156 && at < slots[1].first + slots[1].second))
            << "byte " << at;
    EXPECT_EQ(testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -f null - 2>&1").out, "");
    std::vector<media::Picture> a, b;
    ASSERT_TRUE(media::decode(before, a));
    ASSERT_TRUE(media::decode(file, b));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[2].plane[0], b[2].plane[0]);
    EXPECT_LE(media::gradient(b[0], 100, 40, 64, 48), media::gradient(a[0], 100, 40, 64, 48) / 2);
}

INSTANTIATE_TEST_SUITE_P(Files, RegionBlur, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
