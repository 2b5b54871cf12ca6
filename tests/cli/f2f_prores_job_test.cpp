// The "f2f" job on ProRes files, run as a real process: its lines in their
// order, what it does with rectangles and frame sizes, and the example job.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"


namespace {

using testsupport::run;
using testsupport::shell_quote;

// 10-bit 4:2:2 ProRes options at profile 3, shared by every clip the job cases copy between.
const std::string kHq = "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";

// The scratch folder and the clips made in it. These are 4-frame clips (hq, hq_other), 3-frame
// clips (hq_720 at 640x360, flat grey, noisy), and a VC-3 clip in dnx.
struct Files {
    std::string dir, hq, hq_other, hq_720, flat, noisy, dnx;
};

// EXPECT rather than ASSERT here, because a helper returning a value cannot use ASSERT; a failed
// clip shows up in the later cases.
Files make_files(const std::string& name) {
    Files f;
    f.dir = testsupport::scratch_dir(name);
    f.hq = f.dir + "/hq.mov";
    f.hq_other = f.dir + "/hq_other.mov";
    f.hq_720 = f.dir + "/hq_720.mov";
    f.flat = f.dir + "/flat.mov";
    f.noisy = f.dir + "/noisy.mov";
    f.dnx = f.dir + "/dnx.mov";
    EXPECT_TRUE(media::make_prores(f.hq, "testsrc2=s=320x180:r=25", 4, kHq));
    EXPECT_TRUE(media::make_prores(f.hq_other, "testsrc=s=320x180:r=25,noise=alls=40:allf=t", 4, kHq));
    EXPECT_TRUE(media::make_prores(f.hq_720, "testsrc=s=640x360:r=25,noise=alls=20:allf=t", 3, kHq));
    EXPECT_TRUE(media::make_prores(f.flat, "color=c=gray:s=320x180:r=25", 3, kHq));
    EXPECT_TRUE(media::make_prores(f.noisy, "testsrc=s=320x180:r=25,noise=alls=80:allf=t", 3, kHq));
    // The same helper builds a DNxHR LB file, giving a VC-3 clip for the codec-mismatch cases.
    EXPECT_TRUE(media::make_prores(f.dnx, "testsrc2=s=320x180:r=25", 3, "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p"));
    return f;
}

// Each case runs on fresh copies; the lines are exact, "Targer" included.
TEST(FileToFileJobProres, LinesInTheirOrder) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    Files f = make_files("f2f_job_prores_lines");
    struct Case {
        const char* name;
        std::string job;
        std::string out;
        int status;
        // Whether the target's SHA-256 must differ after the job. It is false for every refusal,
        // and true for the partial run past the target's end.
        bool target_changes;
    };
    const std::string dst = f.dir + "/target.mov";
    // In "whole frames", source frames 1..3 go into target 0..2, so progress reads 0, 33, 66. In
    // "past the target's end", the 4-frame target ends at frame 3: one frame is copied and the job
    // still exits 255. The "/./" path in the overlap case must still be recognised as the same
    // file.
    const Case cases[] = {
        {"whole frames", f2f_job(f.hq, dst, 1, 0, 3), "\rProgress: 0\rProgress: 33\rProgress: 66\n", 0, true},
        {"ProRes into VC-3", f2f_job(f.hq, f.dnx, 0, 0, 1), "Source and Targer codecs are different\n", 255, false},
        {"VC-3 into ProRes", f2f_job(f.dnx, dst, 0, 0, 1), "Source and Targer codecs are different\n", 255, false},
        {"missing target", f2f_job(f.hq, f.dir + "/none.mov", 0, 0, 1),
         "Failed to open target file\n" + f.dir + "/none.mov: missing\n", 255, false},
        {"missing source", f2f_job(f.dir + "/none.mov", dst, 0, 0, 1),
         "Failed to open source file\n" + f.dir + "/none.mov: missing\n", 255, false},
        // Sizes may differ for ProRes: the common rectangle is copied.
        {"other frame size", f2f_job(f.hq_720, dst, 0, 1, 2), "\rProgress: 0\rProgress: 50\n", 0, true},
        {"rectangle origin only",
         f2f_job(f.hq_720, dst, 0, 0, 1, R"(, "src_rect": {"x": 16, "y": 8}, "dst_rect": {"x": 32, "y": 16})"),
         "\rProgress: 0\n", 0, true},
        {"rectangle outside the picture", f2f_job(f.hq, dst, 0, 0, 2, R"(, "dst_rect": {"x": 320, "y": 0})"),
         "Target rectangle lies outside the picture\n", 255, false},
        {"source rectangle outside the picture", f2f_job(f.hq, dst, 0, 0, 2, R"(, "src_rect": {"x": 0, "y": 180})"),
         "Source rectangle lies outside the picture\n", 255, false},
        {"past the target's end", f2f_job(f.hq, dst, 0, 3, 2), "\rProgress: 0\nOnly 1 of 2 frames were copied\nthe target ends at frame 3\n", 255,
         true},
        {"overlap in one file", f2f_job(dst, f.dir + "/./target.mov", 0, 1, 2),
         "Source and target frames overlap in the same file\n", 255, false},
        {"missing rectangle member", f2f_job(f.hq, dst, 0, 0, 1, R"(, "src_rect": {"x": 0})"),
         "Invalid value for \"src_rect\": \"y\" was not set\n", 255, false},
        // Busy pixels cannot fit into the few bytes of a flat frame's slices.
        {"cannot fit",
         f2f_job(f.noisy, f.flat, 0, 0, 3,
             R"(, "src_rect": {"x": 0, "y": 0, "width": 160, "height": 90}, "dst_rect": {"x": 0, "y": 0})"),
         "3 of 3 frames failed\nframe 0: the whole picture does not fit its slot even at the coarsest scale\n", 255,
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of hq_other, so one case's writes cannot affect the
        // next.
        ASSERT_EQ(run("cp " + shell_quote(f.hq_other) + " " + shell_quote(dst)).status, 0);
        // The "cannot fit" case writes into the flat clip instead of dst, so that is the file
        // hashed and checked for decode errors.
        const std::string target = c.name == std::string("cannot fit") ? f.flat : dst;
        const std::string before = testsupport::sha256(target);
        auto r = batch(f.dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(testsupport::sha256(target) != before, c.target_changes) << c.name;
        // Even after a refusal or a partial run, the target must still decode without errors.
        EXPECT_EQ(media::decode_errors(target), "") << c.name;
    }
    // The log names each frame left as stored and why.
    auto log = testsupport::read_file(f.dir + "/log.txt");
    // This works because the "cannot fit" case runs last and log.txt is emptied at the start of
    // each run, so the log holds only that case.
    EXPECT_NE(std::string(log.begin(), log.end()).find("target frame 2 left as stored: the whole picture does not fit its slot even at the coarsest scale"),
              std::string::npos);
}

// The target cannot be opened for writing: the core makes no inserter.
TEST(FileToFileJobProres, ReadOnlyTargetIsRefused) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("f2f_job_prores_read_only");
    const std::string src = dir + "/src.mov", dst = dir + "/dst.mov";
    ASSERT_TRUE(media::make_prores(src, "testsrc2=s=320x180:r=25", 2, kHq));
    ASSERT_TRUE(media::make_prores(dst, "testsrc=s=320x180:r=25", 2, kHq));
    // read_only_for gives a command prefix that runs the program with dst read-only; the source
    // stays readable.
    const std::string as_user = testsupport::read_only_for(dir, dst, {src});
    const std::string sha = testsupport::sha256(dst);
    auto r = batch(dir, f2f_job(src, dst, 0, 0, 2), as_user);
    // Exit status 126 or 127 means the shell could not start the command as that user, so the test
    // is skipped rather than failed.
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
    EXPECT_EQ(r.out, "Failed to create Inserter. Incompatible streams?\n" + dst + ": read-only\n");
    EXPECT_EQ(r.status, 255);
    // The refusal happens before any write, so the target keeps every byte.
    EXPECT_EQ(testsupport::sha256(dst), sha);
}

// The README's example: frames 0 and 1 of the bundled sample into frames 2
// and 3 of the example's copy of it.
TEST(FileToFileJobProres, ExampleJobRuns) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("f2f_job_example");
    const std::string examples = std::string(CLIPMEND_FIXTURES) + "/../../../examples";
    // The sample is copied both into the scratch folder and into its out folder. The example job
    // is then run against these copies, and the bundled sample is never touched.
    ASSERT_EQ(run("mkdir -p " + dir + "/out && cp " + examples + "/sample.mov " + dir + "/ && cp " + examples +
                  "/sample.mov " + dir + "/out/")
                  .status,
              0);
    const auto source = media::picture_md5(dir + "/sample.mov");
    auto r = batch(dir, examples + "/f2f_copy.json");
    // Two frames are copied, so the progress reads 0 and 50.
    EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 50\n");
    EXPECT_EQ(r.status, 0);
    const auto after = media::picture_md5(dir + "/out/sample.mov");
    ASSERT_EQ(after.size(), source.size());
    // Frames 2 and 3 of the copy must match source frames 0 and 1; every other frame must match
    // its own stored picture.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], i == 2 || i == 3 ? source[i - 2] : source[i]) << "frame " << i;
}

}  // namespace
