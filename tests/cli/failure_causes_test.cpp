// Every failure of a frame or file-to-file job says why, as a real process
// prints it: the count line, then the first frame's cause; log.txt names
// each failed frame; files that were not to be written keep every byte.
#include "batch_runner.h"
#include "support/test_support.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::run;
using testsupport::shell_quote;

std::string frame_job(const std::string& video, const std::string& png, int in, int duration, const std::string& mode,
                      int width = 8, int height = 8) {
    return R"({"processor": "frame", "params": {"video_file": ")" + video + R"(", "png_path": ")" + png +
           R"(", "in_point": )" + std::to_string(in) + R"(, "duration": )" + std::to_string(duration) +
           R"(, "mode": ")" + mode + R"(", "rect": {"x": 0, "y": 0, "width": )" + std::to_string(width) +
           R"(, "height": )" + std::to_string(height) + "}}}";
}

std::string make(const std::string& path, const std::string& source, const std::string& options) {
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i " + shell_quote(source) + " " + options + " " +
                 shell_quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << path << "\n" << r.out;
    return path;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string log_of(const std::string& dir) {
    const auto bytes = testsupport::read_file(dir + "/log.txt");
    return std::string(bytes.begin(), bytes.end());
}

// The first `percent` of a file, as a transfer that stopped leaves it.
std::string cut_copy(const std::string& from, const std::string& to, int percent, size_t* length) {
    auto bytes = testsupport::read_file(from);
    bytes.resize(bytes.size() * size_t(percent) / 100);
    EXPECT_TRUE(testsupport::write_file(to, bytes));
    *length = bytes.size();
    return to;
}

std::string truncated_mov(size_t length) {
    return "the file is truncated (its atoms run past its end at " + std::to_string(length) + " bytes)";
}

// ffmpeg's hashes of the decoded pictures, one line a frame: a frame
// copied into a larger slot decodes as its source did.
std::string decoded_md5(const std::string& file) {
    return run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -map 0:v -f framemd5 - | grep -v '^#'").out;
}

// What a folder holds, sorted, one name a line.
std::string listing(const std::string& dir) {
    return run("ls -A " + shell_quote(dir)).out;
}

struct Case {
    const char* name;
    std::string job;
    std::string out;
    // What log.txt must hold, each a line's text after its level.
    std::vector<std::string> log;
};

void run_cases(const std::string& dir, const std::vector<Case>& cases, const std::vector<std::string>& unchanged) {
    std::vector<std::string> sums;
    for (const auto& f : unchanged) sums.push_back(testsupport::sha256(f));
    for (const Case& c : cases) {
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, 255) << c.name;
        const std::string log = log_of(dir);
        for (const auto& line : c.log) EXPECT_NE(log.find(line + "\n"), std::string::npos) << c.name << "\n" << log;
        for (size_t i = 0; i < unchanged.size(); ++i)
            EXPECT_EQ(testsupport::sha256(unchanged[i]), sums[i]) << c.name << ": " << unchanged[i];
    }
}

// PNG export into names where something else stands, past the last frame
// and from a file cut short; insertion runs that reach past the end and
// images that cannot be inserted. The video file never changes.
TEST(FailureCauses, FrameJobNamesEachFailedFrame) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("failure_causes_frame");
    // Eight 320x180 frames; five of which a cut copy holds two whole.
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    size_t cut_length = 0;
    const std::string cut = cut_copy(testsupport::fixture("prores_lt_faststart.mov"), dir + "/cut.mov", 60, &cut_length);
    const std::string out = dir + "/out";
    fs::create_directories(out);
    const std::string png_name = out + "/prores_std_2pcm_tc.mov__frame_";
    fs::create_directories(png_name + "1.png");
    write_text(png_name + "2.png", "notes, not a picture");
    fs::create_symlink(mov, png_name + "3.png");
    const std::string red = make(dir + "/red.png", "color=c=red:s=32x32", "-frames:v 1 -pix_fmt rgb24");
    const std::string blocked = png_name + "2.png";

    // Images that cannot be inserted, each with its cause.
    fs::create_directories(dir + "/folder.png");
    write_text(dir + "/empty.png", "");
    write_text(dir + "/text.png", "hello");
    const std::string grey = make(dir + "/grey.png", "color=c=gray:s=32x32", "-frames:v 1 -pix_fmt gray");
    const std::string clear =
        make(dir + "/clear.png", "color=c=black@0.0:s=32x32,format=rgba", "-frames:v 1 -pix_fmt rgba");
    const std::string wide = make(dir + "/wide.png", "color=c=red:s=8200x16", "-frames:v 1 -pix_fmt rgb24");
    fs::copy_file(red, dir + "/red.dat");
    size_t half = 0;
    cut_copy(red, dir + "/damaged.png", 50, &half);

    const std::string failed = "Failed to create Processor\n";
    const std::vector<Case> cases = {
        {"export into blocked names", frame_job(mov, out, 0, 6, "to_png"),
         "\rProgress: 0\rProgress: 66\rProgress: 83\n3 of 6 frames failed\nframe 1: " + png_name + "1.png: a directory\n",
         {"frame editor: frame 1 not exported: " + png_name + "1.png: a directory",
          "frame editor: frame 2 not exported: " + png_name + "2.png: exists and is not a PNG file",
          "frame editor: frame 3 not exported: " + png_name + "3.png: a symbolic link (never followed)"}},
        {"export past the last frame", frame_job(mov, dir, 6, 5, "to_png"),
         "\rProgress: 0\rProgress: 20\n3 of 5 frames failed\nframe 8: past the last frame (7)\n",
         {"frame editor: frames 8 to 10 not exported: past the last frame (7)"}},
        {"export one frame past the last", frame_job(mov, dir, 7, 2, "to_png"),
         "\rProgress: 0\n1 of 2 frames failed\nframe 8: past the last frame (7)\n",
         {"frame editor: frame 8 not exported: past the last frame (7)"}},
        {"export from a cut file", frame_job(cut, dir, 0, 5, "to_png"),
         "\rProgress: 0\rProgress: 20\n3 of 5 frames failed\nframe 2: cannot be read: " + truncated_mov(cut_length) + "\n",
         {"frame editor: frame 2 not exported: cannot be read: " + truncated_mov(cut_length),
          "frame editor: frame 3 not exported: cannot be read: " + truncated_mov(cut_length),
          "frame editor: frame 4 not exported: cannot be read: " + truncated_mov(cut_length)}},
        // An insertion is refused whole rather than written in part.
        {"insertion past the last frame", frame_job(mov, red, 6, 4, "from_png"),
         "Invalid value for \"duration\": the run reaches frame 9, past the last frame (7)\n", {}},
        {"insertion of a missing image", frame_job(mov, dir + "/missing.png", 0, 1, "from_png"),
         failed + dir + "/missing.png: missing\n", {}},
        {"a directory", frame_job(mov, dir + "/folder.png", 0, 1, "from_png"), failed + dir + "/folder.png: a directory\n", {}},
        {"an empty file", frame_job(mov, dir + "/empty.png", 0, 1, "from_png"), failed + dir + "/empty.png: empty\n", {}},
        {"text", frame_job(mov, dir + "/text.png", 0, 1, "from_png"), failed + dir + "/text.png: not a PNG file\n", {}},
        {"a video", frame_job(mov, cut, 0, 1, "from_png"), failed + cut + ": not a PNG file\n", {}},
        {"grey", frame_job(mov, grey, 0, 1, "from_png"), failed + grey + ": a grey image (RGB or RGBA is expected)\n", {}},
        {"transparent", frame_job(mov, clear, 0, 1, "from_png"), failed + clear + ": every pixel is fully transparent\n", {}},
        {"too wide", frame_job(mov, wide, 0, 1, "from_png"), failed + wide + ": a 8200x16 image, larger than 8192x4320\n", {}},
        {"another name", frame_job(mov, dir + "/red.dat", 0, 1, "from_png"),
         failed + dir + "/red.dat: a PNG file whose name does not end in .png\n", {}},
        {"damaged", frame_job(mov, dir + "/damaged.png", 0, 1, "from_png"), failed + dir + "/damaged.png: a damaged PNG file\n", {}},
    };
    run_cases(dir, cases, {mov, cut, blocked});
    // What stood in the way is still there; the frames around it were
    // exported, and no temporary file is left.
    EXPECT_TRUE(fs::is_directory(png_name + "1.png"));
    EXPECT_EQ(fs::read_symlink(png_name + "3.png"), mov);
    EXPECT_EQ(listing(out), "prores_std_2pcm_tc.mov__frame_0.png\nprores_std_2pcm_tc.mov__frame_1.png\n"
                            "prores_std_2pcm_tc.mov__frame_2.png\nprores_std_2pcm_tc.mov__frame_3.png\n"
                            "prores_std_2pcm_tc.mov__frame_4.png\nprores_std_2pcm_tc.mov__frame_5.png\n");
}

// An earlier PNG of the same name, or an empty file, is replaced.
TEST(FailureCauses, ExportReplacesOnlyPngFiles) {
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("failure_causes_replace");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    const std::string name = dir + "/prores_std_2pcm_tc.mov__frame_";
    make(name + "0.png", "color=c=red:s=32x32", "-frames:v 1 -pix_fmt rgb24");
    write_text(name + "1.png", "");
    auto r = batch(dir, frame_job(mov, dir, 0, 2, "to_png", 16, 8));
    EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 50\n");
    EXPECT_EQ(r.status, 0);
    for (int f : {0, 1})
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                      shell_quote(name + std::to_string(f) + ".png")).out,
                  "16,8\n")
            << f;
}

// The temporary file of an export has a short name of its own, so every
// PNG name the file system takes is written (a 242-byte video name gives
// 255-byte PNG names); a longer one fails each frame with its cause.
TEST(FailureCauses, LongVideoNamesExport) {
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("failure_causes_long_names");
    for (const size_t length : {size_t(232), size_t(242), size_t(243), size_t(255)}) {
        const std::string base = std::string(length - 4, 'v') + ".mov";
        const std::string video = dir + "/" + base;
        fs::copy_file(testsupport::fixture("prores_std_2pcm_tc.mov"), video, fs::copy_options::overwrite_existing);
        const std::string out = dir + "/out" + std::to_string(length);
        fs::create_directories(out);
        const std::string sum = testsupport::sha256(video);
        auto r = batch(dir, frame_job(video, out, 0, 2, "to_png"));
        if (length <= 242) {
            EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 50\n") << length;
            EXPECT_EQ(r.status, 0) << length;
            EXPECT_EQ(listing(out), base + "__frame_0.png\n" + base + "__frame_1.png\n") << length;
            EXPECT_EQ(run("ffprobe -v error -show_entries stream=width -of csv=p=0 " +
                          shell_quote(out + "/" + base + "__frame_1.png")).out,
                      "8\n")
                << length;
        } else {
            const std::string png = out + "/" + base + "__frame_";
            EXPECT_EQ(r.out, "2 of 2 frames failed\nframe 0: " + png + "0.png: the name is too long for the file system\n")
                << length;
            EXPECT_EQ(r.status, 255) << length;
            const std::string log = log_of(dir);
            for (int f : {0, 1})
                EXPECT_NE(log.find("frame " + std::to_string(f) + " not exported: " + png + std::to_string(f) +
                                   ".png: the name is too long for the file system\n"),
                          std::string::npos)
                    << length << "\n" << log;
            EXPECT_EQ(listing(out), "") << length;
        }
        EXPECT_EQ(testsupport::sha256(video), sum) << length;
        fs::remove(video);
    }
}

// A source cut short ends a copy with the frame that could not be read,
// for ProRes and for VC-3; the frames before it are copied.
TEST(FailureCauses, CopyFromACutSourceSaysWhichFrame) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("failure_causes_cut_source");
    // The target's slots hold the source's frames as they are stored.
    struct Codec {
        const char* name;
        std::string options, target_options;
    };
    const Codec codecs[] = {
        {"prores", "-c:v prores_ks -profile:v 1", "-c:v prores_ks -profile:v 3"},
        {"dnxhr", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p"},
    };
    for (const Codec& codec : codecs) {
        const std::string name = codec.name;
        const std::string whole = make(dir + "/" + name + "_whole.mov", "testsrc2=s=256x144:r=25",
                                       "-frames:v 5 " + codec.options + " -movflags +faststart");
        const std::string target = make(dir + "/" + name + "_target.mov", "testsrc2=s=256x144:r=25,hflip",
                                        "-frames:v 5 " + codec.target_options);
        size_t length = 0;
        // The frames are alike in size: 50% leaves two whole and the third cut.
        const std::string source = cut_copy(whole, dir + "/" + name + "_cut.mov", 50, &length);
        const std::string before = decoded_md5(target);
        const std::string cause = truncated_mov(length);
        const std::vector<Case> cases = {
            {codec.name, f2f_job(source, target, 3, 0, 2),
             "Only 0 of 2 frames were copied\nthe source frame 3 cannot be read: " + cause + "\n",
             {"file to file: run ended: the source frame 3 cannot be read: " + cause}},
        };
        run_cases(dir, cases, {source, target});
        auto r = batch(dir, f2f_job(source, target, 0, 0, 5));
        EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 20\nOnly 2 of 5 frames were copied\nthe source frame 2 cannot be read: " +
                             cause + "\n")
            << name;
        EXPECT_EQ(r.status, 255) << name;
        // Frames 0 and 1 now are the source's pictures, the rest as they were.
        const std::string copied = decoded_md5(target), source_frames = decoded_md5(whole);
        auto line = [](const std::string& table, int n) {
            size_t at = 0;
            for (int i = 0; i < n; ++i) at = table.find('\n', at) + 1;
            const std::string l = table.substr(at, table.find('\n', at) - at);
            return l.substr(l.rfind(',') + 1);
        };
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(line(copied, f), line(f < 2 ? source_frames : before, f)) << name << " frame " << f;
    }
}

// A copy that reaches past the last frame of either file says which file
// ended it, on the line under the count and in log.txt, whichever file
// ends first: ProRes whole, into a rectangle and into MXF, and VC-3.
TEST(FailureCauses, CopyPastTheEndSaysWhichFileEnded) {
    const std::string dir = testsupport::scratch_dir("failure_causes_past_the_end");
    struct Pair {
        const char* name;
        std::string source, target, rect;
    };
    // Three frames each.
    const Pair pairs[] = {
        {"ProRes", "prores_hq_tff.mov", "prores_hq_tff.mov", ""},
        {"ProRes rectangle", "prores_hq_tff.mov", "prores_hq_tff.mov", R"(, "dst_rect": {"x": 16, "y": 16})"},
        {"ProRes into MXF", "mxf_prores_op1a.mxf", "mxf_prores_op1a.mxf", ""},
        {"VC-3", "dnxhr_lb.mov", "dnxhr_lb.mov", ""},
    };
    struct Run {
        int src_in, dst_in, duration, copied;
        const char* ended;
    };
    const Run runs[] = {
        {0, 1, 3, 2, "the target ends at frame 2"},
        {1, 0, 3, 2, "the source ends at frame 2"},
        // The target ends before the source does.
        {1, 2, 4, 1, "the target ends at frame 2"},
        {5, 0, 1, 0, "the source ends at frame 2"},
    };
    for (const Pair& pair : pairs) {
        const std::string source = dir + "/source_" + pair.source;
        fs::copy_file(testsupport::fixture(pair.source), source, fs::copy_options::overwrite_existing);
        for (const Run& run_ : runs) {
            const std::string target = dir + "/target_" + pair.target;
            fs::copy_file(testsupport::fixture(pair.target), target, fs::copy_options::overwrite_existing);
            std::string progress;
            for (int f = 0; f < run_.copied; ++f)
                progress += "\rProgress: " + std::to_string(f * 100 / run_.duration);
            if (!progress.empty()) progress += "\n";
            const std::string name = std::string(pair.name) + " " + run_.ended;
            run_cases(dir,
                      {{name.c_str(), f2f_job(source, target, run_.src_in, run_.dst_in, run_.duration, pair.rect),
                        progress + "Only " + std::to_string(run_.copied) + " of " + std::to_string(run_.duration) +
                            " frames were copied\n" + run_.ended + "\n",
                        {std::string("file to file: run ended: ") + run_.ended}}},
                      {source});
        }
    }
}

// VC-3 frames are copied whole: a rectangle that is not the whole picture
// is refused before anything is written; none, or the whole picture
// however written, copies as before.
TEST(FailureCauses, VC3CopyRefusesPartOfAPicture) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("failure_causes_vc3_rect");
    const std::string options = "-frames:v 3 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p";
    const std::string source = make(dir + "/source.mov", "testsrc2=s=256x144:r=25", options);
    const std::string target = make(dir + "/target.mov", "color=c=blue:s=256x144:r=25", options);
    const std::string whole = "VC-3 frames are copied whole: ";
    const std::vector<Case> refused = {
        {"a corner", f2f_job(source, target, 0, 0, 2, R"(, "dst_rect": {"x": 0, "y": 0, "width": 64, "height": 64})"),
         whole + "\"dst_rect\" must be the whole 256x144 picture or left out\n", {}},
        {"off the left edge", f2f_job(source, target, 0, 0, 2, R"(, "src_rect": {"x": 8, "y": 0})"),
         whole + "\"src_rect\" must be the whole 256x144 picture or left out\n", {}},
        {"one row short", f2f_job(source, target, 0, 0, 1, R"(, "src_rect": {"x": 0, "y": 0, "height": 143})"),
         whole + "\"src_rect\" must be the whole 256x144 picture or left out\n", {}},
    };
    run_cases(dir, refused, {source, target});
    const std::string source_frames = framemd5_table(source);
    for (const std::string& rect : {std::string(), std::string(R"(, "dst_rect": {"x": 0, "y": 0})"),
                                   std::string(R"(, "src_rect": {"x": 0, "y": 0, "width": 256, "height": 144})"),
                                   std::string(R"(, "dst_rect": {"x": 0, "y": 0, "width": 9999, "height": 9999})")}) {
        const std::string copy = dir + "/copy.mov";
        fs::copy_file(target, copy, fs::copy_options::overwrite_existing);
        auto r = batch(dir, f2f_job(source, copy, 0, 0, 3, rect));
        EXPECT_EQ(r.out, "\rProgress: 0\rProgress: 33\rProgress: 66\n") << rect;
        EXPECT_EQ(r.status, 0) << rect;
        EXPECT_EQ(framemd5_table(copy), source_frames) << rect;
    }
}

}  // namespace
