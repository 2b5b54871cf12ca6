/*
 * Runs the program on one job at a time through batch(), which returns what it printed and its
 * exit status. Each refused job must print exactly the expected text and exit with status 255. A
 * job is passed either as inline JSON text or as the path of a job file. Other tests check three
 * things: command lines that are not a single job start the Qt interface, log.txt is emptied when
 * a run starts, and ProgressFilter prints percentages on one rewritten line and ends that line
 * once flushed.
 */
#include "batch_runner.h"
#include "support/test_support.h"

#include "cli/batch.h"
#include "runtime/sample.h"

#include <algorithm>

#include <filesystem>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// One job as JSON text and the exact output it must print; both are string literals, so the table
// can be a plain constant array.
struct Case {
    const char* job;
    const char* out;
};

// Checks that stop a job before any file is touched, in their order.
TEST(BatchMode, ReportsEachRefusalOnOneLineAndFails) {
    std::string dir = testsupport::scratch_dir("batch_refusals");
    // The processor name is matched exactly, so "F2F", "f2f " and a number are all refused. The
    // mode is not matched that strictly: "TO_PNG" passes and the job only fails later, when
    // opening the video. Frame numbers must be JSON numbers in 0..2147483647, so "0" as a string,
    // -1 and 2147483648 are all refused. A duration of 0 gets its own message. Refusals for a
    // missing file print a second line, "path: missing".
    const Case cases[] = {
        {R"({"params": {}})", "Invalid Processor\n"},
        {R"({"processor": "F2F", "params": {}})", "Invalid Processor\n"},
        {R"({"processor": "f2f ", "params": {}})", "Invalid Processor\n"},
        {R"({"processor": 7, "params": {}})", "Invalid Processor\n"},
        {R"({"processor": "frame"})", "Invalid Params\n"},
        {R"({"processor": "frame", "params": 3})", "Invalid Params\n"},
        {R"([1, 2])", "Invalid job: not a JSON object\n"},
        {R"({"processor": "f2f", "params": {}})", "Source file path was not set\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a.mov"}})", "Target file path was not set\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b"}})", "Source in point was not set\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": 0}})",
         "Target in point was not set\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": 0, "dst_in_frame": 0}})",
         "Duration was not set\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a.mov", "dst_file": "b.mov", "src_in_frame": 0,
             "dst_in_frame": 0, "duration": 2}})", "Failed to open source file\na.mov: missing\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": "0",
             "dst_in_frame": 0, "duration": 2}})",
         "Invalid value for \"src_in_frame\": a number from 0 to 2147483647 is expected\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": -1,
             "dst_in_frame": 0, "duration": 2}})",
         "Invalid value for \"src_in_frame\": a number from 0 to 2147483647 is expected\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": 0,
             "dst_in_frame": 0, "duration": 2147483648}})",
         "Invalid value for \"duration\": a number from 1 to 2147483647 is expected\n"},
        {R"({"processor": "f2f", "params": {"src_file": "a", "dst_file": "b", "src_in_frame": 0,
             "dst_in_frame": 0, "duration": 0}})",
         "Invalid value for \"duration\": at least one frame is expected\n"},
        {R"({"processor": "frame", "params": {}})", "Video file path was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v.mov"}})", "PNG PATH path was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p"}})", "In point was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p", "in_point": 0}})",
         "Duration was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p", "in_point": 0, "duration": 1}})",
         "Mode was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p", "in_point": 0, "duration": 1,
             "mode": "to_png"}})", "Rect was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "v", "png_path": "p", "in_point": 0, "duration": 1,
             "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 8}}})",
         "Invalid value for \"rect\": \"height\" was not set\n"},
        {R"({"processor": "frame", "params": {"video_file": "missing.mov", "png_path": "p", "in_point": 0,
             "duration": 1, "mode": "TO_PNG", "rect": {"x": 0, "y": 0, "width": 8, "height": 8}}})",
         "Failed to open Video File\nmissing.mov: missing\n"},
        {R"({"processor": "mov_meta", "params": {}})", "Video file path was not set\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "missing.mov"}})",
         "Failed to open video file\nmissing.mov: missing\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "x.mov", "headers_to_the_end": 1}})",
         "Invalid value for \"headers_to_the_end\": true or false is expected\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "x.mov", "nclc": {"primaries": 1.5e10}}})",
         "Invalid value for \"primaries\": a number from 0 to 65535 is expected\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "x.mov", "nclc": 9}})",
         "Invalid value for \"nclc\": an object is expected\n"},
    };
    // The job text goes straight in as the argument; the job text is streamed after a failure so
    // the failing case can be identified.
    for (const Case& c : cases) {
        auto r = batch(dir, c.job);
        EXPECT_EQ(r.out, c.out) << c.job;
        EXPECT_EQ(r.status, 255) << c.job;
    }
}

// Refusals that come after a file opened, or from a value out of its range.
TEST(BatchMode, RefusalsPastTheRequiredMembers) {
    // The mode and codec cases use real fixtures, because those refusals only come after the files
    // have opened.
    std::string dir = testsupport::scratch_dir("batch_late_refusals");
    const std::string mov = testsupport::fixture("prores_hq_tff.mov");
    const std::string mp4 = testsupport::fixture("mpeg4_aac.mp4");
    // 256 bytes, one past the 255-byte limit the reel case expects.
    const std::string long_reel(256, 'R');
    // These are std::string pairs rather than Case, because the jobs are built at run time from
    // the fixture and scratch paths.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"processor": "frame", "params": {"video_file": ")" + mov + R"(", "png_path": ")" + dir +
             R"(", "in_point": 0, "duration": 1, "mode": "sideways", "rect": {"x": 0, "y": 0, "width": 8,
             "height": 8}}})",
         "Invalid Mode\n"},
        {R"({"processor": "f2f", "params": {"src_file": ")" + mov + R"(", "dst_file": ")" + mp4 +
             R"(", "src_in_frame": 0, "dst_in_frame": 0, "duration": 1}})",
         "Target File: unsupported codec\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "x.mov", "gama": {"gamma": 65536}}})",
         "Invalid value for \"gamma\": a number from 0.0000152587890625 to 32767.9999847412109375 (16.16 fixed point) "
         "is expected\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "x.mov", "timecode": {"reel": {"reel": ")" +
             long_reel + R"("}}}})",
         "Invalid value for \"reel\": at most 255 bytes are expected\n"},
    };
    for (const auto& [job, out] : cases) {
        auto r = batch(dir, job);
        EXPECT_EQ(r.out, out) << job;
        EXPECT_EQ(r.status, 255) << job;
    }
}

// The truncated job is tried both as a file and as inline text. Either way the output must start
// with "Invalid job: " and be exactly one line, so no part of the job runs.
TEST(BatchMode, SyntaxErrorsNeverRunAPartialJob) {
    std::string dir = testsupport::scratch_dir("batch_syntax");
    // The job file is cut short after a complete first member.
    std::string file = dir + "/cut.json";
    testsupport::write_file(file, std::vector<unsigned char>{'{', '"', 'p', 'r', 'o', 'c', 'e', 's', 's', 'o', 'r',
                                                             '"', ':', '"', 'f', '2', 'f', '"', ','});
    // The file holds {"processor":"f2f", with a complete first member and then nothing; the inline
    // text stops inside "params".
    for (const std::string& argument : {file, std::string(R"({"processor": "f2f", "params": {)")}) {
        auto r = batch(dir, argument);
        EXPECT_EQ(r.out.rfind("Invalid job: ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.status, 255);
    }
}

// Text after the job may be the rest of a job pasted twice: refused rather
// than guessed at.
TEST(BatchMode, JobFileWithTrailingTextIsRefused) {
    std::string dir = testsupport::scratch_dir("batch_file");
    std::string file = dir + "/job.json";
    std::string text = R"({"processor": "mov_meta", "params": {}}
 trailing words)";
    testsupport::write_file(file, std::vector<unsigned char>(text.begin(), text.end()));
    auto r = batch(dir, file);
    // The line number points at where the trailing words start, the line after the JSON object.
    EXPECT_EQ(r.out, "Invalid job: text after the JSON value at line 2\n");
    EXPECT_EQ(r.status, 255);
}

// An empty command line, -h, and two job files all count as "not one job". With the display
// variables removed and the xcb platform forced, Qt cannot start, so the test expects a nonzero
// status and Qt's message. "Invalid job" must not appear, which shows batch parsing never ran.
TEST(BatchMode, OtherCommandLinesTakeTheGraphicalRoad) {
    std::string dir = testsupport::scratch_dir("batch_gui");
    for (const std::string& args : {std::string(""), std::string("-h"), std::string("a.json b.json")}) {
        // Without a display the interface cannot start: Qt says so, and no
        // job runs.
        auto r = run("cd " + shell_quote(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                         clipmend() + " " + args + " 2>&1",
                     60);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.out.find("could not connect to display"), std::string::npos) << args << ": " << r.out;
        EXPECT_EQ(r.out.find("Invalid job"), std::string::npos) << args;
    }
}

// The log is pre-filled with stale text. The job is then refused for its missing video path, and
// log.txt must be empty afterwards: the run clears it at start and this refusal writes nothing
// into it.
TEST(BatchMode, LogFileIsTruncatedAtStart) {
    std::string dir = testsupport::scratch_dir("batch_log");
    std::string old = "stale lines from an earlier run\n";
    testsupport::write_file(dir + "/log.txt", std::vector<unsigned char>(old.begin(), old.end()));
    batch(dir, R"({"processor": "mov_meta", "params": {}})");
    EXPECT_TRUE(testsupport::read_file(dir + "/log.txt").empty());
}

TEST(ProgressSink, PrintsPercentOfSpanAndReleasesOnFlush) {
    // The expected output fits the percentage (frame - 100) * 100 / 50. Frame 125 gives 50 and
    // frame 149 gives 98. Frame 180 would give 160 but is shown as 100.
    ProgressFilter sink(100, 50);
    testing::internal::CaptureStdout();
    // A frame past the run never shows more than the whole; the end of the
    // job ends the line.
    for (unsigned int frame : {100u, 125u, 149u, 180u}) sink.process(create_basic_sample(nullptr, 4, 128, frame));
    // The null sample marks the end of the job; only after it and flush(1) does the newline
    // appear.
    sink.process(nullptr);
    sink.flush(1);
    sink.wait();  // returns at once once flushed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rProgress: 0\rProgress: 50\rProgress: 98\rProgress: 100\n");
    EXPECT_STREQ(sink.name(), "CLI Progress");
}

}  // namespace
