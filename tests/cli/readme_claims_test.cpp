// What the README says a newcomer will see, read from the README itself and
// shown by running the program: the examples as it prints them, the build
// command of the tools, the progress line, the timecode section that does
// nothing, the limits it lists against the program's refusals, rectangles
// cut at the picture's edge and the colour matrix of an untagged file.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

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

// The text of one "## " section of the README, up to the next one.
std::string section(const std::string& title) {
    const std::string text = readme();
    const size_t at = text.find("\n## " + title + "\n");
    if (at == std::string::npos) return "";
    const size_t end = text.find("\n## ", at + 1);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The command lines of a section: its lines indented by four blanks.
std::vector<std::string> commands(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ') out.push_back(line.substr(4));
    return out;
}

std::vector<std::string> lines_of(const std::string& table) {
    std::vector<std::string> v;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

// A copy of the repository's examples beside the programs, laid out as the
// quick start leaves the repository: examples/out/sample.mov, build/app/
// clipmend and build/tests/tools/probe. Commands run from `root` exactly as
// the README prints them.
std::string example_root(const std::string& name) {
    const std::string root = testsupport::scratch_dir(name);
    const std::string examples = root + "/examples";
    const auto r = run("mkdir -p " + shell_quote(examples + "/out") + " " + shell_quote(root + "/build/app") + " " +
                       shell_quote(root + "/build/tests/tools") + " && cp " + shell_quote(kRoot) + "/examples/*.json " +
                       shell_quote(kRoot + "/examples/sample.mov") + " " + shell_quote(examples) + " && cp " +
                       shell_quote(kRoot + "/examples/sample.mov") + " " + shell_quote(examples + "/out/") +
                       " && ln -s " + shell_quote(clipmend()) + " " + shell_quote(root + "/build/app/clipmend") +
                       " && ln -s " + shell_quote(testsupport::probe_path()) + " " +
                       shell_quote(root + "/build/tests/tools/probe"));
    EXPECT_EQ(r.status, 0);
    return root;
}

TEST(ReadmeClaims, ExampleJobsRunAsTheReadmeSays) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    // One example per kind of job, in the README's order, and every job
    // file the README names is one of them.
    const std::vector<std::string> shown = commands(section("Examples"));
    std::vector<std::string> jobs;
    const std::regex job_line(R"(^\(cd examples && \.\./build/app/clipmend ([a-z0-9_]+\.json)\)$)");
    for (const std::string& c : shown) {
        std::smatch m;
        if (std::regex_match(c, m, job_line)) jobs.push_back(m[1]);
    }
    const std::vector<std::string> expected_jobs = {"mov_meta_hdr.json", "f2f_copy.json", "frame_to_png.json",
                                                    "frame_from_png.json"};
    ASSERT_EQ(jobs, expected_jobs);
    ASSERT_EQ(shown.size(), jobs.size() + 1);
    ASSERT_EQ(shown.back().rfind("build/tests/tools/probe blur examples/out/sample.mov ", 0), 0u) << shown.back();
    const std::string text = readme();
    std::set<std::string> named;
    const std::regex name(R"(`([a-z0-9_]+\.json)`)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    EXPECT_EQ(named, std::set<std::string>(expected_jobs.begin(), expected_jobs.end()));

    const std::string root = example_root("readme_examples");
    const std::string out = root + "/examples/out/sample.mov";
    const auto was = lines_of(framemd5_table(out));
    const auto pictures_were = media::picture_md5(out);
    ASSERT_EQ(was.size(), 5u);
    ASSERT_EQ(pictures_were.size(), 5u);
    for (const std::string& command : shown) {
        SCOPED_TRACE(command);
        auto r = run("cd " + shell_quote(root) + " && env -u DISPLAY sh -c " + shell_quote(command), 120);
        ASSERT_EQ(r.status, 0) << r.out;
        if (command.find("mov_meta_hdr") != std::string::npos) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(run("mediainfo --Inform='Video;%colour_primaries%|%transfer_characteristics%|%Gamma%' " +
                          shell_quote(out)).out,
                      "BT.2020|PQ|2.400\n");
            // Only the container changed: ffprobe reads the frame headers'
            // colour.
            EXPECT_EQ(run("ffprobe -v error -select_streams v -show_entries stream=color_primaries -of csv=p=0 " +
                          shell_quote(out)).out,
                      "unknown\n");
        } else if (command.rfind("build/", 0) == 0) {
            EXPECT_EQ(r.out, "1\n");  // frames the blur wrote, as the README says
        } else {
            EXPECT_EQ(r.out.rfind("\rProgress: ", 0), 0u) << r.out;
        }
    }
    // f2f_copy stores the pictures of frames 0 and 1 over 2 and 3 (in
    // their slots); from_png re-encodes frame 1 only; the blur frame 4.
    const auto now = lines_of(framemd5_table(out));
    const auto pictures = media::picture_md5(out);
    ASSERT_EQ(now.size(), was.size());
    ASSERT_EQ(pictures.size(), pictures_were.size());
    EXPECT_EQ(now[0], was[0]);
    EXPECT_NE(now[1], was[1]);
    EXPECT_EQ(pictures[2], pictures_were[0]);
    EXPECT_EQ(pictures[3], pictures_were[1]);
    EXPECT_NE(pictures[4], pictures_were[4]);
    // The 320x180 image lands at the rectangle's top-left corner, cut to
    // its 160x90: the rectangle shows the image's top-left quarter, which
    // is frame 0's. ffmpeg converts the picture with another matrix than
    // the export did, so the match is told from the other placements.
    const std::string png = root + "/examples/out/sample.mov__frame_0.png";
    ASSERT_TRUE(std::ifstream(png));
    ASSERT_TRUE(std::ifstream(root + "/examples/out/sample.mov__frame_1.png"));
    const std::string shown_there = media::frames(1, 2, "crop=160:90:160:90,format=rgb24");
    const double top_left = media::psnr(out, shown_there, png, "crop=160:90:0:0,format=rgb24").average;
    for (const char* other : {"crop=160:90:160:90,format=rgb24", "crop=160:90:80:45,format=rgb24"})
        EXPECT_GT(top_left, media::psnr(out, shown_there, png, other).average + 10.0) << other;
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

// The command that builds the test tools and the benchmarks names targets
// that a build folder configured as the quick start configures it has.
TEST(ReadmeClaims, BuildCommandsNameRealTargets) {
    std::string text = readme();
    for (const char* doc : {"/docs/playback.md", "/docs/layout.md"}) {
        const auto bytes = testsupport::read_file(kRoot + doc);
        text += std::string(bytes.begin(), bytes.end());
    }
    std::set<std::string> targets;
    const std::regex command(R"(cmake --build build(?: -j[0-9]+)? --target ((?:[A-Za-z0-9_-]+ ?)+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), command); it != std::sregex_iterator(); ++it) {
        std::istringstream names((*it)[1].str());
        for (std::string n; names >> n;) targets.insert(n);
    }
    for (const char* needed : {"probe", "ui-shot", "player_bench"}) EXPECT_TRUE(targets.count(needed)) << needed;

    const std::string dir = testsupport::scratch_dir("readme_configure");
    auto r = run("cmake -S " + shell_quote(kRoot) + " -B " + shell_quote(dir) +
                     " -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 && cmake --build " + shell_quote(dir) +
                     " --target help",
                 300);
    ASSERT_EQ(r.status, 0) << r.out;
    std::set<std::string> known;
    for (const std::string& line : lines_of(r.out)) {
        if (line.rfind("... ", 0) == 0) known.insert(line.substr(4, line.find(' ', 4) - 4));  // make
        if (const size_t colon = line.find(": phony"); colon != std::string::npos) known.insert(line.substr(0, colon));
    }
    // The comparisons with libavcodec exist only where it is installed, as
    // the README says.
    const bool libavcodec = run("pkg-config --exists libavcodec libavutil").status == 0;
    for (const std::string& t : targets) {
        if (!libavcodec && t.find("_vs_libavcodec") != std::string::npos) {
            EXPECT_NE(text.find("(`apt-get install libavcodec-dev`"), std::string::npos) << t;
            continue;
        }
        EXPECT_TRUE(known.count(t)) << t << " is not a target of the build";
    }
    run("rm -rf " + shell_quote(dir));
}

// Each limit the README lists with the program's words is met by that
// refusal: one line beginning so, exit status 255 and the file unchanged. Every quoted
// text of the list is either such a line or the one interface label it
// names.
TEST(ReadmeClaims, DoesNotDoListMatchesTheRefusals) {
    REQUIRE_TOOL("ffmpeg");
    const std::string limits = section("What it does not do");
    ASSERT_FALSE(limits.empty());
    std::string flat;
    for (char c : limits) {
        if (c == '\n') c = ' ';
        if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
        flat += c;
    }
    const std::string dir = testsupport::scratch_dir("readme_limits");
    const std::string alpha = dir + "/alpha.mov", h264 = dir + "/h264.mov", png = dir + "/red.png";
    ASSERT_TRUE(media::make_prores(alpha, "testsrc2=s=128x96:r=25,format=yuva444p10le", 1,
                                   "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le"));
    ASSERT_TRUE(media::make_prores(h264, "testsrc2=s=128x96:r=25", 2, "-c:v libx264 -pix_fmt yuv420p"));
    ASSERT_TRUE(media::make_prores(png, "color=c=red:s=32x32", 1, "-pix_fmt rgb24"));
    const std::string dnxhr_hq = dir + "/dnxhr_hq.mov";
    ASSERT_TRUE(media::make_prores(dnxhr_hq, "testsrc2=s=320x180:r=25", 2,
                                   "-c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p"));
    const std::string prores = testsupport::scratch_copy("prores_hq_tff.mov", dir);
    const std::string dnxhd = testsupport::scratch_copy("dnxhd_1080.mov", dir);
    const std::string dnxhr = testsupport::scratch_copy("dnxhr_lb.mov", dir);
    const std::string mxf = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    auto frame = [&](const std::string& file, const std::string& mode) {
        return R"({"processor": "frame", "params": {"video_file": ")" + file + R"(", "png_path": ")" +
               (mode == "to_png" ? dir : png) + R"(", "in_point": 0, "duration": 1, "mode": ")" + mode +
               R"(", "rect": {"x": 0, "y": 0, "width": 16, "height": 16}}})";
    };
    struct Case {
        std::string what, job, file, line;
    };
    const Case cases[] = {
        {"alpha export", frame(alpha, "to_png"), alpha, "ProRes 4444 with alpha is not supported"},
        {"alpha insertion", frame(alpha, "from_png"), alpha, "ProRes 4444 with alpha is not supported"},
        {"VC-3 export", frame(dnxhd, "to_png"), dnxhd, "unsupported codec"},
        {"VC-3 insertion", frame(dnxhr, "from_png"), dnxhr, "unsupported codec"},
        {"H.264 export", frame(h264, "to_png"), h264, "unsupported codec"},
        {"H.264 insertion", frame(h264, "from_png"), h264, "unsupported codec"},
        {"MXF metadata", meta_job(mxf, R"("gama": {"gamma": 2.2})"), mxf, "Loaded file is not mov or mp4"},
        {"ProRes into VC-3", f2f_job(prores, dnxhr), dnxhr, "Source and Targer codecs are different"},
        {"VC-3 into ProRes", f2f_job(dnxhr, prores), prores, "Source and Targer codecs are different"},
        {"VC-3 of another size", f2f_job(dnxhr, dnxhd), dnxhd, "Source and Targer resolutions are different"},
        {"VC-3 of another profile", f2f_job(dnxhr_hq, dnxhr), dnxhr, "Failed to create Inserter. Incompatible streams?"},
        {"part of a VC-3 frame", f2f_job(dnxhr, dnxhr, 0, 1, 1, R"(, "src_rect": {"x": 16, "y": 16})"), dnxhr,
         "VC-3 frames are copied whole"},
    };
    std::set<std::string> lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.insert(c.line);
        EXPECT_NE(flat.find("(\"" + c.line + "\")"), std::string::npos) << "the list does not quote it";
        const std::string sum = testsupport::sha256(c.file);
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(testsupport::sha256(c.file), sum);
    }
    // Quoted texts: refusal lines, job kinds, or the cloud form's button.
    const std::regex quoted("\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(flat.begin(), flat.end(), quoted); it != std::sregex_iterator(); ++it) {
        const std::string q = (*it)[1];
        if (lines.count(q) || q == "mov_meta" || q == "f2f" || q == "frame") continue;
        EXPECT_EQ(q, "Apply to AWS S3 File") << "a quoted text no case runs";
        const auto qml = testsupport::read_file(kRoot + "/app/ui/qml/view/FileToFileView.qml");
        EXPECT_NE(std::string(qml.begin(), qml.end()).find("text: \"" + q + "\""), std::string::npos);
    }
    // The limits without a refusal line are listed too.
    for (const char* limit : {"Copy part of a VC-3 frame", "Transcode", "Trim, cut or join files, or edit sound",
                              "it has no blur button", "Undo a finished job: keep a copy", "Upload to cloud storage"})
        EXPECT_NE(flat.find(limit), std::string::npos) << limit;
}

// A rectangle reaching past the picture's right and bottom edges is cut to
// it: every job (and the blur) writes what the same rectangle cut by hand
// writes, byte for byte, and the export is the cut size.
TEST(ReadmeClaims, RectanglePastThePictureIsCut) {
    REQUIRE_TOOL("ffmpeg");
    ASSERT_NE(readme_flat().find("A rectangle that reaches past the picture's right or bottom edge is cut to the "
                                 "picture, in every job and in the blur: `{\"x\": 100, \"y\": 50, \"width\": 1000, "
                                 "\"height\": 1000}` on a 320x180 picture works on the 220x130 pixels from 100,50 "
                                 "(a PNG export is then 220x130)"),
              std::string::npos);
    const std::string dir = testsupport::scratch_dir("readme_rect_cut");
    const std::string png = dir + "/red.png", source = testsupport::scratch_copy("prores_std_free.mov", dir);
    ASSERT_TRUE(media::make_prores(png, "color=c=red:s=300x300", 1, "-pix_fmt rgb24"));
    const std::string past = R"("x": 100, "y": 50, "width": 1000, "height": 1000)";
    const std::string cut = R"("x": 100, "y": 50, "width": 220, "height": 130)";
    struct Case {
        std::string what;
        std::function<testsupport::RunResult(const std::string& file, const std::string& rect)> run_on;
    };
    const std::string probe = testsupport::probe_path();
    const Case cases[] = {
        {"from_png",
         [&](const std::string& file, const std::string& rect) {
             return batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + file + R"(", "png_path": ")" +
                                   png + R"(", "in_point": 0, "duration": 2, "mode": "from_png", "rect": {)" + rect +
                                   "}}}");
         }},
        {"f2f dst_rect",
         [&](const std::string& file, const std::string& rect) {
             return batch(dir, f2f_job(source, file, 0, 0, 2, R"(, "dst_rect": {)" + rect + "}"));
         }},
        {"f2f src_rect",
         [&](const std::string& file, const std::string& rect) {
             return batch(dir, f2f_job(source, file, 0, 0, 2, R"(, "src_rect": {)" + rect + "}"));
         }},
        {"blur",
         [&](const std::string& file, const std::string& rect) {
             const bool wide = rect.find("1000") != std::string::npos;
             return run("cd " + shell_quote(dir) + " && " + probe + " blur " + shell_quote(file) + " 0 1 100 50 " +
                        (wide ? "1000 1000" : "220 130"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = dir + "/past.mov", b = dir + "/cut.mov";
        ASSERT_EQ(run("cp " + shell_quote(testsupport::fixture("prores_hq_tff.mov")) + " " + shell_quote(a) + " && cp " +
                      shell_quote(a) + " " + shell_quote(b)).status,
                  0);
        const std::string before = testsupport::sha256(a);
        auto r = c.run_on(a, past);
        EXPECT_EQ(r.status, 0) << r.out;
        r = c.run_on(b, cut);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(testsupport::sha256(a), before);
        EXPECT_EQ(testsupport::sha256(a), testsupport::sha256(b));
    }
    // The export: a PNG of the cut size, the same as the cut rectangle's.
    for (const std::string& rect : {past, cut}) {
        const std::string out = dir + (rect == past ? "/past" : "/cut");
        run("mkdir -p " + shell_quote(out));
        auto r = batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + source + R"(", "png_path": ")" +
                                out + R"(", "in_point": 0, "duration": 1, "mode": "to_png", "rect": {)" + rect + "}}}");
        EXPECT_EQ(r.status, 0) << r.out;
    }
    const auto exported = testsupport::read_file(dir + "/past/prores_std_free.mov__frame_0.png");
    ASSERT_GE(exported.size(), 24u);
    auto be32 = [&](size_t at) {
        return (uint32_t(exported[at]) << 24) | (uint32_t(exported[at + 1]) << 16) | (uint32_t(exported[at + 2]) << 8) |
               exported[at + 3];
    };
    EXPECT_EQ(be32(16), 220u);
    EXPECT_EQ(be32(20), 130u);
    EXPECT_EQ(exported, testsupport::read_file(dir + "/cut/prores_std_free.mov__frame_0.png"));
}

// The matrix of the conversion to RGB is the one the frame header names,
// BT.709 for an untagged file: the export matches ffmpeg's conversion with
// that matrix far better than with the others.
TEST(ReadmeClaims, ColourMatrixFollowsTheFrameHeader) {
    REQUIRE_TOOL("ffmpeg");
    ASSERT_NE(readme_flat().find("with the colour matrix that the first ProRes frame header names: BT.601 for code 6, "
                                 "BT.2020 for code 9, and BT.709 for any other code, so for untagged files (2, "
                                 "unspecified) too"),
              std::string::npos);
    const std::string dir = testsupport::scratch_dir("readme_matrix");
    struct Case {
        std::string tag, matrix;
    };
    const Case cases[] = {{"", "bt709"}, {"-vf setparams=colorspace=smpte170m ", "bt601"},
                          {"-vf setparams=colorspace=bt2020nc ", "bt2020"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        const std::string clip = dir + "/clip.mov", png = dir + "/clip.mov__frame_0.png";
        ASSERT_TRUE(media::make_prores(clip, "testsrc2=s=320x180:r=25", 1, c.tag + "-c:v prores_ks -profile:v 2"));
        auto r = batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + clip + R"(", "png_path": ")" + dir +
                                R"(", "in_point": 0, "duration": 1, "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 320, "height": 180}}})");
        ASSERT_EQ(r.status, 0) << r.out;
        auto against = [&](const std::string& m) {
            return media::psnr(clip, "scale=in_color_matrix=" + m + ":in_range=tv,format=rgb24", png, "format=rgb24")
                .average;
        };
        const double right = against(c.matrix);
        EXPECT_GT(right, 40.0);
        for (const char* other : {"bt709", "bt601", "bt2020"})
            if (c.matrix != other) {
                EXPECT_GT(right, against(other) + 8.0) << other;
            }
    }
}

// `mxf.primaries=I` and its two siblings take the index in the page's
// lists, not an H.273 code: the README's table of indexes is the page's
// lists, and its example gives the colours it says, as mediainfo reads them.
TEST(ReadmeClaims, MxfListIndexesAreThePagesLists) {
    REQUIRE_TOOL("mediainfo");
    const std::string tools = section("Test tool and benchmarks");
    ASSERT_NE(tools.find("I is the index in the page's list, not an H.273 code"), std::string::npos);
    std::vector<std::vector<std::string>> columns(3);
    bool in_table = false;
    for (const std::string& line : lines_of(tools)) {
        if (line.rfind("| I |", 0) == 0) in_table = true;
        if (!in_table || line.empty() || line[0] != '|' || line.rfind("| I |", 0) == 0 || line.rfind("|---", 0) == 0) {
            if (in_table && (line.empty() || line[0] != '|')) in_table = false;
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        ASSERT_EQ(cells.size(), 4u) << line;
        const size_t index = size_t(std::stoi(cells[0]));
        for (size_t c = 0; c < 3; ++c) {
            if (cells[c + 1].empty()) continue;
            EXPECT_EQ(columns[c].size(), index) << line;
            columns[c].push_back(cells[c + 1]);
        }
    }
    const auto bytes = testsupport::read_file(kRoot + "/app/ui/qml/styles.js");
    const std::string styles(bytes.begin(), bytes.end());
    const char* lists[] = {"primaries_mxf", "transfer_mxf", "matrix_mxf"};
    for (size_t c = 0; c < 3; ++c) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(styles, m, std::regex(std::string("var ") + lists[c] + R"( = \[([^\]]*)\])")));
        std::vector<std::string> entries;
        const std::string body = m[1];
        const std::regex entry("\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it)
            entries.push_back((*it)[1]);
        EXPECT_EQ(columns[c], entries) << lists[c];
    }

    std::smatch example;
    ASSERT_TRUE(std::regex_search(tools, example, std::regex(R"(`probe meta clip\.mxf ((?:mxf\.[a-z]+=[0-9]+ ?)+)`)")));
    ASSERT_NE(tools.find("makes\nan MXF file BT.2020 / PQ / BT.2020 (mediainfo reads it so)"), std::string::npos);
    const std::string dir = testsupport::scratch_dir("readme_mxf_indexes");
    const std::string clip = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    auto r = run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " meta " + shell_quote(clip) + " " +
                 example[1].str());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(run("mediainfo --Inform='Video;%colour_primaries%|%transfer_characteristics%|%matrix_coefficients%' " +
                  shell_quote(clip)).out,
              "BT.2020|PQ|BT.2020 non-constant\n");
}

}  // namespace

namespace {

// Each refusal and cause line the README quotes for the frame and copy
// jobs and for gamma is what the program prints, with PATH standing for
// the file's path.
TEST(ReadmeClaims, QuotedCauseLinesAreThePrograms) {
    REQUIRE_TOOL("ffmpeg");
    const std::string flat = readme_flat();
    const std::string dir = testsupport::scratch_dir("readme_causes");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);  // 8 frames
    const std::string vc3 = testsupport::scratch_copy("dnxhd_1080.mov", dir);         // 1920x1080
    const std::string png = dir + "/red.png";
    ASSERT_TRUE(media::make_prores(png, "color=c=red:s=32x32", 1, "-pix_fmt rgb24"));
    const std::string out = dir + "/out";
    ASSERT_EQ(run("mkdir -p " + shell_quote(out) + " && echo notes > " +
                  shell_quote(out + "/prores_std_2pcm_tc.mov__frame_0.png")).status,
              0);
    auto frame = [&](const std::string& image, int in, int duration, const std::string& mode) {
        return R"({"processor": "frame", "params": {"video_file": ")" + mov + R"(", "png_path": ")" + image +
               R"(", "in_point": )" + std::to_string(in) + R"(, "duration": )" + std::to_string(duration) +
               R"(, "mode": ")" + mode + R"(", "rect": {"x": 0, "y": 0, "width": 16, "height": 16}}})";
    };
    struct Case {
        std::string what, quoted, job, path, line;
    };
    const Case cases[] = {
        {"gamma", "0.0000152587890625 to 32767.9999847412109375 (16.16 fixed point", meta_job(mov, R"("gama": {"gamma": 0})"),
         "", "Invalid value for \"gamma\": a number from 0.0000152587890625 to 32767.9999847412109375 (16.16 fixed point) "
             "is expected"},
        {"VC-3 rectangle", "`VC-3 frames are copied whole: \"dst_rect\" must be the whole 1920x1080 picture or left out`",
         f2f_job(vc3, vc3, 0, 1, 1, R"(, "dst_rect": {"x": 0, "y": 0, "width": 64, "height": 64})"), "",
         "VC-3 frames are copied whole: \"dst_rect\" must be the whole 1920x1080 picture or left out"},
        {"insertion past the end", "`Invalid value for \"duration\": the run reaches frame 9, past the last frame (7)`",
         frame(png, 6, 4, "from_png"), "", "Invalid value for \"duration\": the run reaches frame 9, past the last frame (7)"},
        {"export past the end", "`frame 8: past the last frame (7)`", frame(dir, 6, 4, "to_png"), "",
         "frame 8: past the last frame (7)"},
        {"not a PNG file", "`PATH: not a PNG file`", frame(mov, 0, 1, "from_png"), mov, "PATH: not a PNG file"},
        {"a file in the way", "`PATH: exists and is not a PNG file`", frame(out, 0, 1, "to_png"),
         out + "/prores_std_2pcm_tc.mov__frame_0.png", "frame 0: PATH: exists and is not a PNG file"},
        {"no PNG folder", "`PNG folder missing: PATH`", frame(dir + "/none", 0, 1, "to_png"), dir + "/none",
         "PNG folder missing: PATH"},
        {"a PNG folder that is a file", "`Invalid value for \"png_path\": PATH is not a folder`", frame(png, 0, 1, "to_png"),
         png, "Invalid value for \"png_path\": PATH is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(flat.find(c.quoted), std::string::npos) << "the README does not quote it";
        const std::string sum = testsupport::sha256(c.what == "VC-3 rectangle" ? vc3 : mov);
        auto r = batch(dir, c.job);
        std::string line = c.line;
        if (!c.path.empty()) line.replace(line.find("PATH"), 4, c.path);
        EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(testsupport::sha256(c.what == "VC-3 rectangle" ? vc3 : mov), sum);
    }
}

}  // namespace
