/*
 * Tests the MOV metadata planner: check_mov_meta_values on requests alone, patch_mov_meta on
 * scratch copies of fixtures, and the gamma and timecode-base conversions. After each patch,
 * read_meta reopens the file through CoreFacade and reads the orvex_mov_meta property back, so the
 * checks compare what reached the file with what was asked.
 */
#include "mov/mov_meta.h"
#include "pipeline/core_facade.h"
#include "pipeline/mov_meta_plan.h"
#include "runtime/media_tracks.h"
#include "support/test_support.h"

#include <cstring>

namespace {

orvex_mov_meta read_meta(const std::string& path) {
    orvex_mov_meta meta;
    // Zeroed first, so when no info is found the record comes back with every field 0.
    std::memset(&meta, 0, sizeof meta);
    auto info = CoreFacade::instance().get_info(path.c_str());
    EXPECT_TRUE(info) << path;
    if (!info) return meta;
    orvex_property p{orvex_prop_mov_meta, &meta};
    info->get_property(&p);
    return meta;
}

TEST(MovMetaPlan, ValueChecksNeedNoFile) {
    struct Case {
        const char* what;
        void (*set)(MovMetaRequest&);
        const char* message;
    };
    // An empty message means the request is accepted: 65535 is the largest accepted colour code,
    // and a reel name may have at most 255 bytes.
    const Case cases[] = {
        {"nothing", [](MovMetaRequest&) {}, ""},
        {"codes at the limit",
         [](MovMetaRequest& r) {
             r.nclc.given = true;
             r.nclc.primaries = r.nclc.transfer = r.nclc.matrix = 65535;
         },
         ""},
        {"transfer too large",
         [](MovMetaRequest& r) {
             r.nclc.given = true;
             r.nclc.transfer = 65536;
         },
         "Invalid value for \"transfer\": a number from 0 to 65535 is expected"},
        {"reel too long",
         [](MovMetaRequest& r) {
             r.timecode.given = r.timecode.reel.given = r.timecode.reel.has_name = true;
             r.timecode.reel.name.assign(256, 'x');
         },
         "Invalid value for \"reel\": at most 255 bytes are expected"},
    };
    for (const Case& c : cases) {
        MovMetaRequest r;
        c.set(r);
        EXPECT_EQ(check_mov_meta_values(r).message, c.message) << c.what;
        // A refused value is refused before the file is looked at.
        if (*c.message) {
            EXPECT_EQ(patch_mov_meta("/nonexistent/x.mov", r).message, c.message) << c.what;
        }
    }
}

TEST(MovMetaPlan, PatchesAQuickTimeFileAndRefusesWhatDoesNotFit) {
    std::string dir = testsupport::scratch_dir("mov_meta_plan");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);

    MovMetaRequest colour;
    colour.nclc.given = true;
    colour.nclc.primaries = 9;
    colour.gama.given = colour.gama.has_value = true;
    colour.gama.value = 2.4;
    colour.fiel.given = true;
    colour.fiel.order = 3;
    MovMetaResult r = patch_mov_meta(file, colour);
    EXPECT_TRUE(r.ok()) << r.message;
    orvex_mov_meta meta = read_meta(file);
    EXPECT_EQ(meta.nclc.present, 1u);
    EXPECT_EQ(meta.nclc.primaries, 9u);
    // Transfer was not set in the request; the test expects it to read back as 2 beside the given
    // primaries.
    EXPECT_EQ(meta.nclc.transfer, 2u);
    // 2.4 in 16.16 fixed point: 2.4 × 65536 = 157286.4, stored as 157286 = 0x26666.
    EXPECT_EQ(meta.gama.gamma, 0x26666u);
    EXPECT_EQ(meta.fiel.count, 2u);
    EXPECT_EQ(meta.fiel.detail, 9u);

    // A fast-start file has no room in front of its media data: without
    // leave to move the movie atom nothing changes; with it, the atom moves
    // once and the track is added.
    std::string tight = testsupport::scratch_copy("prores_lt_faststart.mov", dir);
    MovMetaRequest timecode;
    timecode.headers_to_the_end = false;
    timecode.timecode.given = true;
    timecode.timecode.has_start = true;
    timecode.timecode.start = "01:00:00:00";
    std::string sha = testsupport::sha256(tight);
    EXPECT_EQ(patch_mov_meta(tight, timecode).message, "Not Enough space to add Timecode track");
    // The unchanged hash shows a refused patch writes nothing.
    EXPECT_EQ(testsupport::sha256(tight), sha);
    timecode.headers_to_the_end = true;
    r = patch_mov_meta(tight, timecode);
    EXPECT_TRUE(r.ok()) << r.message;
    // After the movie atom moves to the end, more than 0x100000 bytes of free space are expected.
    EXPECT_GT(read_meta(tight).free, 0x100000);
    auto info = CoreFacade::instance().get_info(tight.c_str());
    ASSERT_TRUE(info);
    const MediaTrack track = find_track(info.get(), orvex_track_timecode);
    ASSERT_TRUE(track && track.record.info);
    auto* tc = static_cast<const orvex_timecode_info*>(track.record.info);
    // 01:00:00:00 is one hour, so the start frame is 3600 seconds' worth of frames at the track's
    // timebase.
    EXPECT_EQ(tc->start_frame, uint64_t(3600) * tc->timebase);

    EXPECT_EQ(patch_mov_meta(dir + "/missing.mov", colour).message, "Failed to open video file");
    std::string mxf = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    // An existing file that is not QuickTime or MP4 gets its own message, apart from the missing
    // file above.
    EXPECT_EQ(patch_mov_meta(mxf, colour).message, "Loaded file is not mov or mp4");
}

TEST(MovMetaPlan, GammaAndTimecodeBase) {
    // The expected values are gamma times 65536 rounded down: 1.8 × 65536 = 117964.8 gives
    // 0x1CCCC.
    EXPECT_EQ(gamma_to_fixed(2.4), 0x26666u);
    EXPECT_EQ(gamma_to_fixed(1.8), 0x1CCCCu);
    EXPECT_EQ(gamma_to_fixed(1.0), 0x10000u);
    // The expected base is the frame rate as a whole number: 30000/1001 ≈ 29.97 gives 30,
    // 24000/1001 ≈ 23.98 gives 24, and a zero denominator gives 0.
    EXPECT_EQ(timecode_base(30000, 1001), 30u);
    EXPECT_EQ(timecode_base(25000, 1000), 25u);
    EXPECT_EQ(timecode_base(24000, 1001), 24u);
    EXPECT_EQ(timecode_base(25, 0), 0u);
}

}  // namespace
