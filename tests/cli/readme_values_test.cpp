// Each value the README documents for "mov_meta", run once through a real
// job and read back by mediainfo as the README names it.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Runs mediainfo with an --Inform template on one file and returns its standard output. Both
// arguments are shell-quoted, so templates containing spaces or '|' reach mediainfo as single
// words.
std::string mediainfo(const std::string& file, const std::string& inform) {
    return run("mediainfo --Inform=" + shell_quote(inform) + " " + shell_quote(file)).out;
}

// Pastes `sections` between the video_file member and the closing braces, so it must be one or
// more whole JSON members. For example, "gama": {} gives {"processor": "mov_meta", "params":
// {"video_file": "F", "gama": {}}}.
std::string job(const std::string& file, const std::string& sections) {
    return R"({"processor": "mov_meta", "params": {"video_file": ")" + file + R"(", )" + sections + "}}";
}

TEST(ReadmeValues, ColourCodesFieldOrdersGammaAndTimecode) {
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("readme_values");
    // sections holds the job's JSON members, inform is the mediainfo template, and shown is the
    // expected output without its newline. Fields in one template are joined by '|', so "||" means
    // all three colour fields come back empty.
    struct Case { std::string sections, inform, shown; };
    const Case cases[] = {
        // The colour table, one row per job ("" where the README has no name).
        {R"("nclc": {"matrix": 0})", "Video;%matrix_coefficients%", "Identity"},
        {R"("nclc": {"primaries": 1, "transfer": 1, "matrix": 1})",
         "Video;%colour_primaries%|%transfer_characteristics%|%matrix_coefficients%", "BT.709|BT.709|BT.709"},
        {R"("nclc": {"primaries": 2, "transfer": 2, "matrix": 2})",
         "Video;%colour_primaries%|%transfer_characteristics%|%matrix_coefficients%", "||"},
        {R"("nclc": {"primaries": 5})", "Video;%colour_primaries%", "BT.601 PAL"},
        {R"("nclc": {"primaries": 6, "transfer": 6, "matrix": 6})",
         "Video;%colour_primaries%|%transfer_characteristics%|%matrix_coefficients%", "BT.601 NTSC|BT.601|BT.601"},
        {R"("nclc": {"transfer": 8})", "Video;%transfer_characteristics%", "Linear"},
        {R"("nclc": {"primaries": 9, "matrix": 9})", "Video;%colour_primaries%|%matrix_coefficients%",
         "BT.2020|BT.2020 non-constant"},
        {R"("nclc": {"primaries": 11})", "Video;%colour_primaries%", "DCI P3"},
        {R"("nclc": {"primaries": 12})", "Video;%colour_primaries%", "Display P3"},
        {R"("nclc": {"transfer": 13})", "Video;%transfer_characteristics%", "sRGB/sYCC"},
        {R"("nclc": {"transfer": 14})", "Video;%transfer_characteristics%", "BT.2020 (10-bit)"},
        {R"("nclc": {"transfer": 16})", "Video;%transfer_characteristics%", "PQ"},
        {R"("nclc": {"transfer": 18})", "Video;%transfer_characteristics%", "HLG"},
        // Field orders 0 to 4.
        {R"("fiel": {"order": 0})", "Video;%ScanType%", "Progressive"},
        {R"("fiel": {"order": 1})", "Video;%ScanOrder% %ScanType_StoreMethod%", "TFF SeparatedFields"},
        {R"("fiel": {"order": 2})", "Video;%ScanOrder% %ScanType_StoreMethod%", "BFF SeparatedFields"},
        {R"("fiel": {"order": 3})", "Video;%ScanOrder% %ScanType_StoreMethod%", "TFF InterleavedFields"},
        {R"("fiel": {"order": 4})", "Video;%ScanOrder% %ScanType_StoreMethod%", "BFF InterleavedFields"},
        // Gamma near both ends of its range, and the default of a new atom.
        {R"("gama": {"gamma": 0.5})", "Video;%Gamma%", "0.500"},
        {R"("gama": {"gamma": 32767.5})", "Video;%Gamma%", "32767.500"},
        {R"("gama": {})", "Video;%Gamma%", "2.400"},
        // A timecode track with a reel name of 255 bytes.
        {R"("timecode": {"tc": "23:59:59:24", "reel": {"reel": ")" + std::string(255, 'R') + R"("}})",
         "Other;%TimeCode_FirstFrame%|%Title%", "23:59:59:24|" + std::string(255, 'R')},
    };
    // Each case starts from a fresh copy of the fixture, so the atoms one job writes never change
    // what the next case reads back.
    for (const Case& c : cases) {
        std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
        auto r = batch(dir, job(file, c.sections));
        // A successful job prints nothing. The sections are streamed into every failure message to
        // tell the cases apart.
        EXPECT_EQ(r.out, "") << c.sections;
        EXPECT_EQ(r.status, 0) << c.sections;
        // mediainfo ends its output with one newline, hence the appended "\n".
        EXPECT_EQ(mediainfo(file, c.inform), c.shown + "\n") << c.sections;
    }
}

// Drop-frame timecode and the headers moved behind the media data of a
// fast-start file, which has no room in front of it.
TEST(ReadmeValues, DropFrameAndHeadersToTheEnd) {
    REQUIRE_TOOL("mediainfo");
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("readme_drop");
    std::string ntsc = dir + "/ntsc.mov";
    // The 30000/1001 rate gives a clip on which the drop-frame timecode below, with its ';'
    // separator, can be written and read back unchanged.
    ASSERT_TRUE(media::make_prores(ntsc, "testsrc=s=128x72:r=30000/1001", 3, "-c:v prores_ks -profile:v 0"));
    auto r = batch(dir, job(ntsc, R"("timecode": {"tc": "00:59:59;29", "drop_flag": true})"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(mediainfo(ntsc, "Other;%TimeCode_FirstFrame%"), "00:59:59;29\n");

    std::string fast = testsupport::scratch_copy("prores_lt_faststart.mov", dir);
    std::string sha = testsupport::sha256(fast);
    // With headers_to_the_end false, this fast-start fixture has no room in front of its media
    // data for a new gama atom. The job is refused with the two lines checked below.
    r = batch(dir, job(fast, R"("headers_to_the_end": false, "gama": {"gamma": 2.2})"));
    EXPECT_EQ(r.out, "Not Enough space to add GAMA atom\n" + fast + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n");
    EXPECT_EQ(testsupport::sha256(fast), sha);
    r = batch(dir, job(fast, R"("gama": {"gamma": 2.2})"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(mediainfo(fast, "Video;%Gamma%"), "2.200\n");
    EXPECT_EQ(mediainfo(fast, "General;%IsStreamable%"), "No\n");
}

}  // namespace
