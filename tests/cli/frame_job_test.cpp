// The "frame" job as a real process: what it prints, in order, for jobs
// that cannot run or whose frames were not all written, and one real
// export and one real insertion.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::run;
using testsupport::shell_quote;

std::string frame_job(const std::string& video, const std::string& png, int in, int duration, const std::string& mode,
                      int x, int y, int w, int h) {
    return R"({"processor": "frame", "params": {"video_file": ")" + video + R"(", "png_path": ")" + png +
           R"(", "in_point": )" + std::to_string(in) + R"(, "duration": )" + std::to_string(duration) +
           R"(, "mode": ")" + mode + R"(", "rect": {"x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
           R"(, "width": )" + std::to_string(w) + R"(, "height": )" + std::to_string(h) + "}}}";
}

std::string ffmpeg_make(const std::string& path, const std::string& source, const std::string& options) {
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i " + shell_quote(source) + " " + options + " " +
                 shell_quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

TEST(FrameJob, PrintsWhatItCouldNotDo) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("frame_job_lines");
    // Eight 320x180 frames; a flat proxy clip whose slots hold no noise.
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    const std::string flat = ffmpeg_make(dir + "/flat.mov", "color=c=gray:s=320x180:r=25",
                                         "-frames:v 3 -c:v prores_ks -profile:v 0");
    const std::string noise = ffmpeg_make(dir + "/noise.png",
                                          "nullsrc=s=320x180,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'",
                                          "-frames:v 1 -pix_fmt rgb24");
    const std::string mxf = testsupport::fixture("mxf_prores_op1a.mxf");
    const std::string sum = testsupport::sha256(mov), flat_sum = testsupport::sha256(flat);
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling");
    struct Case {
        std::string job, out;
    };
    const Case cases[] = {
        {frame_job(mov, dir, 0, 1, "TO_PNG", 0, 0, 8, 8), "Invalid Mode\n"},
        {frame_job(mov, dir, 0, 1, "to_png", 320, 0, 8, 8),
         "Invalid value for \"rect\": the region lies outside the 320x180 picture\n"},
        {frame_job(mov, dir, 0, 1, "to_png", 0, 0, 0, 8),
         "Invalid value for \"rect\": the rectangle is empty (\"width\" is 0)\n"},
        // A video file is no image to insert.
        {frame_job(mov, mxf, 0, 1, "from_png", 0, 0, 8, 8), "Failed to create Processor\n" + mxf + ": not a PNG file\n"},
        {frame_job(mov, dir + "/missing.png", 0, 1, "from_png", 0, 0, 8, 8),
         "Failed to create Processor\n" + dir + "/missing.png: missing\n"},
        // No directory to write into: refused before any frame.
        {frame_job(mov, dir + "/no/such/dir", 0, 2, "to_png", 0, 0, 8, 8), "PNG folder missing: " + dir + "/no/such/dir\n"},
        // Nor is an image, or a link leading nowhere, a folder.
        {frame_job(mov, noise, 0, 2, "to_png", 0, 0, 8, 8),
         "Invalid value for \"png_path\": " + noise + " is not a folder\n"},
        {frame_job(mov, dir + "/dangling", 0, 2, "to_png", 0, 0, 8, 8),
         "Invalid value for \"png_path\": " + dir + "/dangling is not a folder\n"},
        // Past the end of the file: frames 6 and 7 only.
        {frame_job(mov, dir, 6, 4, "to_png", 0, 0, 8, 8), "\rProgress: 0\rProgress: 25\n2 of 4 frames failed\nframe 8: past the last frame (7)\n"},
        // Noise does not fit where flat grey was stored, even over the
        // whole picture at the coarsest scale; the first cause follows.
        {frame_job(flat, noise, 0, 3, "from_png", 0, 0, 320, 180),
         "3 of 3 frames failed\nframe 0: the whole picture does not fit its slot even at the coarsest scale\n"},
    };
    for (const Case& c : cases) {
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.job;
        EXPECT_EQ(r.status, 255) << c.job;
    }
    EXPECT_EQ(testsupport::sha256(mov), sum);
    EXPECT_EQ(testsupport::sha256(flat), flat_sum);
}

// Files the frame job cannot work on are refused before anything is
// touched, with the reason as the one line: ProRes 4444 with alpha from
// both of ffmpeg's encoders, another codec, a range past the end.
TEST(FrameJob, RefusesUpFrontWhatItCannotDo) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("frame_job_refusals");
    const std::string src = "testsrc2=s=128x96:r=25";
    const std::string ks_alpha = ffmpeg_make(dir + "/ks_alpha.mov", src + ",format=yuva444p10le",
                                             "-frames:v 2 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le");
    const std::string aw_alpha = ffmpeg_make(dir + "/aw_alpha.mov", src + ",format=yuva444p10le",
                                             "-frames:v 2 -c:v prores_aw -profile:v 4 -pix_fmt yuva444p10le");
    const std::string dnx = ffmpeg_make(dir + "/dnxhr.mov", "testsrc2=s=256x144:r=25",
                                        "-frames:v 2 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p");
    const std::string h264 = ffmpeg_make(dir + "/h264.mov", src, "-frames:v 2 -c:v libx264 -pix_fmt yuv420p");
    const std::string hq = ffmpeg_make(dir + "/hq.mov", src, "-frames:v 2 -c:v prores_ks -profile:v 3");
    const std::string png = ffmpeg_make(dir + "/red.png", "color=c=red:s=32x32", "-frames:v 1 -pix_fmt rgb24");
    struct Case {
        std::string file, job, out;
    };
    const Case cases[] = {
        {ks_alpha, frame_job(ks_alpha, png, 0, 2, "from_png", 8, 8, 32, 32), "ProRes 4444 with alpha is not supported\n"},
        {aw_alpha, frame_job(aw_alpha, png, 0, 1, "from_png", 8, 8, 32, 32), "ProRes 4444 with alpha is not supported\n"},
        {aw_alpha, frame_job(aw_alpha, dir, 0, 1, "to_png", 8, 8, 32, 32), "ProRes 4444 with alpha is not supported\n"},
        {dnx, frame_job(dnx, png, 0, 2, "from_png", 8, 8, 32, 32), "unsupported codec\n"},
        {h264, frame_job(h264, png, 0, 2, "from_png", 8, 8, 32, 32), "unsupported codec\n"},
        {hq, frame_job(hq, png, 2, 1, "from_png", 8, 8, 32, 32), "in_point past the last frame (1)\n"},
        {hq, frame_job(hq, png, 1, 2, "from_png", 8, 8, 32, 32),
         "Invalid value for \"duration\": the run reaches frame 2, past the last frame (1)\n"},
    };
    for (const Case& c : cases) {
        const std::string sum = testsupport::sha256(c.file);
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.job;
        EXPECT_EQ(r.status, 255) << c.job;
        EXPECT_EQ(testsupport::sha256(c.file), sum) << c.job;
    }
    // The blur says the same through the core.
    const std::string sum = testsupport::sha256(ks_alpha);
    auto r = run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " blur " + shell_quote(ks_alpha) +
                 " 0 1 8 8 32 32");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(testsupport::sha256(ks_alpha), sum);
    const auto log = testsupport::read_file(dir + "/log.txt");
    EXPECT_NE(std::string(log.begin(), log.end()).find("ProRes 4444 with alpha is not supported"), std::string::npos);
}

TEST(FrameJob, ExportsFramesAsPng) {
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("frame_job_export");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    const std::string sum = testsupport::sha256(mov);
    auto r = batch(dir, frame_job(mov, dir, 2, 2, "to_png", 10, 20, 100, 50));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 50\n");
    for (int f : {2, 3}) {
        const std::string png = dir + "/prores_std_2pcm_tc.mov__frame_" + std::to_string(f) + ".png";
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + shell_quote(png)).out,
                  "100,50,rgb48be\n");
    }
    EXPECT_EQ(testsupport::sha256(mov), sum);
}

TEST(FrameJob, InsertsAnImage) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("frame_job_insert");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    const std::string png = ffmpeg_make(dir + "/red.png", "nullsrc=s=32x32,format=rgb24,geq=r=255:g=0:b=0",
                                       "-frames:v 1 -pix_fmt rgb24");
    const std::string before = framemd5_table(mov);
    auto r = batch(dir, frame_job(mov, png, 1, 3, "from_png", 64, 32, 32, 32));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 33\rProgress: 66\n");
    const std::string after = framemd5_table(mov);
    // Frames 1-3 changed, the others not.
    std::istringstream a(before), b(after);
    std::string la, lb;
    for (int f = 0; std::getline(a, la) && std::getline(b, lb); ++f) {
        if (f >= 1 && f <= 3) EXPECT_NE(la, lb) << f;
        else EXPECT_EQ(la, lb) << f;
    }
    // The middle of the region is BT.709 video-range red (10 bits: 250, 409, 960).
    int ycc[3];
    ASSERT_TRUE(media::ycbcr10(mov, 2, 80, 48, ycc));
    EXPECT_NEAR(ycc[0], 250, 2);
    EXPECT_NEAR(ycc[1], 409, 2);
    EXPECT_NEAR(ycc[2], 960, 2);
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(mov) + " -f null - 2>&1").out, "");
}

// The example job of the README, run as the README says, after the
// example script has put a copy of the sample in examples/out.
TEST(FrameJob, ExampleJobRuns) {
    const std::string root = std::string(CLIPMEND_FIXTURES) + "/../../..";
    const std::string dir = testsupport::scratch_dir("frame_job_example");
    ASSERT_EQ(run("mkdir -p " + shell_quote(dir + "/out") + " && cp " + shell_quote(root + "/examples/sample.mov") +
                  " " + shell_quote(dir + "/out/sample.mov") + " && cp " +
                  shell_quote(root + "/examples/frame_to_png.json") + " " + shell_quote(dir))
                  .status,
              0);
    auto r = batch(dir, "frame_to_png.json");
    EXPECT_EQ(r.status, 0) << r.out;
    for (int f : {0, 1}) EXPECT_TRUE(std::ifstream(dir + "/out/sample.mov__frame_" + std::to_string(f) + ".png")) << f;
}

}  // namespace
