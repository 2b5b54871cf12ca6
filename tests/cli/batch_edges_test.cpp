// Jobs at the edges of what the batch mode accepts, run as real processes:
// each refusal is exactly its lines, exits 255 and leaves the file as it
// was; a file restored from an interrupted write is said before the job.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;

std::string with_file(std::string text, const std::string& file) {
    for (size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file);
    return text;
}

TEST(BatchEdges, RefusalsSayTheRealLimitAndLeaveTheFile) {
    const std::string dir = testsupport::scratch_dir("batch_edges");
    // No room in front of the media data: any addition needs a move.
    const std::string file = testsupport::scratch_copy("prores_lt_faststart.mov", dir);
    const std::string sha = testsupport::sha256(file);
    const std::string frame = R"({"processor": "frame", "params": {"video_file": "FILE", "png_path": "FILE",
        "in_point": 0, "mode": "from_png", )";
    const std::string f2f = R"({"processor": "f2f", "params": {"src_file": "FILE", "dst_file": "FILE",
        "src_in_frame": 0, "dst_in_frame": 1, )";
    struct Case {
        std::string job;
        std::string out;
    };
    const Case cases[] = {
        // Misspelt or extra members at the top: the fixed line, then the name.
        {R"({"processer": "mov_meta", "params": {"video_file": "FILE"}})",
         "Invalid Processor\nUnknown key \"processer\" in the job\n"},
        {R"({"processor": "mov_meta", "parms": {"video_file": "FILE"}})",
         "Invalid Params\nUnknown key \"parms\" in the job\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "FILE", "nclc": {"primaries": 9}}, "comment": "x"})",
         "Unknown key \"comment\" in the job\n"},
        {R"({"processor": "mov_meta", "params": {"video_file": "FILE", "nclc": {"primaries": 9}}, "params ": {}})",
         "Unknown key \"params \" in the job\n"},
        // Each range is the one the value really has.
        {meta_job("FILE", R"("nclc": {"primaries": "1"})"),
         "Invalid value for \"primaries\": a number from 0 to 65535 is expected\n"},
        {meta_job("FILE", R"("nclc": {"transfer": -1})"),
         "Invalid value for \"transfer\": a number from 0 to 65535 is expected\n"},
        {meta_job("FILE", R"("nclc": {"matrix": 4294967296})"),
         "Invalid value for \"matrix\": a number from 0 to 65535 is expected\n"},
        {meta_job("FILE", R"("fiel": {"order": "2"})"), "Invalid value for \"order\": a number from 0 to 4 is expected\n"},
        {meta_job("FILE", R"("fiel": {"order": 5})"), "Invalid value for \"order\": a number from 0 to 4 is expected\n"},
        {f2f + R"("duration": -1}})", "Invalid value for \"duration\": a number from 1 to 2147483647 is expected\n"},
        {frame + R"("duration": "2", "rect": {"x": 0, "y": 0, "width": 8, "height": 8}}})",
         "Invalid value for \"duration\": a number from 1 to 2147483647 is expected\n"},
        // A rectangle without area is empty, wherever it lies.
        {frame + R"("duration": 1, "rect": {"x": 0, "y": 0, "width": 0, "height": 8}}})",
         "Invalid value for \"rect\": the rectangle is empty (\"width\" is 0)\n"},
        {frame + R"("duration": 1, "rect": {"x": 5000, "y": 0, "width": 8, "height": 0}}})",
         "Invalid value for \"rect\": the rectangle is empty (\"height\" is 0)\n"},
        {f2f + R"("duration": 1, "src_rect": {"x": 0, "y": 0, "width": 0}}})",
         "Invalid value for \"src_rect\": the rectangle is empty (\"width\" is 0)\n"},
        {f2f + R"("duration": 1, "dst_rect": {"x": 0, "y": 0, "height": 0}}})",
         "Invalid value for \"dst_rect\": the rectangle is empty (\"height\" is 0)\n"},
        // A size below 0 is told the sizes that are taken: from 1 on.
        {frame + R"("duration": 1, "rect": {"x": 0, "y": 0, "width": -8, "height": 8}}})",
         "Invalid value for \"width\": a number from 1 to 2147483647 is expected\n"},
        {f2f + R"("duration": 1, "src_rect": {"x": 0, "y": 0, "height": -1}}})",
         "Invalid value for \"height\": a number from 1 to 2147483647 is expected\n"},
        // The fixed line names the atom; the second says which value lets it in.
        {meta_job("FILE", R"("headers_to_the_end": false, "nclc": {"primaries": 9})"),
         "Not Enough space to add NCLC atom\nFILE: no room in front of the media data and \"headers_to_the_end\" is "
         "false (true moves the movie atom behind the media data)\n"},
    };
    for (const Case& c : cases) {
        const std::string job = with_file(c.job, file);
        auto r = batch(dir, job);
        EXPECT_EQ(r.out, with_file(c.out, file)) << job;
        EXPECT_EQ(r.status, 255) << job;
        EXPECT_EQ(testsupport::sha256(file), sha) << job;
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A job killed part way leaves its undo journal; the next job on the file
// says it was restored before anything of its own.
TEST(BatchEdges, RestoredLineComesBeforeTheJob) {
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
    // The sanitizer runtimes interpose the calls the fault library does.
    GTEST_SKIP() << "runs in the build without sanitizers";
#endif
    const std::string dir = testsupport::scratch_dir("batch_restored");
    const std::string preload = std::string(CLIPMEND_BINARY_DIR) + "/tests/tools/write_fault.so";
    struct Case {
        const char* fixture;
        std::string job;          // killed before its second write (the journal is on disk), then run again
        std::string again;        // what runs on the restored file
        std::string after;        // its output after the Restored line
        int status;
    };
    const Case cases[] = {
        {"dnxhr_lb.mov",
         R"({"processor": "f2f", "params": {"src_file": "FILE", "dst_file": "FILE", "src_in_frame": 0,
             "dst_in_frame": 2, "duration": 1}})",
         "", "\rProgress: 0\n", 0},
        {"prores_lt_faststart.mov", meta_job("FILE", R"("nclc": {"primaries": 9})"),
         meta_job("FILE", R"("headers_to_the_end": false, "gama": {})"),
         "Not Enough space to add GAMA atom\nFILE: no room in front of the media data and \"headers_to_the_end\" "
         "is false (true moves the movie atom behind the media data)\n",
         255},
    };
    for (const Case& c : cases) {
        const std::string file = testsupport::scratch_copy(c.fixture, dir);
        const std::string original = testsupport::sha256(file);
        const std::string job = with_file(c.job, file);
        auto killed = run("cd " + shell_quote(dir) + " && env -u DISPLAY LD_PRELOAD=" + shell_quote(preload) +
                              " CLIPMEND_FAULT_PATH=" + shell_quote(file + ":" + dir + "/clipmend-undo") +
                              " CLIPMEND_FAULT_KILL=2 " + clipmend() +
                              " " + shell_quote(job),
                          120);
        ASSERT_NE(killed.status, 0) << c.fixture << ": not killed\n" << killed.out;
        ASSERT_TRUE(exists(orvex_io::journal_path(file))) << c.fixture;

        const std::string again = with_file(c.again.empty() ? c.job : c.again, file);
        auto r = batch(dir, again);
        EXPECT_EQ(r.out, "Restored " + file + ": an interrupted write was undone\n" + with_file(c.after, file))
            << c.fixture;
        EXPECT_EQ(r.status, c.status) << c.fixture;
        EXPECT_FALSE(exists(orvex_io::journal_path(file))) << c.fixture;
        if (c.status != 0) {
            EXPECT_EQ(testsupport::sha256(file), original) << c.fixture;
        }
    }
}

}  // namespace

namespace {

// Without a display the interface cannot start: one line says so and how
// to run a job instead, at once, and no job runs. A platform forced for Qt
// is Qt's to refuse.
TEST(HeadlessStart, SaysTheInterfaceNeedsADisplay) {
    const std::string dir = testsupport::scratch_dir("headless_start");
    const std::string line = "The interface needs a display (DISPLAY or WAYLAND_DISPLAY is not set); to run a job "
                             "in the batch mode: clipmend JOB.json\n";
    for (const std::string& args : {std::string(""), std::string("--help"), std::string("-h"),
                                    std::string("a.json b.json")}) {
        auto r = run("cd " + shell_quote(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                         clipmend() + " " + args + " 2>&1",
                     5);
        EXPECT_EQ(r.out, line) << args;
        EXPECT_EQ(r.status, 1) << args;
    }
    auto forced = run("cd " + shell_quote(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                          clipmend() + " --help 2>&1",
                      60);
    EXPECT_NE(forced.status, 0);
    EXPECT_EQ(forced.out.find("The interface needs a display"), std::string::npos) << forced.out;
}

}  // namespace
