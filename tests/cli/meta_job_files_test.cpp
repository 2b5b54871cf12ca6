#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <sstream>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// What the core reads back: the lines of `probe info` that start with one
// of the prefixes, in order.
std::string probe_lines(const std::string& file, const std::vector<std::string>& prefixes) {
    auto out = run(testsupport::probe_path() + " info " + shell_quote(file)).out;
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line))
        for (const auto& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) kept += line + "\n";
    return kept;
}

// Top-level atom names in file order.
std::string top_level(const std::string& file) {
    auto out = run(testsupport::probe_path() + " atoms " + shell_quote(file)).out;
    std::istringstream lines(out);
    std::string line, names;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != ' ') names += line.substr(0, 4) + " ";
    return names;
}

std::string timecode_tags(const std::string& file) {
    return run("ffprobe -v error -select_streams d -show_entries stream_tags=timecode,reel_name -of compact=p=0 " +
               shell_quote(file)).out;
}

// Jobs that ask for nothing to change leave every byte of the file as it was.
TEST(MetadataJobFiles, JobsThatChangeNothingLeaveTheFileByteForByte) {
    std::string dir = testsupport::scratch_dir("meta_unchanged");
    struct Case { const char* fixture; const char* sections; };
    const Case cases[] = {
        {"prores_std_free.mov", ""},
        {"prores_hq_moov_end.mov", ""},
        // Removing an atom that is not there, whatever values come with it.
        {"prores_std_free.mov", R"("nclc": {"in_file": false, "primaries": 9}, "gama": {"in_file": false, "gamma": 2.2})"},
        // A timecode section that is not to be in the file touches nothing,
        // not even the samples of the track that is there.
        {"prores_proxy_pcm_tc.mov", R"("timecode": {"in_file": false, "tc": "02:00:00:00", "reel": {"reel": "X"}})"},
    };
    for (const Case& c : cases) {
        std::string file = testsupport::scratch_copy(c.fixture, dir);
        std::string sha = testsupport::sha256(file);
        auto r = batch(dir, meta_job(file, c.sections));
        EXPECT_EQ(r.out, "") << c.fixture << " " << c.sections;
        EXPECT_EQ(r.status, 0) << c.fixture << " " << c.sections;
        EXPECT_EQ(testsupport::sha256(file), sha) << c.fixture << " " << c.sections;
    }
}

// Field orders 3 and 4, an order outside 0..4, and a gamma other than
// the default: what the core and mediainfo read back.
TEST(MetadataJobFiles, FieldDetailsAndGammaValues) {
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_values");
    struct Case { const char* first; const char* sections; const char* core; const char* scan; };
    const Case cases[] = {
        {nullptr, R"("fiel": {"order": 3})", "fiel=1\nfiel.count=2\nfiel.detail=9\n", "Interlaced TFF"},
        {nullptr, R"("fiel": {"order": 4})", "fiel=1\nfiel.count=2\nfiel.detail=14\n", "Interlaced BFF"},
        // Added with count 1 and detail 0, then made progressive.
        {R"("fiel": {"in_file": false})", R"("fiel": {"order": 0})", "fiel=1\nfiel.count=1\nfiel.detail=0\n", nullptr},
        {nullptr, R"("gama": {"gamma": 2.2})", "gama=1\ngama.gamma=144179\n", nullptr},
        {nullptr, R"("gama": {"gamma": 1})", "gama=1\ngama.gamma=65536\n", nullptr},
        // Both ends of the range the refusal names.
        {nullptr, R"("gama": {"gamma": 0.0000152587890625})", "gama=1\ngama.gamma=1\n", nullptr},
        {nullptr, R"("gama": {"gamma": 32767.9999847412109375})", "gama=1\ngama.gamma=2147483647\n", nullptr},
    };
    for (const Case& c : cases) {
        std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
        std::string md5 = framemd5_table(file);
        if (c.first) {
            ASSERT_EQ(batch(dir, meta_job(file, c.first)).status, 0) << c.first;
        }
        auto r = batch(dir, meta_job(file, c.sections));
        EXPECT_EQ(r.status, 0) << c.sections << r.out;
        std::string core = probe_lines(file, {"fiel", "gama"});
        EXPECT_NE(core.find(c.core), std::string::npos) << c.sections << "\n" << core;
        if (c.scan) {
            auto mi = run("mediainfo --Inform='Video;%ScanType% %ScanOrder%' " + shell_quote(file)).out;
            EXPECT_EQ(mi, std::string(c.scan) + "\n") << c.sections;
        }
        EXPECT_EQ(framemd5_table(file), md5) << c.sections;
    }
}

// At 25 frames per second there is no drop-frame timecode: the flag is
// ignored and the start is counted without it.
TEST(MetadataJobFiles, DropFlagIsIgnoredAt25) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_25_drop");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    auto r = batch(dir, meta_job(file, R"("timecode": {"tc": "00:01:00:00", "drop_flag": true})"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe_lines(file, {"start=", "drop="}), "start=1500\ndrop=0\n");
    EXPECT_EQ(timecode_tags(file), "tag:timecode=00:01:00:00\n");
}

// With a megabyte or more of free space the headers never move, even when
// the job adds a timecode track and atoms.
TEST(MetadataJobFiles, LargeFreeSpaceNeverMovesTheHeaders) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_large_free");
    std::string file = dir + "/roomy.mov";
    ASSERT_TRUE(
        media::make_prores(file, "testsrc2=s=160x96:r=25", 3, "-c:v prores_ks -profile:v 1 -moov_size 2200000"));
    auto layout = top_level(file);
    ASSERT_LT(layout.find("moov"), layout.find("mdat")) << layout;
    std::string md5 = framemd5_table(file);
    auto r = batch(dir, meta_job(file, R"("nclc": {"primaries": 9, "transfer": 16, "matrix": 9}, "gama": {},
                                          "timecode": {"tc": "01:00:00:00"})"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(top_level(file), layout) << "the movie atom stayed in front of the media data";
    EXPECT_EQ(run("mediainfo --Inform='Video;%colour_primaries%' " + shell_quote(file)).out, "BT.2020\n");
    EXPECT_EQ(framemd5_table(file), md5);
}

// A reel name is added, lengthened and removed again; the timecode and the
// media data stay, and the file still decodes.
TEST(MetadataJobFiles, ReelNameAddedChangedAndRemoved) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_reel_files");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    std::string md5 = framemd5_table(file);
    struct Step { const char* sections; const char* tags; };
    const Step steps[] = {
        {R"("timecode": {"tc": "01:00:00:00", "reel": {"reel": "A001"}})",
         "tag:reel_name=A001|tag:timecode=01:00:00:00\n"},
        {R"("timecode": {"reel": {"reel": "A much longer reel name"}})",
         "tag:reel_name=A much longer reel name|tag:timecode=01:00:00:00\n"},
        {R"("timecode": {"reel": {"in_file": false}})", "tag:timecode=01:00:00:00\n"},
    };
    for (const Step& s : steps) {
        auto r = batch(dir, meta_job(file, s.sections));
        EXPECT_EQ(r.status, 0) << s.sections << r.out;
        EXPECT_EQ(timecode_tags(file), s.tags) << s.sections;
        EXPECT_EQ(framemd5_table(file), md5) << s.sections;
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -f null - 2>&1").out, "") << s.sections;
    }
}

// The room an atom's removal gives back counts for an addition of the same
// job, whichever section comes first; the headers stay where they are.
TEST(MetadataJobFiles, RemovalsMakeRoomForAdditions) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_removal_room");
    struct Case { const char* first; const char* sections; const char* core; const char* free; };
    const Case cases[] = {
        // 20 bytes of room less a colour atom: 2 left. Colour (18) out, gamma (12) in.
        {R"("nclc": {})", R"("nclc": {"in_file": false}, "gama": {"gamma": 2.4})",
         "nclc=0\ngama=1\ngama.gamma=157286\n", "free=8\n"},
        // 20 less a gamma atom: 8 left. Colour (18) in, field (10) out, the
        // colour section running first.
        {R"("gama": {})", R"("nclc": {"primaries": 9}, "fiel": {"in_file": false})",
         "nclc=1\nnclc.primaries=9\n", "free=0\n"},
    };
    for (const Case& c : cases) {
        std::string file = file_with_room(dir, "tight.mov", 20, "160x96", 3);
        ASSERT_EQ(probe_lines(file, {"free=", "fiel="}), "free=20\nfiel=1\n");
        ASSERT_EQ(batch(dir, meta_job(file, std::string(R"("headers_to_the_end": false, )") + c.first)).status, 0);
        std::string layout = top_level(file);
        std::string md5 = framemd5_table(file);
        auto r = batch(dir, meta_job(file, std::string(R"("headers_to_the_end": false, )") + c.sections));
        EXPECT_EQ(r.out, "") << c.sections;
        EXPECT_EQ(r.status, 0) << c.sections;
        std::string core = probe_lines(file, {"nclc", "gama", "free="});
        EXPECT_NE(core.find(c.core), std::string::npos) << c.sections << "\n" << core;
        EXPECT_NE(core.find(c.free), std::string::npos) << c.sections << "\n" << core;
        EXPECT_EQ(top_level(file), layout) << c.sections;
        EXPECT_EQ(framemd5_table(file), md5) << c.sections;
    }
}

}  // namespace

namespace {

// Colour codes are 16-bit in the file: a larger number is refused before
// anything is touched, not cut to another code.
TEST(MetadataJobFiles, ColourCodesBeyond16BitsAreRefused) {
    std::string dir = testsupport::scratch_dir("meta_colour_range");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    std::string sha = testsupport::sha256(file);
    struct Case { const char* nclc; const char* out; };
    const Case cases[] = {
        {R"({"primaries": 65537})", "Invalid value for \"primaries\": a number from 0 to 65535 is expected\n"},
        {R"({"primaries": 9, "transfer": 65536})", "Invalid value for \"transfer\": a number from 0 to 65535 is expected\n"},
        {R"({"matrix": 100000})", "Invalid value for \"matrix\": a number from 0 to 65535 is expected\n"},
    };
    for (const Case& c : cases) {
        auto r = batch(dir, meta_job(file, std::string(R"("nclc": )") + c.nclc));
        EXPECT_EQ(r.out, c.out) << c.nclc;
        EXPECT_EQ(r.status, 255) << c.nclc;
    }
    EXPECT_EQ(testsupport::sha256(file), sha);
    auto r = batch(dir, meta_job(file, R"("nclc": {"primaries": 65535, "transfer": 0, "matrix": 1})"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(probe_lines(file, {"nclc."}), "nclc.primaries=65535\nnclc.transfer=0\nnclc.matrix=1\n");
}

}  // namespace
