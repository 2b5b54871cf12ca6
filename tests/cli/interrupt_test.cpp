// Ctrl-C and SIGTERM during real batch jobs on files ffmpeg made. The
// program's standard output is a pipe of one page that this test has
// partly filled, so the job blocks on the progress line of a chosen frame,
// after that frame is written: the signal lands there, at a known point,
// with no timing guess. The job must stop, undo what it wrote, say so in
// one line and exit as a shell reports the signal; a signal after the
// commit point lets the job finish.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;
using Bytes = std::vector<unsigned char>;

const std::string kInterrupted = "Interrupted: the video file was not changed\n";
constexpr int kFrames = 100;

std::chrono::seconds patience() {
#if defined(CLIPMEND_UNDER_TSAN)
    return std::chrono::seconds(480);
#else
    return std::chrono::seconds(120);
#endif
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const std::string& dir, const std::string& part) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).find(part) != std::string::npos) found.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The progress line of frames 0 to count-1.
std::string all_progress_to(int count) {
    std::string s;
    for (int f = 0; f < count; ++f) s += "\rProgress: " + std::to_string(f * 100 / kFrames);
    return s;
}

// Fields of /proc/PID/task/TID/FILE's first line.
std::vector<std::string> fields(pid_t pid, const std::string& tid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + tid + "/" + file);
    std::string line;
    std::getline(in, line);
    std::istringstream s(line);
    std::vector<std::string> v;
    for (std::string w; s >> w;) v.push_back(w);
    return v;
}

// The thread of the process that is inside system call `number` with
// `first` as its first argument, or 0.
pid_t thread_in(pid_t pid, long number, long first) {
    for (const std::string& tid : names_in("/proc/" + std::to_string(pid) + "/task", "")) {
        if (tid[0] == '.') continue;
        const auto f = fields(pid, tid, "syscall");
        if (f.size() >= 2 && f[0] == std::to_string(number) && std::strtol(f[1].c_str(), nullptr, 16) == first)
            return pid_t(std::stol(tid));
    }
    return 0;
}

// Whether a signal waits undelivered: for the thread, or for the process.
bool pending(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) != std::string::npos)
            return true;
    return false;
}

// The program run on one job, its standard output a pipe of one page of
// which only `room` bytes are free: it blocks on the write that would pass
// them until the pipe is read.
class Program {
public:
    Program(const std::string& dir, const std::string& argument, size_t room,
            const std::vector<std::string>& env = {})
        : err_(dir + "/stderr.txt") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        ::fcntl(fds[1], F_SETPIPE_SZ, int(::sysconf(_SC_PAGESIZE)));
        capacity_ = size_t(::fcntl(fds[1], F_GETPIPE_SZ));
        filler_ = capacity_ - std::min(room, capacity_);
        const std::string fill(filler_, '#');
        if (filler_ && ::write(fds[1], fill.data(), fill.size()) != ssize_t(fill.size())) return;
        // Everything the child needs is made here: between fork and exec
        // it only calls what is safe there.
        const std::string program = clipmend();
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) environment.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (::chdir(dir.c_str()) != 0 || err < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    pid_t pid() const { return pid_; }

    // Waits until the program has filled the pipe and sits in the write
    // that does not fit; the thread that writes, or 0 when it never came.
    pid_t blocked_on_output() {
        return until([&] {
            int held = 0;
            return ::ioctl(out_, FIONREAD, &held) == 0 && size_t(held) == capacity_ ? thread_in(pid_, SYS_write, 1) : 0;
        });
    }
    // The thread that stopped itself (the fault library raises SIGSTOP).
    pid_t stopped() {
        return until([&] {
            // Takes the stop's report only: an exit stays to be seen.
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid_), &info, WSTOPPED | WNOHANG) != 0 || info.si_pid != pid_) return pid_t(0);
            return thread_in(pid_, SYS_tgkill, pid_);
        });
    }
    // Sends the signal to one thread (0: the process).
    bool send(int number, pid_t tid = 0) {
        return (tid ? ::syscall(SYS_tgkill, pid_, tid, number) : ::kill(pid_, number)) == 0;
    }
    // The same, and waits until it was taken.
    bool signal(int number, pid_t tid = 0) {
        return send(number, tid) && until([&] { return pending(pid_, tid ? tid : pid_) ? 0 : 1; }) != 0;
    }
    bool carry_on() { return ::kill(pid_, SIGCONT) == 0; }

    // Reads the output to its end and waits for the exit status (-1 when
    // it did not end in time or ended by a signal).
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + patience();
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, size_t(n));
        }
        while (std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // What the program wrote, without the filler.
    std::string output() const { return output_.size() >= filler_ ? output_.substr(filler_) : output_; }
    std::string errors() const { return slurp(err_); }

private:
    template <class F>
    pid_t until(F found) {
        const auto deadline = std::chrono::steady_clock::now() + patience();
        while (std::chrono::steady_clock::now() < deadline) {
            if (const pid_t t = found()) return t;
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return 0;  // it ended
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }
    std::string err_;
    pid_t pid_ = -1;
    int out_ = -1;
    size_t capacity_ = 0;
    size_t filler_ = 0;
    bool reaped_ = false;
    std::string output_;
};

enum class Job { f2f_mov, from_png_mov, f2f_mxf, to_png_mov };
// Where the signal lands: before the job is read, at the progress line of
// a frame (written, the next not yet), or after the commit point.
constexpr int kBefore = -1, kAfterCommit = kFrames;

struct Case {
    const char* name;
    Job job;
    int at;
    int signal;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        REQUIRE_TOOL("ffmpeg");
        REQUIRE_TOOL("ffprobe");
        dir_ = testsupport::scratch_dir(std::string("interrupt_") + GetParam().name);
        const Job job = GetParam().job;
        target_ = dir_ + (job == Job::f2f_mxf ? "/clip.mxf" : "/clip.mov");
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i ";
        // Small pictures: a hundred frames re-encode quickly under the
        // sanitizers too.
        ASSERT_EQ(run(make + "testsrc2=s=128x72:r=25 -frames:v 100 -c:v prores -profile:v 2 " +
                      shell_quote(target_)).status, 0);
        ASSERT_EQ(run(make + "smptebars=s=128x72:r=25 -frames:v 100 -c:v prores -profile:v 2 " +
                      shell_quote(dir_ + "/source.mov")).status, 0);
        ASSERT_EQ(run(make + "smptebars=s=64x48 -frames:v 1 " + shell_quote(dir_ + "/image.png")).status, 0);
        ASSERT_EQ(::mkdir((dir_ + "/png").c_str(), 0755), 0);
        original_ = testsupport::read_file(target_);
        const std::string frames = R"(, "duration": 100)";
        switch (job) {
        case Job::f2f_mov:
        case Job::f2f_mxf:
            job_ = f2f_job(dir_ + "/source.mov", target_, 0, 0, kFrames);
            break;
        case Job::from_png_mov:
        case Job::to_png_mov:
            job_ = R"({"processor": "frame", "params": {"video_file": ")" + target_ + R"(", "png_path": ")" +
                   dir_ + (job == Job::to_png_mov ? "/png" : "/image.png") +
                   R"(", "in_point": 0, "duration": 100, "mode": ")" +
                   (job == Job::to_png_mov ? "to_png" : "from_png") +
                   R"(", "rect": {"x": 8, "y": 8, "width": 64, "height": 48}}})";
            break;
        }
    }
    std::string dir_, target_, job_;
    Bytes original_;
};

TEST_P(Interrupt, StopsUndoesAndSaysSoInOneLine) {
    const Case& c = GetParam();
    const std::string all_progress = all_progress_to(kFrames) + "\n";
    Bytes finished;
    if (c.at == kAfterCommit) {
        // What the job makes when nothing stops it.
        Program alone(dir_, job_, all_progress_to(kFrames).size() + 1);
        ASSERT_GT(alone.pid(), 0);
        ASSERT_EQ(alone.finish(), 0) << alone.output();
        finished = testsupport::read_file(target_);
        ASSERT_NE(finished, original_);
        ASSERT_TRUE(testsupport::write_file(target_, original_));
    }

    int status = -1;
    std::string out, errors;
    if (c.at == kBefore) {
        // The job comes through a FIFO: the program waits for it, and the
        // signal comes first.
        const std::string fifo = dir_ + "/job.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Program program(dir_, fifo, 4096);
        ASSERT_GT(program.pid(), 0);
        int writer = -1;
        const auto deadline = std::chrono::steady_clock::now() + patience();
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
            writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(writer, 0) << "the program never opened its job";
        ASSERT_TRUE(program.signal(c.signal));
        ASSERT_EQ(::write(writer, job_.data(), job_.size()), ssize_t(job_.size()));
        ::close(writer);
        status = program.finish();
        out = program.output();
        errors = program.errors();
        EXPECT_EQ(out, kInterrupted);
    } else {
        // Room for the progress of the frames before c.at: the program
        // blocks on the line of frame c.at, after writing that frame (or,
        // after the last frame, on the line feed that follows the commit).
        Program program(dir_, job_, all_progress_to(std::min(c.at, kFrames)).size());
        ASSERT_GT(program.pid(), 0);
        const pid_t writer = program.blocked_on_output();
        ASSERT_NE(writer, 0) << "the job never reached the frame";
        ASSERT_TRUE(program.signal(c.signal, writer));
        status = program.finish();
        out = program.output();
        errors = program.errors();
        if (c.at == kAfterCommit) {
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out, all_progress);
            EXPECT_EQ(testsupport::read_file(target_), finished) << "the finished job was undone";
            EXPECT_EQ(errors, "");
            EXPECT_TRUE(names_in(dir_, "clipmend-undo").empty());
            return;
        }
        // The progress shown up to the frame the signal came at, its line
        // ended, then the one line: no frame after it was begun. The export
        // still writes the frames it had begun.
        const std::string shown = all_progress_to(c.at + 1);
        if (c.job != Job::to_png_mov) {
            EXPECT_EQ(out, shown + "\n" + kInterrupted);
        } else {
            ASSERT_EQ(out.rfind(shown, 0), 0u) << out;
            const size_t end = out.find('\n');
            ASSERT_NE(end, std::string::npos) << out;
            for (size_t at = shown.size(); at < end; at = out.find('\r', at + 1))
                EXPECT_EQ(out.compare(at, 11, "\rProgress: "), 0) << out;
            EXPECT_EQ(out.substr(end + 1), kInterrupted);
        }
    }
    EXPECT_EQ(status, 128 + c.signal) << out;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(testsupport::read_file(target_) == original_) << "the interrupted job changed the file";
    EXPECT_TRUE(names_in(dir_, "clipmend-undo").empty()) << "a journal was left";
    if (c.job == Job::to_png_mov) {
        // The export keeps the frames it wrote, each whole, none missing
        // before the last, and no temporary file.
        const auto pngs = names_in(dir_ + "/png", ".png");
        const size_t written = pngs.size();
        EXPECT_GT(written, size_t(c.at)) << "frames written before the signal went";
        EXPECT_LT(written, size_t(kFrames)) << "the export did not stop";
        EXPECT_EQ(names_in(dir_ + "/png", "").size(), written + 2) << "a temporary file was left";
        for (size_t f = 0; f < written; ++f) {
            const std::string name = "clip.mov__frame_" + std::to_string(f) + ".png";
            EXPECT_TRUE(std::find(pngs.begin(), pngs.end(), name) != pngs.end()) << name << " is missing";
        }
        const std::string last = dir_ + "/png/clip.mov__frame_" + std::to_string(written - 1) + ".png";
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + shell_quote(last) + " 2>&1").out,
                  "64,48\n");
    }
}

const Case kCases[] = {
    {"f2f_before_the_job_sigint", Job::f2f_mov, kBefore, SIGINT},
    {"f2f_first_frames_sigterm", Job::f2f_mov, 1, SIGTERM},
    {"f2f_middle_sigint", Job::f2f_mov, 50, SIGINT},
    {"f2f_late_sigterm", Job::f2f_mov, 95, SIGTERM},
    {"f2f_after_commit_sigint", Job::f2f_mov, kAfterCommit, SIGINT},
    {"from_png_before_the_job_sigterm", Job::from_png_mov, kBefore, SIGTERM},
    {"from_png_first_frames_sigint", Job::from_png_mov, 1, SIGINT},
    {"from_png_middle_sigterm", Job::from_png_mov, 50, SIGTERM},
    {"from_png_late_sigint", Job::from_png_mov, 95, SIGINT},
    {"from_png_after_commit_sigterm", Job::from_png_mov, kAfterCommit, SIGTERM},
    {"f2f_mxf_middle_sigterm", Job::f2f_mxf, 50, SIGTERM},
    {"f2f_mxf_late_sigint", Job::f2f_mxf, 95, SIGINT},
    {"to_png_middle_sigint", Job::to_png_mov, 50, SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Jobs, Interrupt, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A second signal while the job puts the file back: the preloaded fault
// library stops the program before the first write of the undo, the
// signal goes to the thread that undoes, and the undo goes on to its end.
// Every write the program made after it is the undo's: one put back per
// write into the file, then the old length. (Each journal append is one
// write and one pwrite of its record count.)
TEST(InterruptUndo, SecondSignalDuringTheUndoIsIgnored) {
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
    GTEST_SKIP() << "the sanitizer runtimes interpose the calls the fault library stops at";
#endif
    REQUIRE_TOOL("ffmpeg");
    const std::string preload = std::string(CLIPMEND_BINARY_DIR) + "/tests/tools/write_fault.so";
    struct Row {
        const char* name;
        bool frames;       // a 100-frame copy, else a metadata job
        int first_stop;    // the write call the first signal comes before
        int undo_stop;     // the first write call of the undo
        int first, second;
    } rows[] = {
        // Frame 50's journal record, its count, then its frame; the undo
        // follows.
        {"f2f", true, 151, 154, SIGINT, SIGTERM},
        {"f2f_twice_ctrl_c", true, 151, 154, SIGINT, SIGINT},
        // Amid the first batch of writes of the metadata save: the batch
        // is written, the next write is refused and undoes it.
        {"mov_meta", false, 3, 8, SIGTERM, SIGINT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = testsupport::scratch_dir(std::string("interrupt_undo_") + row.name);
        const std::string target = dir + "/clip.mov", trace = dir + "/trace.txt";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i ";
        ASSERT_EQ(run(make + "testsrc2=s=128x72:r=25 -frames:v 100 -c:v prores -profile:v 2 " +
                      shell_quote(target)).status, 0);
        ASSERT_EQ(run(make + "smptebars=s=128x72:r=25 -frames:v 100 -c:v prores -profile:v 2 " +
                      shell_quote(dir + "/source.mov")).status, 0);
        const Bytes original = testsupport::read_file(target);
        const std::string job = row.frames ? f2f_job(dir + "/source.mov", target, 0, 0, kFrames)
                                           : meta_job(target, R"("timecode": {"tc": "01:00:00:00"},
                                                                 "nclc": {"primaries": 9, "transfer": 16, "matrix": 9})");
        const std::string watched = "CLIPMEND_FAULT_PATH=" + target + ":" + dir + "/clipmend-undo-";
        const std::string stops = "CLIPMEND_FAULT_STOP=" + std::to_string(row.first_stop) + "," +
                                  std::to_string(row.undo_stop);
        Program program(dir, job, 4096, {"LD_PRELOAD=" + preload, watched, stops, "CLIPMEND_FAULT_TRACE=" + trace});
        ASSERT_GT(program.pid(), 0);
        pid_t tid = program.stopped();
        ASSERT_NE(tid, 0) << "the job never reached write " << row.first_stop;
        ASSERT_TRUE(program.send(row.first, tid));
        ASSERT_TRUE(program.carry_on());
        tid = program.stopped();
        ASSERT_NE(tid, 0) << "the undo never began";
        ASSERT_TRUE(program.send(row.second, tid));
        ASSERT_TRUE(program.carry_on());
        const int status = program.finish();
        const std::string out = program.output();
        EXPECT_EQ(status, 128 + row.first) << out;
        EXPECT_EQ(out, (row.frames ? all_progress_to(51) + "\n" : std::string()) + kInterrupted);
        EXPECT_EQ(program.errors(), "");
        EXPECT_TRUE(testsupport::read_file(target) == original) << "the file was not put back";
        EXPECT_TRUE(names_in(dir, "clipmend-undo").empty()) << "a journal was left";

        std::ifstream in(trace);
        std::vector<std::string> calls;
        for (std::string kind, bytes; in >> kind >> bytes;) calls.push_back(kind);
        ASSERT_GE(calls.size(), size_t(row.undo_stop));
        const auto undo_begins = calls.begin() + (row.undo_stop - 1);
        const auto written = std::count(calls.begin(), undo_begins, std::string("pwrite")) -
                             std::count(calls.begin(), undo_begins, std::string("write"));
        std::vector<std::string> undo(size_t(written), "pwrite");
        undo.push_back("ftruncate");
        EXPECT_EQ(std::vector<std::string>(undo_begins, calls.end()), undo);
    }
}

}  // namespace
