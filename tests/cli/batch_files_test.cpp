#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <algorithm>

namespace {

using testsupport::run;
using testsupport::shell_quote;

std::string frame_job(const std::string& video, const std::string& png_path, const std::string& mode) {
    return R"({"processor": "frame", "params": {"video_file": ")" + video + R"(", "png_path": ")" + png_path +
           R"(", "in_point": 0, "duration": 2, "mode": ")" + mode +
           R"(", "rect": {"x": 0, "y": 0, "width": 16, "height": 16}}})";
}

std::string make_dnxhr(const std::string& dir, const std::string& name, const std::string& profile) {
    std::string path = dir + "/" + name;
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25 -frames:v 3 -c:v dnxhd -profile:v " +
                 profile + " -pix_fmt yuv422p " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << path;
    return path;
}

// The refusals of the file-to-file and frame jobs that need real files,
// each one line, in their order, with status 255; no file is changed.
TEST(BatchModeFiles, RefusalsOnRealFiles) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("batch_file_refusals");
    std::string prores = testsupport::scratch_copy("prores_std_free.mov", dir);
    std::string mpeg4 = testsupport::scratch_copy("mpeg4_aac.mp4", dir);
    // One size and one codec family, but other coding parameters.
    std::string lb = make_dnxhr(dir, "lb.mov", "dnxhr_lb");
    std::string sq = make_dnxhr(dir, "sq.mov", "dnxhr_sq");
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 " +
                  shell_quote(dir + "/picture.jpg")).status, 0);
    struct Case { std::string job, out; };
    const Case cases[] = {
        {f2f_job(lb, mpeg4), "Target File: unsupported codec\n"},
        {f2f_job(lb, sq), "Failed to create Inserter. Incompatible streams?\n"},
        // The mode is looked at once the file is open, and exactly.
        {frame_job(prores, dir, "TO_PNG"), "Invalid Mode\n"},
        {frame_job(prores, dir, "to_png "), "Invalid Mode\n"},
        // A JPEG is no image to insert: no processor.
        {frame_job(prores, dir + "/picture.jpg", "from_png"),
         "Failed to create Processor\n" + dir + "/picture.jpg: not a PNG file\n"},
    };
    std::vector<std::string> files = {prores, mpeg4, lb, sq};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(testsupport::sha256(f));
    for (const Case& c : cases) {
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.job;
        EXPECT_EQ(r.status, 255) << c.job;
    }
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(testsupport::sha256(files[i]), before[i]) << files[i];
}

// A job file (not JSON text) that runs a real job: relative paths in it are
// taken from the working directory, and the job's output is the same.
TEST(BatchModeFiles, JobFileRunsAMetadataJob) {
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("batch_job_file");
    testsupport::scratch_copy("prores_std_free.mov", dir);
    std::string job = R"({"processor": "mov_meta", "params": {"video_file": "prores_std_free.mov",
                          "nclc": {"primaries": 1, "transfer": 1, "matrix": 1}}})";
    testsupport::write_file(dir + "/job.json", std::vector<unsigned char>(job.begin(), job.end()));
    auto r = batch(dir, "job.json");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    auto mi = run("mediainfo --Inform='Video;%colour_primaries%' " + shell_quote(dir + "/prores_std_free.mov")).out;
    EXPECT_EQ(mi, "BT.709\n");
}

}  // namespace

namespace {

// A media file (or a device) named where a job file belongs, as when a clip
// is dropped on the program: refused on one short line, without reading it
// whole. /dev/zero never ends; it runs under an address-space limit so that
// a program that tries to read all of it fails instead of filling the
// machine's memory (not under the sanitizers, whose shadow memory needs
// more address space).
TEST(BatchModeFiles, NonJobFilesAreRefusedWithoutReadingThemWhole) {
    std::string dir = testsupport::scratch_dir("batch_not_a_job");
    std::vector<std::string> arguments = {testsupport::fixture("prores_std_free.mov")};
    std::string limit;
#if !defined(CLIPMEND_UNDER_ASAN) && !defined(CLIPMEND_UNDER_TSAN)
    arguments.push_back("/dev/zero");
    limit = "ulimit -v 4194304 && ";
#endif
    for (const std::string& argument : arguments) {
        auto r = run("cd " + shell_quote(dir) + " && " + limit + "env -u DISPLAY " + clipmend() +
                         " " + shell_quote(argument),
                     120);
        EXPECT_EQ(r.out, "Cannot read job file: " + argument + ": not a JSON job\n");
        EXPECT_EQ(r.status, 255) << argument;
    }
}

}  // namespace

namespace {

// A copy that runs past the end of either file copies fewer frames than
// asked: the job says how many and fails, instead of reporting success.
TEST(BatchModeFiles, FileToFileCopyThatFallsShortFails) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("f2f_short");
    std::string src = make_dnxhr(dir, "src.mov", "dnxhr_lb");
    struct Case { int src_in, dst_in, duration; const char* out; int status; };
    const Case cases[] = {
        {0, 0, 3, "\rProgress: 0\rProgress: 33\rProgress: 66\n", 0},
        {0, 100, 2, "Only 0 of 2 frames were copied\nthe target ends at frame 2\n", 255},
        {2, 0, 3, "\rProgress: 0\nOnly 1 of 3 frames were copied\nthe source ends at frame 2\n", 255},
        {0, 2, 2, "\rProgress: 0\nOnly 1 of 2 frames were copied\nthe target ends at frame 2\n", 255},
    };
    for (const Case& c : cases) {
        std::string dst = dir + "/dst.mov";
        ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x180:r=25 -frames:v 3 -c:v dnxhd "
                      "-profile:v dnxhr_lb -pix_fmt yuv422p " + shell_quote(dst)).status, 0);
        auto r = batch(dir, f2f_job(src, dst, c.src_in, c.dst_in, c.duration));
        EXPECT_EQ(r.out, c.out) << c.src_in << " " << c.dst_in << " " << c.duration;
        EXPECT_EQ(r.status, c.status) << c.src_in << " " << c.dst_in << " " << c.duration;
    }
}

}  // namespace

namespace {

// An empty argument does not begin with a hyphen: it is a (bad) job, not a
// request for the graphical interface.
TEST(BatchModeFiles, EmptyArgumentIsABatchJob) {
    std::string dir = testsupport::scratch_dir("batch_empty");
    auto r = batch(dir, "");
    EXPECT_EQ(r.out, "Invalid job: syntax error at line 1 near:\n");
    EXPECT_EQ(r.status, 255);
}

}  // namespace

namespace {

// Copies within one file: a target run that starts inside the source run
// would read frames it has already overwritten (and mixed, undecodable
// frames resulted), so it is refused; other runs copy the original frames.
TEST(BatchModeFiles, CopiesWithinOneFile) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("f2f_same_file");
    struct Case { int src_in, dst_in, duration; std::vector<int> from; const char* out; };
    const Case cases[] = {
        {0, 1, 3, {}, "Source and target frames overlap in the same file\n"},
        {1, 2, 2, {}, "Source and target frames overlap in the same file\n"},
        {1, 0, 3, {1, 2, 3, 3}, "\rProgress: 0\rProgress: 33\rProgress: 66\n"},
        {0, 2, 2, {0, 1, 0, 1}, "\rProgress: 0\rProgress: 50\n"},
        {2, 2, 1, {0, 1, 2, 3}, "\rProgress: 0\n"},
    };
    for (const Case& c : cases) {
        std::string file = dir + "/clip.mov";
        ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25 -frames:v 4 -c:v dnxhd "
                      "-profile:v dnxhr_lb -pix_fmt yuv422p " + shell_quote(file)).status, 0);
        auto before = media::frame_md5(file);
        ASSERT_EQ(before.size(), 4u);
        std::string sha = testsupport::sha256(file);
        // The same file named two ways.
        auto r = batch(dir, f2f_job(file, dir + "/./clip.mov", c.src_in, c.dst_in, c.duration));
        EXPECT_EQ(r.out, c.out) << c.src_in << " -> " << c.dst_in;
        if (c.from.empty()) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(testsupport::sha256(file), sha);
            continue;
        }
        EXPECT_EQ(r.status, 0);
        auto after = media::frame_md5(file);
        ASSERT_EQ(after.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[c.from[i]]) << c.src_in << " -> " << c.dst_in << " frame " << i;
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -f null - 2>&1").out, "");
    }
}

}  // namespace
