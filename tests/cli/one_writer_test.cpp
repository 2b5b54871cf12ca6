// One writer per file, between real processes. A writer is stopped in the
// middle of its job (the preloaded fault library stops it before a chosen
// write call) while a second program works on the same file: a second
// writer is refused at once with the file named as in use, a reader reads
// the file as it is and leaves the live journal alone, and the first
// writer's result, once it goes on, is exactly what it makes alone.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;
using Bytes = std::vector<unsigned char>;

std::string preload() { return std::string(CLIPMEND_BINARY_DIR) + "/tests/tools/write_fault.so"; }

// The undo journals in a folder.
std::vector<std::string> journals(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.find("clipmend-undo") != std::string::npos) found.push_back(name);
        }
        ::closedir(d);
    }
    return found;
}

// A program started in the background as a child of this test, its output
// going to a file.
class Background {
public:
    // `command` runs under sh in `dir`; it must exec the program last, so
    // that the child's pid is the program's.
    Background(const std::string& dir, const std::string& command) : out_(dir + "/background.txt") {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string full = "cd " + shell_quote(dir) + " && exec " + command + " >" + shell_quote(out_) + " 2>&1";
            ::execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Background() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Waits (at most a minute) until the program has stopped itself.
    bool stopped() { return wait(WUNTRACED, true); }
    // Lets it go on and waits (at most a minute) for its exit status.
    int finish() {
        ::kill(pid_, SIGCONT);
        return wait(0, false) ? status_ : -1;
    }
    std::string output() const {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    bool wait(int flags, bool want_stop) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * (in_tsan() ? 4 : 1));
        while (std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            const pid_t r = ::waitpid(pid_, &st, flags | WNOHANG);
            if (r == pid_) {
                if (WIFSTOPPED(st)) return want_stop;
                reaped_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return !want_stop;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static bool in_tsan() {
#if defined(__SANITIZE_THREAD__)
        return true;
#else
        return false;
#endif
    }
    std::string out_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

struct Pair {
    const char* name;
    const char* fixture;
    std::string first;        // the stopped writer: a job's JSON or "probe ARGS", FILE for the path
    int stop_at;              // stopped before this write call of its own
    std::string second;       // the program started meanwhile
    int second_status;        // its exit status
    std::string second_says;  // what its output holds
    bool second_writes;       // a writer (refused) or a reader (leaves the live journal alone)
};

void PrintTo(const Pair& p, std::ostream* os) { *os << p.name; }

std::string program(const std::string& job, const std::string& path) {
    std::string text = job;
    const bool probe = text.rfind("probe ", 0) == 0;
    const std::string file = probe ? shell_quote(path) : path;
    for (size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file);
    return probe ? shell_quote(testsupport::probe_path()) + text.substr(5) : clipmend() + " " + shell_quote(text);
}

class OneWriter : public ::testing::TestWithParam<Pair> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer runtimes interpose the calls the fault library
        // stops at; the locks themselves are checked in every build below.
        GTEST_SKIP() << "runs in the build without sanitizers";
#endif
        dir_ = testsupport::scratch_dir(std::string("one_writer_") + GetParam().name);
        original_ = testsupport::read_file(testsupport::fixture(GetParam().fixture));
        path_ = dir_ + "/clip" + std::string(GetParam().fixture).substr(std::string(GetParam().fixture).rfind('.'));
    }
    std::string dir_, path_;
    Bytes original_;
};

TEST_P(OneWriter, SecondProgramNeverDisturbsTheFirst) {
    const Pair& p = GetParam();
    // What the first writer makes alone.
    ASSERT_TRUE(testsupport::write_file(path_, original_));
    auto alone = run("cd " + shell_quote(dir_) + " && env -u DISPLAY " + program(p.first, path_) + " 2>&1", 120);
    ASSERT_EQ(alone.status, 0) << alone.out;
    const Bytes result = testsupport::read_file(path_);
    ASSERT_NE(result, original_);

    ASSERT_TRUE(testsupport::write_file(path_, original_));
    Background first(dir_, "env -u DISPLAY LD_PRELOAD=" + shell_quote(preload()) + " CLIPMEND_FAULT_PATH=" +
                               shell_quote(path_ + ":" + dir_ + "/clipmend-undo-") + " CLIPMEND_FAULT_STOP=" + std::to_string(p.stop_at) + " " +
                               program(p.first, path_));
    ASSERT_TRUE(first.stopped()) << first.output();
    const Bytes mid = testsupport::read_file(path_);
    const auto live = journals(dir_);
    ASSERT_EQ(live.size(), 1u) << "the stopped writer has its journal";

    auto second = run("cd " + shell_quote(dir_) + " && env -u DISPLAY " + program(p.second, path_) + " 2>&1", 120);
    EXPECT_EQ(second.status, p.second_status) << second.out;
    EXPECT_NE(second.out.find(p.second_says), std::string::npos) << second.out;
    EXPECT_EQ(journals(dir_), live) << "the live journal was touched";
    if (p.second_writes) {
        EXPECT_EQ(testsupport::read_file(path_), mid) << "the refused writer changed the file";
    }
    EXPECT_EQ(second.out.find("Restored"), std::string::npos) << second.out;

    EXPECT_EQ(first.finish(), 0) << first.output();
    EXPECT_EQ(testsupport::read_file(path_), result) << "the first writer's result is not exact";
    EXPECT_TRUE(journals(dir_).empty());
}

const std::string kInUse = ": in use by another process";

const Pair kPairs[] = {
    {"mov_meta_and_mov_meta", "prores_hq_moov_end.mov",
     meta_job("FILE", R"("timecode": {"tc": "01:00:00:00"}, "nclc": {"primaries": 9, "transfer": 16, "matrix": 9})"),
     3, meta_job("FILE", R"("timecode": {"tc": "02:00:00:00"})"), 255, "Failed to open video file\n", true},
    {"blur_and_frame_header_patch", "prores_hq_moov_end.mov", "probe blur FILE 0 3 40 40 64 48", 4,
     "probe meta FILE prores=9,16,9", 1, kInUse, true},
    {"frame_header_patch_and_blur", "prores_hq_moov_end.mov", "probe meta FILE prores=9,16,9", 2,
     "probe blur FILE 0 3 40 40 64 48", 1, kInUse, true},
    {"f2f_and_png_export", "prores_hq_moov_end.mov",
     f2f_job("FILE", "FILE", 0, 2, 2), 3,
     R"({"processor": "frame", "params": {"video_file": "FILE", "png_path": ".", "in_point": 0, "duration": 4,
         "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 64, "height": 64}}})",
     0, "", false},
    {"f2f_and_png_import", "prores_hq_moov_end.mov", f2f_job("FILE", "FILE", 0, 2, 2), 3,
     R"({"processor": "frame", "params": {"video_file": "FILE", "png_path": "none.png", "in_point": 0,
         "duration": 1, "mode": "from_png", "rect": {"x": 0, "y": 0, "width": 64, "height": 64}}})",
     255, "Failed to open Video File\n", true},
    {"model_and_batch_job", "prores_hq_moov_end.mov", "probe meta FILE tc=01:00:00:00 nclc=9,16,9", 2,
     f2f_job("FILE", "FILE", 0, 2, 1), 255, "Failed to open target file\n", true},
    {"batch_job_and_model", "prores_hq_moov_end.mov", f2f_job("FILE", "FILE", 0, 2, 2), 3,
     "probe meta FILE nclc=9,16,9", 1, kInUse, true},
    {"writer_and_info", "prores_hq_moov_end.mov", f2f_job("FILE", "FILE", 0, 2, 2), 3, "probe info FILE", 0, "",
     false},
    {"writer_and_play", "prores_hq_moov_end.mov", "probe blur FILE 0 3 40 40 64 48", 4, "probe play FILE 0 4 100",
     0, "", false},
};

INSTANTIATE_TEST_SUITE_P(Pairs, OneWriter, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// The lock is the file's, not a name's: held by this test process on one
// name, it turns away every job reached through another name of the file,
// each with its fixed line and the file named as in use, nothing changed.
TEST(OneWriterLock, EveryNameOfAHeldFileIsRefused) {
    const std::string dir = testsupport::scratch_dir("one_writer_names");
    const std::string path = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    const std::string link = dir + "/link.mov", hard = dir + "/hard.mov";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    const Bytes before = testsupport::read_file(path);
    orvex_io::WriteLock held(path);
    ASSERT_EQ(held.status(), 0);
    for (const std::string& name : {path, link, hard}) {
        struct Case {
            std::string job;
            std::string lines;
        } cases[] = {
            {meta_job(name, R"("nclc": {"primaries": 9})"), "Failed to open video file\n" + name + kInUse + "\n"},
            {f2f_job(name, name, 0, 2, 1), "Failed to open target file\n" + name + kInUse + "\n"},
            {R"({"processor": "frame", "params": {"video_file": ")" + name +
                 R"(", "png_path": "x.png", "in_point": 0, "duration": 1, "mode": "from_png",
                 "rect": {"x": 0, "y": 0, "width": 8, "height": 8}}})",
             "Failed to open Video File\n" + name + kInUse + "\n"},
        };
        for (const Case& c : cases) {
            auto r = batch(dir, c.job);
            EXPECT_EQ(r.status, 255) << c.job << "\n" << r.out;
            EXPECT_EQ(r.out, c.lines) << c.job;
        }
        auto model = run(shell_quote(testsupport::probe_path()) + " meta " + shell_quote(name) + " nclc=9,16,9 2>&1", 120);
        EXPECT_EQ(model.status, 1) << model.out;
        EXPECT_NE(model.out.find(name + kInUse), std::string::npos) << model.out;
    }
    EXPECT_EQ(testsupport::read_file(path), before);
    EXPECT_TRUE(journals(dir).empty());
}

}  // namespace
