// The probe's view of the file model against ffprobe: the frame index
// matches the packets' positions and sizes, and "probe info" prints the
// records that the media information builds.
#include "support/test_support.h"

#include <sstream>

using testsupport::run;
using testsupport::shell_quote;

// The probe's "frames" prints "index pos size" for each video packet. Each ffprobe "size,pos" line
// is reordered into that form and compared line for line.
TEST(MovProbe, FramesMatchFfprobePackets) {
    REQUIRE_TOOL("ffprobe");
    for (const char* name : {"prores_hq_moov_end.mov", "prores_std_free.mov", "prores_lt_faststart.mov",
                             "prores_proxy_pcm_tc.mov", "prores_4444.mov", "prores_hq_tff.mov",
                             "prores_std_bff_720x486.mov", "mpeg4_aac.mp4", "dnxhr_lb.mov", "dnxhd_1080.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::fixture(name);
        auto ours = run(shell_quote(testsupport::probe_path()) + " frames " + shell_quote(path), 60);
        ASSERT_EQ(ours.status, 0);
        // ffprobe's csv gives the size before the position.
        auto theirs = run("ffprobe -v error -select_streams v:0 -show_entries packet=size,pos -of csv=p=0 " +
                              shell_quote(path),
                          60);
        ASSERT_EQ(theirs.status, 0);
        std::istringstream a(ours.out), b(theirs.out);
        std::string line_a, line_b;
        unsigned frames = 0;
        // ffprobe's output drives the loop. A probe line that is missing fails inside it, and a
        // probe line left over fails after it.
        while (std::getline(b, line_b)) {
            ASSERT_TRUE(std::getline(a, line_a)) << "missing frame " << frames;
            const std::string size = line_b.substr(0, line_b.find(','));
            const std::string pos = line_b.substr(line_b.find(',') + 1);
            EXPECT_EQ(line_a, std::to_string(frames) + " " + pos + " " + size);
            ++frames;
        }
        EXPECT_FALSE(std::getline(a, line_a)) << "extra frame";
        // This guards against both tools printing nothing, which would otherwise pass.
        EXPECT_GT(frames, 0u);
    }
}

TEST(MovProbe, InfoPrintsTrackBlocksAndTheMetadataRecord) {
    const std::string path = testsupport::fixture("prores_proxy_pcm_tc.mov");
    auto r = run(shell_quote(testsupport::probe_path()) + " info " + shell_quote(path), 60);
    ASSERT_EQ(r.status, 0);
    // Each block is searched for as a substring, so order is checked only inside a block. Timecode
    // start 108000 at timebase 30 is one hour: 3600 × 30.
    for (const char* line : {"tracks=3\n", "[track 0]\nkind=video\nwidth=320\nheight=180\nframes=6\nfps=30000/1001\n",
                             "codec=1\nfourcc=apco\n", "[track 1]\nkind=audio\nrate=48000/1\nbig_endian=0\nfourcc=sowt\n"
                             "channels=2\nbits=16\n",
                             "[track 2]\nkind=timecode\nstart=108000\ntimebase=30\n", "[meta]\nfree=2147483647\n",
                             "fiel=1\nfiel.count=1\nfiel.detail=0\n", "pasp=1\npasp.h_spacing=1\npasp.v_spacing=1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    // A missing input must give a nonzero exit status.
    EXPECT_NE(run(shell_quote(testsupport::probe_path()) + " info /nonexistent.mov", 60).status, 0);
}
