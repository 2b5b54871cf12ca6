// One writer per file, between real processes. A writer is stopped in the
// middle of its job (the preloaded fault library stops it before a chosen
// write call) while a second program works on the same file: a second
// writer is refused at once with the file named as in use, a reader reads
// the file as it is and leaves the live journal alone, and the first
// writer's result, once it goes on, is exactly what it makes alone.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/sanitizers.h"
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
#if defined(CLIPMEND_UNDER_TSAN)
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
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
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

namespace {

// A writer in a child process that changes the file's first bytes and dies
// without committing, leaving its journal.
void killed_writer(const std::string& path) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        orvex_io::FileTransaction t(path);
        const unsigned char junk[64] = {1, 2, 3};
        ::_exit(t.write(4096, junk, sizeof junk) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// A journal that cannot be applied (another file copied over this one, a
// damaged journal, a FIFO at its name): every job refuses the file with its
// fixed line and one line naming the journal, nothing changes, the journal
// stays; a reader reads the file as it is, says so once and never blocks.
TEST(OneWriterLock, KeptJournalRefusesJobsAndReadersSayItOnce) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path, const std::string& journal);
        const char* says;
    } cases[] = {
        {"replaced", [](const std::string& p, const std::string&) {
             testsupport::write_file(p, testsupport::read_file(testsupport::fixture("prores_std_free.mov")));
         }, "does not belong to the file as it is"},
        {"damaged", [](const std::string&, const std::string& j) {
             Bytes b = testsupport::read_file(j);
             b[60] ^= 1;
             testsupport::write_file(j, b);
         }, "is damaged"},
        {"fifo", [](const std::string&, const std::string& j) {
             ::unlink(j.c_str());
             ::mkfifo(j.c_str(), 0600);
         }, "is a FIFO"},
    };
    for (const Case& k : cases) {
        const std::string dir = testsupport::scratch_dir(std::string("one_writer_kept_") + k.name);
        const std::string path = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
        const std::string journal = orvex_io::journal_path(path);
        killed_writer(path);
        k.spoil(path, journal);
        const Bytes before = testsupport::read_file(path);
        const std::string to_png = R"({"processor": "frame", "params": {"video_file": ")" + path +
                                   R"(", "png_path": ".", "in_point": 0, "duration": 1, "mode": "to_png",
                                   "rect": {"x": 0, "y": 0, "width": 8, "height": 8}}})";
        for (const auto& job : {std::make_pair(meta_job(path, R"("nclc": {"primaries": 9})"), "Failed to open video file"),
                                std::make_pair(f2f_job(path, path, 0, 2, 1), "Failed to open target file")}) {
            auto r = batch(dir, job.first);
            EXPECT_EQ(r.status, 255) << k.name << "\n" << r.out;
            const std::string first = std::string(job.second) + "\n" + path + ": ";
            EXPECT_EQ(r.out.rfind(first, 0), 0u) << k.name << "\n" << r.out;
            EXPECT_NE(r.out.find(journal), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
        }
        auto model = run(shell_quote(testsupport::probe_path()) + " meta " + shell_quote(path) + " nclc=9,16,9 2>&1", 60);
        EXPECT_EQ(model.status, 1) << model.out;
        EXPECT_NE(model.out.find(k.says), std::string::npos) << k.name << "\n" << model.out;
        // A reader: the PNG export reads the file as it is and says why the
        // journal stays, once.
        auto reader = batch(dir, to_png);
        EXPECT_EQ(reader.status, 0) << k.name << "\n" << reader.out;
        EXPECT_EQ(reader.out, "\rProgress: 0\n" + orvex_io::journal_problem(path) + "\n") << k.name;
        auto info = run(shell_quote(testsupport::probe_path()) + " info " + shell_quote(path) + " >/dev/null 2>&1", 60);
        EXPECT_EQ(info.status, 0) << k.name;
        EXPECT_EQ(testsupport::read_file(path), before) << k.name;
        struct stat st {};
        EXPECT_EQ(::lstat(journal.c_str(), &st), 0) << k.name << ": the journal was removed";
    }
}

// PNG export never writes through a link at an output name nor over a file
// that is no PNG (the video itself); an earlier export is replaced.
TEST(OneWriterLock, PngExportNeverFollowsALinkNorReplacesTheVideo) {
    const std::string dir = testsupport::scratch_dir("one_writer_png_link");
    const std::string video = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    const Bytes before = testsupport::read_file(video);
    const std::string out = testsupport::scratch_dir("one_writer_png_link_out");
    const std::string base = out + "/prores_hq_moov_end.mov__frame_";
    ASSERT_EQ(::symlink(video.c_str(), (base + "0.png").c_str()), 0);
    ASSERT_EQ(::link(video.c_str(), (base + "1.png").c_str()), 0);
    auto job = [&](int in_point) {
        return R"({"processor": "frame", "params": {"video_file": ")" + video + R"(", "png_path": ")" + out +
               R"(", "in_point": )" + std::to_string(in_point) +
               R"(, "duration": 1, "mode": "to_png", "rect": {"x": 0, "y": 0, "width": 16, "height": 16}}})";
    };
    for (int frame : {0, 1}) {
        auto r = batch(dir, job(frame));
        EXPECT_EQ(r.status, 255) << frame << "\n" << r.out;
        EXPECT_NE(r.out.find("1 of 1 frames failed"), std::string::npos) << r.out;
    }
    EXPECT_EQ(testsupport::read_file(video), before);
    struct stat st {};
    ASSERT_EQ(::lstat((base + "0.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // An earlier export under the name is replaced by the new picture.
    auto first = batch(dir, job(2));
    ASSERT_EQ(first.status, 0) << first.out;
    const Bytes earlier = testsupport::read_file(base + "2.png");
    testsupport::write_file(base + "2.png", Bytes(earlier.begin(), earlier.begin() + 40));
    auto again = batch(dir, job(2));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(testsupport::read_file(base + "2.png"), earlier);
    auto left = run("ls " + shell_quote(out) + " | grep -c part", 30);
    EXPECT_EQ(left.out, "0\n") << "a temporary file was left behind";
}
