// Every bad value and bad file a job can name is refused as a real process
// would see it: the exact lines, exit status 255 and the file unchanged.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <fstream>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Builds a mov_meta job for one file, with `rest` spliced in as further keys of "params"; the
// comma is added only when `rest` is non-empty, so meta("a.mov", "") yields {"processor":
// "mov_meta", "params": {"video_file": "a.mov"}}.
std::string meta(const std::string& file, const std::string& rest) {
    return R"({"processor": "mov_meta", "params": {"video_file": ")" + file + "\"" + (rest.empty() ? "" : ", ") +
           rest + "}}";
}

void write_text(const std::string& path, const std::string& text) {
    // Binary mode keeps the bytes exactly as given, so the byte-order mark and the junk text reach
    // the program unchanged; an empty text leaves a zero-byte file.
    std::ofstream(path, std::ios::binary) << text;
}

// A 29.97 fps ProRes file with a drop-frame timecode track and room for
// edits, so that drop-frame labels are checked against the file's own rate.
std::string make_2997(const std::string& dir) {
    // EXPECT_TRUE rather than ASSERT: a failed build is recorded, the path is still returned, and
    // the remaining cases still run.
    std::string file = dir + "/ntsc.mov";
    // 30000/1001 is 29.97 fps, and the ';' before the frames in the timecode marks it as
    // drop-frame, so the drop-frame checks below use this file's rate.
    EXPECT_TRUE(media::make_prores(file, "testsrc=s=128x72:r=30000/1001", 3,
                                   "-c:v prores_ks -profile:v 0 -timecode '00:00:00;00'"));
    return file;
}

// `job` is either inline JSON text or the path of a job file, since both go to the program as its
// one argument; `out` is the exact standard output expected.
struct Case {
    std::string job;
    std::string out;
};

TEST(JobRefusals, BadValuesAndFilesChangeNothing) {
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("job_refusals");
    // At 25 fps, a frames field of 25 is one past the last valid value.
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);  // 25 fps
    std::string ntsc = make_2997(dir);
    std::string mxf = testsupport::scratch_copy("mxf_dnxhr_op1a.mxf", dir);
    // These three files fail in different ways: zero bytes, plain text, and text whose first eight
    // bytes read as an atom header with the type 'age ' and a size far beyond the 24 bytes the
    // file holds.
    write_text(dir + "/empty.mov", "");
    write_text(dir + "/notes.txt", "not media");
    write_text(dir + "/junk.mov", "garbage bytes, not atoms");
    // A directory named like a movie, so both the job-file reader and the video opener meet a
    // directory where they expect a file.
    run("mkdir -p " + shell_quote(dir + "/folder.mov"));
    // A UTF-8 byte-order mark in front of an otherwise valid job. The case below expects the
    // refusal of order 7, which shows the mark was skipped and the JSON behind it was parsed.
    write_text(dir + "/bom.json", "\xEF\xBB\xBF" + meta(file, R"("fiel": {"order": 7})"));
    // 50000 opening brackets that are never closed. The expected message is the depth limit, so
    // depth must be refused before the parser reaches the end of the input.
    std::string deep(50000, '[');
    write_text(dir + "/deep.json", deep);

    const std::string whole = "a whole number is expected";
    // 16.16 fixed point spans 1/65536 = 0.0000152587890625 up to 32767 + 65535/65536 =
    // 32767.9999847412109375. Values just outside either end, zero, negative values and a quoted
    // number all get this one message.
    const std::string gamma =
        "Invalid value for \"gamma\": a number from 0.0000152587890625 to 32767.9999847412109375 (16.16 fixed point) "
        "is expected\n";
    // The key "gamma" inside "params" is refused as unknown; the gamma value belongs under "gama".
    // Every job in this list must be refused, so none may change a file.
    const Case cases[] = {
        // Keys the job does not know, wherever they stand.
        {meta(file, R"("nclc": {"primary": 9, "transfer": 16})"), "Unknown key \"primary\" in \"nclc\"\n"},
        {meta(file, R"("gamma": {"gamma": 2.4})"), "Unknown key \"gamma\" in \"params\"\n"},
        {meta(file, R"("timecode": {"reel": {"name": "A001"}})"), "Unknown key \"name\" in \"reel\"\n"},
        {meta(file, R"("timecode": {"start": "01:00:00:00"})"), "Unknown key \"start\" in \"timecode\"\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": 0, "dst_in_frame": 0,
             "duration": 1, "lenght": 2}})", "Unknown key \"lenght\" in \"params\"\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p", "in_point": 0, "duration": 1,
             "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 8, "height": 8, "w": 2}}})",
         "Unknown key \"w\" in \"rect\"\n"},
        // Timecode text.
        {meta(file, R"("timecode": {"tc": "25:61:99:99"})"), "Invalid value for \"tc\": hours must be below 24\n"},
        {meta(file, R"("timecode": {"tc": "23:60:00:00"})"), "Invalid value for \"tc\": minutes must be below 60\n"},
        {meta(file, R"("timecode": {"tc": "23:59:60:00"})"), "Invalid value for \"tc\": seconds must be below 60\n"},
        {meta(file, R"("timecode": {"tc": "abc"})"), "Invalid value for \"tc\": HH:MM:SS:FF is expected\n"},
        {meta(file, R"("timecode": {"tc": "1:00:00:00"})"), "Invalid value for \"tc\": HH:MM:SS:FF is expected\n"},
        {meta(file, R"("timecode": {"tc": "01:00:00:00 "})"), "Invalid value for \"tc\": HH:MM:SS:FF is expected\n"},
        {meta(file, R"("timecode": {"tc": 123})"), "Invalid value for \"tc\": a text is expected\n"},
        {meta(file, R"("timecode": {"tc": "01:00:00:25"})"), "Invalid value for \"tc\": frames must be below 25\n"},
        {meta(ntsc, R"("timecode": {"tc": "00:01:00;00", "drop_flag": true})"),
         "Invalid value for \"tc\": 00:01:00;00 does not exist in drop-frame timecode\n"},
        {meta(ntsc, R"("timecode": {"tc": "00:09:00:01"})"),
         "Invalid value for \"tc\": 00:09:00:01 does not exist in drop-frame timecode\n"},
        // Field order, whole numbers, gamma.
        {meta(file, R"("fiel": {"order": 5})"), "Invalid value for \"order\": a number from 0 to 4 is expected\n"},
        {meta(file, R"("fiel": {"order": 1.7})"), "Invalid value for \"order\": " + whole + "\n"},
        {meta(file, R"("nclc": {"primaries": 9.5})"), "Invalid value for \"primaries\": " + whole + "\n"},
        {meta(file, R"("gama": {"gamma": 65535.99})"), gamma},
        {meta(file, R"("gama": {"gamma": 32768})"), gamma},
        {meta(file, R"("gama": {"gamma": 0})"), gamma},
        {meta(file, R"("gama": {"gamma": 0.00000001})"), gamma},
        // Just outside what 16.16 holds at either end.
        {meta(file, R"("gama": {"gamma": 0.00001})"), gamma},
        {meta(file, R"("gama": {"gamma": 0.0000152587890624})"), gamma},
        {meta(file, R"("gama": {"gamma": 32767.99999})"), gamma},
        {meta(file, R"("gama": {"gamma": -2.2})"), gamma},
        {meta(file, R"("gama": {"gamma": "2.2"})"), gamma},
        // The job text itself.
        {meta(file, R"("gama": {"gamma": 1e400})"), "Invalid job: a number is beyond the range of a double\n"},
        {dir + "/deep.json", "Invalid job: nested deeper than 64 levels\n"},
        {meta(file, "") + " {}", "Invalid job: text after the JSON value at line 1\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": ")" + file + R"(\u0000.txt"}})",
         "Invalid job: a text holds a NUL character\n"},
        {dir + "/bom.json", "Invalid value for \"order\": a number from 0 to 4 is expected\n"},
        {dir + "/mistyped.json", "Cannot read job file: " + dir + "/mistyped.json: no such file\n"},
        {dir + "/folder.mov", "Cannot read job file: " + dir + "/folder.mov: is a directory\n"},
        {file, "Cannot read job file: " + file + ": not a JSON job\n"},
        // Files that cannot be patched, each with its cause.
        {meta(dir + "/missing.mov", ""), "Failed to open video file\n" + dir + "/missing.mov: missing\n"},
        {meta(dir + "/folder.mov", ""), "Failed to open video file\n" + dir + "/folder.mov: a directory\n"},
        {meta(dir + "/empty.mov", ""), "Failed to open video file\n" + dir + "/empty.mov: empty\n"},
        {meta(dir + "/notes.txt", ""), "Failed to open video file\n" + dir + "/notes.txt: not a QuickTime or MXF file\n"},
        {meta(dir + "/junk.mov", ""),
         "Failed to open video file\n" + dir +
             "/junk.mov: damaged or not a QuickTime file (atom 'age ' at 0: size 1734439522 larger than the 24 bytes "
             "left in its parent)\n"},
        {R"({"processor": "f2f", "params": {"src_file": ")" + mxf + R"(", "dst_file": ")" + dir +
             R"(/empty.mov", "src_in_frame": 0, "dst_in_frame": 0, "duration": 1}})",
         "Failed to open target file\n" + dir + "/empty.mov: empty\n"},
        {R"({"processor": "frame", "params": {"video_file": ")" + dir + R"(/notes.txt", "png_path": "p", "in_point": 0,
             "duration": 1, "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 8, "height": 8}}})",
         "Failed to open Video File\n" + dir + "/notes.txt: not a QuickTime or MXF file\n"},
    };
    // Hashes every regular file matching '*.m*' (the .mov and .mxf files; the folder.mov directory
    // is excluded by -type f). Sorting keeps the order stable, so the text from before and after
    // the jobs can be compared directly.
    const std::string list = "find " + shell_quote(dir) + " -type f -name '*.m*' | sort | xargs sha256sum";
    const std::string shas = run(list).out;
    for (const Case& c : cases) {
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.job;
        // Every refusal, whatever its cause, ends with status 255.
        EXPECT_EQ(r.status, 255) << c.job;
    }
    // Proves that no refused job, including those naming these files as targets, wrote to any
    // media file.
    EXPECT_EQ(run(list).out, shas);
}

// What the strict timecode accepts is still written: a drop-frame label
// that exists (the first minute of ten keeps its labels 00 and 01), and a
// byte-order mark in front of a job file is skipped.
TEST(JobRefusals, ValidTimecodesAndMarkedJobFilesRun) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("job_accepts");
    std::string ntsc = make_2997(dir);
    // 00:10:00;00 exists because drop-frame skips labels 00 and 01 only in minutes not divisible
    // by ten; 00:01:00;00, refused above, is its counterpart.
    auto r = batch(dir, meta(ntsc, R"("timecode": {"tc": "00:10:00;00", "drop_flag": true})"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    // `sort -u` folds the tag reported by several streams into one line, so a single line means
    // every stream that reports a timecode shows the new value.
    EXPECT_EQ(run("ffprobe -v error -show_entries stream_tags=timecode -of default=nw=1 " + shell_quote(ntsc) +
                  " | sort -u").out,
              "TAG:timecode=00:10:00;00\n");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    // Gamma 2.2 lies inside the 16.16 range, so only the byte-order mark could cause a refusal;
    // empty output and status 0 show the mark was skipped.
    write_text(dir + "/bom.json", "\xEF\xBB\xBF" + meta(file, R"("gama": {"gamma": 2.2})"));
    r = batch(dir, dir + "/bom.json");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
