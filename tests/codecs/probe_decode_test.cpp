// probe decode: a frame of a MOV or MXF file through the container reader
// and the decoder filter, against ffmpeg's decode of the same frame.
#include <gtest/gtest.h>

#include "prores_test_util.h"
#include "support/test_support.h"

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Each case gives a fixture, the index of the frame to decode and the expected frame size. That
// one index goes both to the probe's decode command and to ffmpeg's select filter, whose n counts
// from zero, so both tools must pick the same frame.
TEST(ProbeDecode, FramesOfMovAndMxfFilesMatchFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* file;
        int frame;
        int width, height;
        // Picks the expected format number, the reference pixel format and the tolerances.
        bool is444;
    } cases[] = {
        {"prores_hq_moov_end.mov", 3, 320, 180, false},
        {"prores_4444.mov", 1, 320, 180, true},
        {"prores_std_bff_720x486.mov", 1, 720, 486, false},
        {"prores_hq_tff.mov", 2, 320, 180, false},
        {"mxf_prores_op1a.mxf", 1, 320, 180, false},
    };
    const std::string dir = testsupport::scratch_dir("probe_decode");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string src = testsupport::fixture(c.file);
        const std::string ours = dir + "/" + c.file + ".ours", theirs = dir + "/" + c.file + ".ref";
        const auto r = run(shell_quote(testsupport::probe_path()) + " decode " + shell_quote(src) + " " +
                               std::to_string(c.frame) + " " + shell_quote(ours),
                           60);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("width=" + std::to_string(c.width)), std::string::npos) << r.out;
        // The probe must print format=5 for the 4:4:4 cases and format=6 for the others.
        EXPECT_NE(r.out.find(std::string("format=") + (c.is444 ? "5" : "6")), std::string::npos) << r.out;
        // The comma inside eq() is escaped so the filtergraph parser does not split the filter
        // there. The reference is planar little-endian samples of two bytes each: 12-bit for 4:4:4
        // and 10-bit for 4:2:2.
        const auto f = run("ffmpeg -nostdin -v error -y -i " + shell_quote(src) + " -map 0:v -vf " +
                               shell_quote("select=eq(n\\," + std::to_string(c.frame) + ")") +
                               " -frames:v 1 -f rawvideo -pix_fmt " + (c.is444 ? "yuv444p12le" : "yuv422p10le") + " " +
                               shell_quote(theirs) + " 2>&1",
                           60);
        ASSERT_EQ(f.status, 0) << f.out;
        const auto a = testsupport::read_file(ours), b = testsupport::read_file(theirs);
        const int cw = c.is444 ? c.width : c.width / 2;
        // Counts the samples in Y plus two chroma planes. For 320x180 4:2:2, cw is 160 and words
        // is 57600 + 57600 = 115200, so each file must be 230400 bytes.
        const size_t words = size_t(c.width) * c.height + 2 * size_t(cw) * c.height;
        ASSERT_EQ(a.size(), 2 * words);
        ASSERT_EQ(b.size(), 2 * words);
        const uint16_t* pa = reinterpret_cast<const uint16_t*>(a.data());
        const uint16_t* pb = reinterpret_cast<const uint16_t*>(b.data());
        const int widths[3] = {c.width, cw, cw};
        // The planes follow one another in the order Y, Cb, Cr, so both pointers step past a whole
        // plane after each comparison.
        for (int p = 0; p < 3; ++p) {
            const auto s = prores_test::compare_plane(pa, widths[p], pb, widths[p], c.height, !c.is444);
            // The 4:4:4 cases allow a larger difference, and their higher bit depth lets them
            // demand a higher PSNR.
            EXPECT_LE(s.max_diff, c.is444 ? 2 : 1) << "plane " << p;
            EXPECT_GE(s.psnr, c.is444 ? 70.0 : 64.0) << "plane " << p;
            pa += size_t(widths[p]) * c.height;
            pb += size_t(widths[p]) * c.height;
        }
    }
}

// Each failure must end the probe with status 1: a frame index past the fixture's end, a missing
// file, an MP4 fixture, and a missing file given to decode-frame.
TEST(ProbeDecode, ErrorsAreReported) {
    const std::string probe = shell_quote(testsupport::probe_path());
    EXPECT_EQ(run(probe + " decode " + shell_quote(testsupport::fixture("prores_4444.mov")) + " 999 /dev/null", 30)
                  .status,
              1);
    EXPECT_EQ(run(probe + " decode /nonexistent.mov 0 /dev/null", 30).status, 1);
    EXPECT_EQ(run(probe + " decode " + shell_quote(testsupport::fixture("mpeg4_aac.mp4")) + " 0 /dev/null", 30).status,
              1);
    EXPECT_EQ(run(probe + " decode-frame /nonexistent.prores /dev/null", 30).status, 1);
}

}  // namespace
