// Track records of files made by ffmpeg: the frame rate read exactly from
// the file's integers, and the picture height other tools report.
#include "pipeline/core_facade.h"
#include "pipeline/mov_meta_plan.h"
#include "runtime/media_tracks.h"
#include "support/media_checks.h"
#include "support/test_support.h"

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Each case names the rate handed to the lavfi source, the timescale ffmpeg must store the track
// at, a frame count and the exact fraction expected back. Integer rates come back over 1000, so 25
// must read as 25000/1000, not 25/1, and the fields are compared as stored. Some pairs do not
// divide evenly: 24000/1001 at a timescale of 600 makes a frame 600 × 1001 / 24000 = 25.025 ticks
// long, and counts run as low as one frame.
TEST(TrackRate, QuickTimeRatesAtTheirTimeScales) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("track_rate_mov");
    struct Case { const char* rate; int scale; int frames; unsigned num, den; };
    const Case cases[] = {
        {"25", 12800, 60, 25000, 1000},       {"25", 12800, 9, 25000, 1000},      {"25", 25, 27, 25000, 1000},
        {"24000/1001", 24000, 30, 24000, 1001}, {"24000/1001", 600, 100, 24000, 1001},
        {"24", 600, 15, 24000, 1000},         {"24", 12800, 18, 24000, 1000},
        {"30000/1001", 90000, 60, 30000, 1001}, {"30000/1001", 30000, 1, 30000, 1001},
        {"30", 600, 30, 30000, 1000},         {"50", 12800, 60, 50000, 1000},
        {"60000/1001", 60000, 60, 60000, 1001}, {"60000/1001", 90000, 2, 60000, 1001},
        {"60", 90000, 60, 60000, 1000},       {"60", 600, 1, 60000, 1000},
    };
    for (const Case& c : cases) {
        std::string file = dir + "/clip.mov";
        ASSERT_TRUE(media::make_prores(file, "testsrc=s=64x32:r=" + std::string(c.rate), c.frames,
                                       "-c:v prores_ks -profile:v 0 -video_track_timescale " +
                                           std::to_string(c.scale)));
        auto info = CoreFacade::instance().get_info(file.c_str());
        ASSERT_TRUE(info);
        const orvex_video_info* v = find_video_track(info.get()).video;
        ASSERT_TRUE(v);
        // The streamed text names the rate, timescale and frame count, since a failure inside the
        // loop would otherwise not say which case it was.
        EXPECT_EQ(v->fps_num, c.num) << c.rate << " at " << c.scale << ", " << c.frames << " frames";
        EXPECT_EQ(v->fps_den, c.den) << c.rate << " at " << c.scale << ", " << c.frames << " frames";
    }
}

// A 60-frame 25 fps file once read as 24.999998 fps, fell into the 24 fps
// range and got a start of 00:57:36:00 for 01:00:00:00.
TEST(TrackRate, TimecodeStartOfA25FpsFileReadsBack) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("track_rate_tc");
    std::string file = dir + "/clip.mov";
    ASSERT_TRUE(media::make_prores(file, "testsrc=s=64x32:r=25", 60, "-c:v prores_ks -profile:v 0"));
    MovMetaRequest request;
    request.timecode.given = request.timecode.has_start = true;
    request.timecode.start = "01:00:00:00";
    MovMetaResult r = patch_mov_meta(file, request);
    ASSERT_TRUE(r.ok()) << r.message;
    // ffprobe can list the tag once for each stream that carries it; sort -u folds equal lines
    // into one, so the single expected line also means no stream reports a different start.
    EXPECT_EQ(run("ffprobe -v error -show_entries stream_tags=timecode -of default=nw=1 " + shell_quote(file) +
                  " | sort -u").out,
              "TAG:timecode=01:00:00:00\n");
}

// ffmpeg stores a 1080-line ProRes picture in 1088 lines; the track's
// height is the displayed one, as ffprobe and mediainfo say.
TEST(TrackRate, MxfHeightIsTheDisplayedHeight) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("track_height_mxf");
    std::string file = dir + "/hd.mxf";
    ASSERT_TRUE(
        media::make_prores(file, "testsrc=s=1920x1080:r=25", 2, "-c:v prores -profile:v 0 -pix_fmt yuv422p10le"));
    auto info = CoreFacade::instance().get_info(file.c_str());
    ASSERT_TRUE(info);
    const orvex_video_info* v = find_video_track(info.get()).video;
    ASSERT_TRUE(v);
    // The facade must report the displayed 1080 rather than the stored line count, and agree with
    // both outside tools below.
    EXPECT_EQ(v->width, 1920u);
    EXPECT_EQ(v->height, 1080u);
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 " +
                  shell_quote(file)).out, "1080\n");
    EXPECT_EQ(run("mediainfo --Inform='Video;%Height%' " + shell_quote(file)).out, "1080\n");
}

}  // namespace
