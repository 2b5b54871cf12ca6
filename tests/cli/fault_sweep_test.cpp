// Real jobs run as processes with a preloaded library that fails their
// writes: the disk filling after N bytes (N at both ends and the middle of
// every write call the job makes, and at every call's boundaries), and a
// kill just before each write call in turn. After each, opening the file
// (which replays an undo journal left behind) must give the original or
// the finished job's result byte for byte, and ffprobe and this program
// must both read it. A job that fails must say so and leave the original.
// The killed job held the file's lock: the next open, a reader's or a
// writer's, takes it and recovers the file.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;
using Bytes = std::vector<unsigned char>;

std::string preload() { return std::string(CLIPMEND_BINARY_DIR) + "/tests/tools/write_fault.so"; }

struct Job {
    const char* name;
    const char* fixture;  // the file the job changes
    std::string json;     // with FILE for its path and SRC for a source
    // Arguments of the probe tool instead of a batch job (the region blur
    // has no batch job; the probe runs it through the core as the
    // interface does; it fails with status 1).
    const char* probe = nullptr;
};

void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

struct Outcome {
    int status;
    std::string out;
};

// Runs the job (a batch job's JSON, or "probe ARGS...") on path with the
// fault settings given as environment.
Outcome run_job(const std::string& dir, const std::string& job, const std::string& path, const std::string& env) {
    const std::string program = job.rfind("probe ", 0) == 0
                                    ? shell_quote(testsupport::probe_path()) + job.substr(5)
                                    : clipmend() + " " + shell_quote(job);
    // Sanitizer runtimes must not insist on coming first in the library list.
    const std::string command = "cd " + shell_quote(dir) +
                                " && env -u DISPLAY ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 LD_PRELOAD=" +
                                shell_quote(preload()) + " CLIPMEND_FAULT_PATH=" +
                                shell_quote(path + ":" + orvex_io::journal_path(path)) + " " + env +
                                " " + program + " 2>&1";
    auto r = run(command, 60);
    return {r.status, r.out};
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One write call as the trace saw it.
struct Call {
    std::string kind;
    long long bytes;
};

std::vector<Call> read_trace(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    Call c;
    while (in >> c.kind >> c.bytes) calls.push_back(c);
    return calls;
}

class FaultSweep : public ::testing::TestWithParam<Job> {
protected:
    void SetUp() override {
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
        // The sanitizer runtimes interpose the same calls as the preloaded
        // fault library; the sweep runs in the plain build.
        GTEST_SKIP() << "runs in the build without sanitizers";
#endif
        REQUIRE_TOOL("ffprobe");
        REQUIRE_TOOL("ffmpeg");
        ASSERT_TRUE(exists(preload())) << preload();
        // One directory per test: the sweeps of one job run side by side.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = testsupport::scratch_dir("sweep_" + test.substr(0, test.find('/')) + "_" + GetParam().name);
        original_ = testsupport::read_file(testsupport::fixture(GetParam().fixture));
        target_ = dir_ + "/target" + std::string(GetParam().fixture).substr(std::string(GetParam().fixture).rfind('.'));
        // A source with other pictures for frame copies.
        source_ = dir_ + "/source.mov";
        if (GetParam().json.find("PNG") != std::string::npos) {
            auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=48x32 -frames:v 1 -pix_fmt rgb24 " +
                         shell_quote(dir_ + "/picture.png"));
            ASSERT_EQ(r.status, 0);
        }
        if (GetParam().json.find("SRC") != std::string::npos) {
            auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i smptebars=size=320x180:rate=25 -frames:v 3 -c:v dnxhd "
                         "-profile:v dnxhr_lb -pix_fmt yuv422p " + shell_quote(source_));
            ASSERT_EQ(r.status, 0);
        }
        job_ = GetParam().probe ? std::string("probe ") + GetParam().probe : GetParam().json;
        const std::string file = GetParam().probe ? shell_quote(target_) : target_;
        for (size_t at; (at = job_.find("FILE")) != std::string::npos;) job_.replace(at, 4, file);
        for (size_t at; (at = job_.find("SRC")) != std::string::npos;) job_.replace(at, 3, source_);
        for (size_t at; (at = job_.find("PNG")) != std::string::npos;) job_.replace(at, 3, dir_ + "/picture.png");

        // The finished result, and the write calls that made it.
        reset();
        const std::string trace = dir_ + "/trace.txt";
        std::remove(trace.c_str());
        auto done = run_job(dir_, job_, target_, "CLIPMEND_FAULT_TRACE=" + shell_quote(trace));
        ASSERT_EQ(done.status, 0) << done.out;
        result_ = testsupport::read_file(target_);
        ASSERT_NE(result_, original_) << "the job must change the file";
        calls_ = read_trace(trace);
        ASSERT_FALSE(calls_.empty());
        ASSERT_FALSE(exists(journal())) << "a finished job leaves no journal";
        // Both ends are read by ffprobe and this program; every case below
        // must give one of them byte for byte.
        bool ignored = false;
        check_file("the result", ignored);
        reset();
        check_file("the original", ignored);
    }

    void reset() { ASSERT_TRUE(testsupport::write_file(target_, original_)); }

    // A power cut's file: each 512-byte block that differs from the
    // original is, at random, the original's (zeros past its end) or the
    // killed job's; a file the job lengthened may keep only part of its
    // new end, up to a page.
    void tear(unsigned seed) {
        Bytes now = testsupport::read_file(target_);
        Bytes old = original_;
        old.resize(std::max(old.size(), now.size()), 0);
        for (size_t at = 0; at < now.size(); at += 512) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) & 1)
                for (size_t i = at; i < std::min(now.size(), at + 512); ++i) now[i] = old[i];
        }
        const size_t first_page = original_.size() / 4096 + 1, pages = (now.size() + 4095) / 4096 - first_page;
        if (now.size() > original_.size() && pages > 0 && ((seed >> 20) & 1)) now.resize(4096 * (first_page + seed % pages));
        ASSERT_TRUE(testsupport::write_file(target_, now));
    }
    // The journal is named after the file's device and inode, which stay
    // as the target is rewritten in place between runs.
    std::string journal() const { return orvex_io::journal_path(target_); }

    // Opens the file through this program (which replays a journal), then
    // checks its bytes; ffprobe only where they are not one of the two ends
    // already read.
    void check_file(const std::string& what, bool& was_result) {
        auto probe = run(shell_quote(testsupport::probe_path()) + " info " + shell_quote(target_) + " 2>&1", 60);
        EXPECT_EQ(probe.status, 0) << what << ": this program cannot read the file\n" << probe.out;
        EXPECT_FALSE(exists(journal())) << what << ": the journal was not replayed";
        const Bytes now = testsupport::read_file(target_);
        was_result = now == result_;
        EXPECT_TRUE(now == original_ || was_result) << what << ": neither the original nor the result";
        if (!result_.empty() && (now == original_ || was_result) && what.rfind("the ", 0) != 0) return;
        auto ff = run("ffprobe -v error -show_streams " + shell_quote(target_) + " 2>&1 >/dev/null", 60);
        EXPECT_EQ(ff.status, 0) << what;
        EXPECT_EQ(ff.out, "") << what << ": ffprobe: " << ff.out;
    }

    std::string dir_, target_, source_, job_;
    Bytes original_, result_;
    std::vector<Call> calls_;
};

TEST_P(FaultSweep, FullDiskAtEveryWriteLeavesTheOriginalOrTheResult) {
    // The byte positions: each call's first and last byte, the middle of
    // larger calls, and the end of the last.
    std::set<long long> positions;
    long long total = 0;
    for (const Call& c : calls_) {
        for (long long n : {0LL, c.bytes - 1})
            if (n >= 0 && n <= c.bytes) positions.insert(total + n);
        if (c.bytes >= 64) positions.insert(total + c.bytes / 2);
        total += c.bytes;
    }
    positions.insert(total);
    int failed = 0, finished = 0;
    for (long long n : positions) {
        reset();
        const std::string what = std::string(GetParam().name) + " disk full after " + std::to_string(n) + " bytes";
        auto r = run_job(dir_, job_, target_, "CLIPMEND_FAULT_SPACE=" + std::to_string(n));
        // Undone before it reports: no replay needed to see the original.
        const Bytes now = testsupport::read_file(target_);
        if (r.status == 0) {
            EXPECT_EQ(now, result_) << what << " reported success\n" << r.out;
            ++finished;
        } else {
            EXPECT_EQ(r.status, GetParam().probe ? 1 : 255) << what << "\n" << r.out;
            EXPECT_EQ(now, original_) << what << ": a failed job changed the file\n" << r.out;
            ++failed;
        }
        EXPECT_FALSE(exists(journal())) << what;
        bool was_result = false;
        check_file(what, was_result);
        if (HasFailure()) return;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(finished, 0) << "room for every byte must let the job finish";
    RecordProperty("write_calls", static_cast<int>(calls_.size()));
    RecordProperty("positions", static_cast<int>(positions.size()));
}

TEST_P(FaultSweep, KillBeforeEachWriteLeavesTheOriginalOrTheResult) {
    int originals = 0, results = 0, writer_restores = 0, torn = 0;
    for (size_t k = 1; k <= calls_.size() + 1; ++k) {
        reset();
        const std::string what = std::string(GetParam().name) + " killed before write " + std::to_string(k);
        auto r = run_job(dir_, job_, target_, "CLIPMEND_FAULT_KILL=" + std::to_string(k));
        if (k <= calls_.size()) {
            EXPECT_NE(r.status, 0) << what << ": not killed\n" << r.out;
        }
        // Every third time the machine loses power instead: of each block
        // the job wrote, the disk kept the old or the new state.
        if (k % 3 == 1 && exists(journal())) {
            tear(k);
            ++torn;
        }
        // Every other time the next open is a writer's: a frame copy that
        // takes the lock the killed job held, puts the file back, and is
        // then refused for its own reason before it writes.
        if (k % 2 == 0) {
            const bool left = exists(journal());
            writer_restores += left;
            auto w = batch(dir_, f2f_job(target_, target_, 0, 1, 2));
            EXPECT_EQ(w.status, 255) << what << "\n" << w.out;
            EXPECT_NE(w.out.find("Source and target frames overlap in the same file\n"), std::string::npos) << w.out;
            EXPECT_EQ(w.out.find("Restored " + target_ + ": an interrupted write was undone\n") != std::string::npos,
                      left)
                << what << "\n" << w.out;
            EXPECT_FALSE(exists(journal())) << what << ": the writer did not recover the file";
        }
        bool was_result = false;
        check_file(what, was_result);
        if (HasFailure()) return;
        (was_result ? results : originals)++;
    }
    EXPECT_GT(originals, 0);
    EXPECT_GT(results, 0);
    EXPECT_GT(writer_restores, 0);
    EXPECT_GT(torn, 0);
    RecordProperty("kill_points", static_cast<int>(calls_.size() + 1));
}

const Job kJobs[] = {
    // The movie atom grows where it stands (behind the media data).
    {"tc_colour_moov_end", "prores_hq_moov_end.mov",
     R"({"processor": "mov_meta", "params": {"video_file": "FILE", "timecode": {"tc": "01:00:00:00"},
         "nclc": {"primaries": 9, "transfer": 16, "matrix": 9}}})"},
    // No room in front: the movie atom moves behind the media data first.
    {"tc_colour_faststart_move", "prores_lt_faststart.mov",
     R"({"processor": "mov_meta", "params": {"video_file": "FILE", "timecode": {"tc": "01:00:00:00"},
         "nclc": {"primaries": 9, "transfer": 16, "matrix": 9}}})"},
    {"colour_only", "prores_std_free.mov",
     R"({"processor": "mov_meta", "params": {"video_file": "FILE", "nclc": {"primaries": 9, "transfer": 16, "matrix": 9}}})"},
    {"f2f_3_frames", "dnxhr_lb.mov",
     R"({"processor": "f2f", "params": {"src_file": "SRC", "dst_file": "FILE", "src_in_frame": 0,
         "dst_in_frame": 0, "duration": 3}})"},
    // Frames 1-3 re-encoded in their own slots, journalled frame by frame.
    {"blur_3_frames", "prores_hq_moov_end.mov", "", "blur FILE 1 3 40 40 64 48"},
    // The picture descriptor of an MXF file, set as the Metadata Editor does.
    {"mxf_colour", "mxf_prores_op1a.mxf", "", "meta FILE mxf.primaries=3 mxf.transfer=9 mxf.matrix=5"},
    // A picture inserted into three frames of an MXF file.
    {"from_png_mxf", "mxf_prores_op1a.mxf",
     R"({"processor": "frame", "params": {"video_file": "FILE", "png_path": "PNG", "in_point": 0, "duration": 3,
         "mode": "from_png", "rect": {"x": 64, "y": 32, "width": 48, "height": 32}}})"},
};

INSTANTIATE_TEST_SUITE_P(Jobs, FaultSweep, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

}  // namespace
