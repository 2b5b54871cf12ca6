/*
 * Runs the f2f job between VC-3 files and checks its refusals, with the mov_meta job's refusal of
 * an MXF file at the end. In the copy test the target's frames are compared by MD5 before and
 * after. Only the copied frames may change, and the source must never be written. In the refusal
 * cases the inputs mismatch in codec or resolution, the target is missing, or the source codec is
 * unsupported; each job must print its one cause and exit 255.
 */
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Two VC-3 files of one profile and size: frames copy byte for byte.
TEST(FileToFileJob, CopiesVc3FramesBetweenFiles) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("f2f_vc3");
    // The same copy is checked in both containers.
    for (const char* kind : {"mxf", "mov"}) {
        std::string src = dir + "/src." + kind, dst = dir + "/dst." + kind;
        ASSERT_EQ(run(std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25 -frames:v 6 "
                                  "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p ") + shell_quote(src)).status, 0);
        ASSERT_EQ(run(std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x180:r=25 -frames:v 8 "
                                  "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p ") + shell_quote(dst)).status, 0);
        auto src_before = media::frame_md5(src);
        auto dst_before = media::frame_md5(dst);
        ASSERT_EQ(src_before.size(), 6u);
        ASSERT_EQ(dst_before.size(), 8u);
        // Source frames 1..4 go into target frames 3..6, so target frame i must equal source frame
        // i - 2.
        auto r = batch(dir, f2f_job(src, dst, 1, 3, 4));
        EXPECT_EQ(r.status, 0) << kind << r.out;
        // With four frames the percentages step by 25, each printed before its frame is copied.
        EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 25\rProgress: 50\rProgress: 75\n") << kind;
        auto dst_after = media::frame_md5(dst);
        ASSERT_EQ(dst_after.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            if (i >= 3 && i < 7) EXPECT_EQ(dst_after[i], src_before[i - 2]) << kind << " frame " << i;
            else EXPECT_EQ(dst_after[i], dst_before[i]) << kind << " frame " << i;
        }
        EXPECT_EQ(media::frame_md5(src), src_before) << "the source is never written";
        // With -v error and a null output, ffmpeg prints nothing unless decoding fails, so empty
        // output means a clean decode.
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(dst) + " -f null -").out, "");
    }
}

TEST(FileToFileJob, RefusesMismatchedFiles) {
    std::string dir = testsupport::scratch_dir("f2f_refusals");
    std::string prores = testsupport::fixture("mxf_prores_op1a.mxf");
    std::string dnxhd = testsupport::fixture("mxf_dnxhd_op1a.mxf");
    std::string dnxhr = testsupport::fixture("mxf_dnxhr_op1a.mxf");
    struct Case { std::string src, dst, out; };
    // The DNxHD and DNxHR fixtures share a codec but not a resolution, so they reach the
    // resolution check. The missing-target case uses a valid source so that the target check is
    // what fails.
    const Case cases[] = {
        {prores, dnxhd, "Source and Targer codecs are different\n"},
        {dnxhd, dnxhr, "Source and Targer resolutions are different\n"},
        {dnxhr, dir + "/missing.mxf", "Failed to open target file\n" + dir + "/missing.mxf: missing\n"},
        {testsupport::fixture("mpeg4_aac.mp4"), dnxhr, "Source File: unsupported codec\n"},
    };
    for (const Case& c : cases) {
        auto r = batch(dir, f2f_job(c.src, c.dst, 0, 0, 1));
        EXPECT_EQ(r.out, c.out) << c.src << " -> " << c.dst;
        EXPECT_EQ(r.status, 255);
    }
}

TEST(MetadataJob, RefusesAnMxfFile) {
    std::string dir = testsupport::scratch_dir("meta_mxf");
    std::string file = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    auto r = batch(dir, R"({"processor": "mov_meta", "params": {"video_file": ")" + file + R"("}})");
    // A readable MXF file is still refused by mov_meta, which accepts only MOV and MP4.
    EXPECT_EQ(r.out, "Loaded file is not mov or mp4\n");
    EXPECT_EQ(r.status, 255);
}

}  // namespace
