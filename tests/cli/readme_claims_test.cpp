// What the README says a newcomer will see, read from the README itself and
// shown by running the program: the example jobs in the order it gives, the
// progress line and the timecode section that does nothing.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using testsupport::run;
using testsupport::shell_quote;

const std::string kRoot = std::string(CLIPMEND_FIXTURES) + "/../../..";

std::string readme() {
    auto bytes = testsupport::read_file(kRoot + "/README.md");
    return std::string(bytes.begin(), bytes.end());
}

// The README's text with its line breaks as spaces, so that a claim
// wrapped over two lines is found as one sentence.
std::string readme_flat() {
    std::string text = readme();
    std::string flat;
    for (char c : text) {
        if (c == '\n') c = ' ';
        if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
        flat += c;
    }
    return flat;
}

TEST(ReadmeClaims, ExampleJobsRunAsTheReadmeSays) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    const std::string text = readme();
    // Every job the README runs from examples/, in its order, and every job
    // file it names there.
    std::vector<std::string> runs;
    const std::regex command(R"(\.\./build/app/clipmend ([a-z0-9_]+\.json))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), command); it != std::sregex_iterator(); ++it)
        runs.push_back((*it)[1]);
    const std::vector<std::string> expected_runs = {"f2f_copy.json", "frame_to_png.json", "frame_from_png.json"};
    ASSERT_EQ(runs, expected_runs);
    std::set<std::string> named;
    const std::regex name(R"(`([a-z0-9_]+\.json)`)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    const std::set<std::string> expected_named = {"mov_meta_hdr.json", "f2f_copy.json", "frame_to_png.json",
                                                  "frame_from_png.json"};
    ASSERT_EQ(named, expected_named);

    // What the quick start does: a copy of the sample in out/, the metadata
    // job run on it.
    const std::string dir = testsupport::scratch_dir("readme_examples");
    ASSERT_EQ(run("cp " + shell_quote(kRoot) + "/examples/*.json " + shell_quote(kRoot + "/examples/sample.mov") + " " +
                  shell_quote(dir) + " && mkdir -p " + shell_quote(dir + "/out") + " && cp " +
                  shell_quote(kRoot + "/examples/sample.mov") + " " + shell_quote(dir + "/out/"))
                  .status,
              0);
    const std::string out = dir + "/out/sample.mov";
    auto r = batch(dir, "mov_meta_hdr.json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run("mediainfo --Inform='Video;%colour_primaries%|%transfer_characteristics%|%Gamma%' " +
                  shell_quote(out)).out,
              "BT.2020|PQ|2.400\n");
    // Only the container changed: ffprobe reads the frame headers' colour.
    EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries stream=color_primaries -of csv=p=0 " +
                  shell_quote(out)).out,
              "unknown\n");

    const std::string before = framemd5_table(out);
    for (const std::string& job : runs) {
        r = batch(dir, job);
        EXPECT_EQ(r.status, 0) << job << ": " << r.out;
        EXPECT_EQ(r.out.rfind("\rProgress: ", 0), 0u) << job << ": " << r.out;
    }
    // f2f_copy stores frames 0 and 1 over 2 and 3; from_png re-encodes
    // frame 1 only.
    auto lines = [](const std::string& table) {
        std::vector<std::string> v;
        size_t at = 0;
        for (size_t end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) v.push_back(table.substr(at, end - at));
        return v;
    };
    const auto was = lines(before), now = lines(framemd5_table(out));
    ASSERT_EQ(was.size(), now.size());
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(now[0], was[0]);
    EXPECT_NE(now[1], was[1]);
    for (size_t f = 4; f < now.size(); ++f) EXPECT_EQ(now[f], was[f]) << f;
    // The 320x180 image lands at the rectangle's top-left corner, cut to
    // its 160x90: the rectangle shows the image's top-left quarter, which
    // is frame 0's. ffmpeg converts the picture with another matrix than
    // the export did, so the match is told from the other placements.
    const std::string png = dir + "/out/sample.mov__frame_0.png";
    ASSERT_TRUE(std::ifstream(png));
    ASSERT_TRUE(std::ifstream(dir + "/out/sample.mov__frame_1.png"));
    const std::string shown = media::frames(1, 2, "crop=160:90:160:90,format=rgb24");
    const double top_left = media::psnr(out, shown, png, "crop=160:90:0:0,format=rgb24").average;
    for (const char* other : {"crop=160:90:160:90,format=rgb24", "crop=160:90:80:45,format=rgb24"})
        EXPECT_GT(top_left, media::psnr(out, shown, png, other).average + 10.0) << other;
    EXPECT_GT(top_left, 20.0);
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(out) + " -f null - 2>&1").out, "");
}

// The progress line as the README describes it: values after carriage
// returns, a line feed at the end, the last value below 100.
TEST(ReadmeClaims, ProgressLineFormat) {
    const std::string flat = readme_flat();
    ASSERT_NE(flat.find("(`\\rProgress: N`)"), std::string::npos);
    ASSERT_NE(flat.find("0 for one frame, 50 for two, 66 for three"), std::string::npos);
    const std::string dir = testsupport::scratch_dir("readme_progress");
    const std::string file = testsupport::scratch_copy("prores_hq_tff.mov", dir);
    const std::pair<int, std::string> cases[] = {
        {1, "\rProgress: 0\n"}, {2, "\rProgress: 0\rProgress: 50\n"}, {3, "\rProgress: 0\rProgress: 33\rProgress: 66\n"}};
    for (const auto& [frames, shown] : cases) {
        auto r = batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + file + R"(", "png_path": ")" + dir +
                                R"(", "in_point": 0, "duration": )" + std::to_string(frames) +
                                R"(, "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 16, "height": 16}}})");
        EXPECT_EQ(r.out, shown) << frames;
        EXPECT_EQ(r.status, 0) << frames;
    }
}

// The README quotes the line an interrupted job prints and its exit
// statuses as the program has them (the interruption tests run them).
TEST(ReadmeClaims, InterruptionLine) {
    const std::string flat = readme_flat();
    EXPECT_NE(flat.find("one line says \"Interrupted: the video file was not changed\", and the exit status is 130 "
                        "(Ctrl-C) or 143 (SIGTERM)"),
              std::string::npos);
}

// The README says a timecode section with "in_file": false leaves the
// track, its reel name included, as it is.
TEST(ReadmeClaims, TimecodeInFileFalseLeavesTheTrack) {
    REQUIRE_TOOL("ffprobe");
    const std::string flat = readme_flat();
    ASSERT_NE(flat.find("`\"timecode\": {\"in_file\": false}` skips the whole section, reel name included, and leaves "
                        "the file's track as it is"),
              std::string::npos);
    const std::string dir = testsupport::scratch_dir("readme_tc_in_file");
    const std::string file = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    ASSERT_EQ(batch(dir, meta_job(file, R"("timecode": {"reel": {"reel": "B7"}})")).status, 0);
    const std::string sha = testsupport::sha256(file);
    for (const char* section : {R"("timecode": {"in_file": false})",
                                R"("timecode": {"in_file": false, "tc": "02:00:00:00", "reel": {"in_file": false}})"}) {
        auto r = batch(dir, meta_job(file, section));
        EXPECT_EQ(r.out, "") << section;
        EXPECT_EQ(r.status, 0) << section;
        EXPECT_EQ(testsupport::sha256(file), sha) << section;
    }
    EXPECT_EQ(run("ffprobe -v error -show_entries stream_tags=reel_name -of csv=p=0 " + shell_quote(file) +
                  " | grep -v '^$'").out,
              "B7\n");
}

}  // namespace
