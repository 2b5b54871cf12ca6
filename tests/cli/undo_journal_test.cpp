// The undo journal of a job killed part-way, met again by real programs:
// it is applied only to the content it was made for (never to another
// clip that took the file's place, nor over bytes another program wrote
// since), every name of the file finds it through the file's mark, a mark
// whose journal is gone refuses writes, and writing works where the file
// system has neither hard links nor extended attributes (exFAT, FAT).
// The jobs are killed by the preloaded fault library before a chosen
// write call.
#include "batch_runner.h"
#include "runtime/file_transaction.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;
using Bytes = std::vector<unsigned char>;

std::string preload() { return std::string(CLIPMEND_BINARY_DIR) + "/tests/tools/write_fault.so"; }

const std::string kKept = "; the file is not written while it is there";

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool has_mark(const std::string& path) { return ::getxattr(path.c_str(), "user.clipmend.undo", nullptr, 0) >= 0; }

// A batch job's JSON, or "probe ARGS" with FILE for the path, run in dir
// with the given environment before the program.
testsupport::RunResult job(const std::string& dir, const std::string& text, const std::string& path,
                           const std::string& env = "") {
    std::string t = text;
    const bool probe = t.rfind("probe ", 0) == 0;
    for (size_t at; (at = t.find("FILE")) != std::string::npos;) t.replace(at, 4, probe ? shell_quote(path) : path);
    const std::string program = probe ? shell_quote(testsupport::probe_path()) + t.substr(5) : clipmend() + " " + shell_quote(t);
    return run("cd " + shell_quote(dir) + " && env -u DISPLAY " + env + " " + program + " 2>&1", 120);
}

// The fault library's settings: watch the file and its journal.
std::string faults(const std::string& path, const std::string& more) {
    return "LD_PRELOAD=" + shell_quote(preload()) + " CLIPMEND_FAULT_PATH=" +
           shell_quote(path + ":" + orvex_io::journal_path(path)) + " " + more;
}

// The number of write calls a job makes on the file and its journal.
size_t write_calls(const std::string& dir, const std::string& text, const std::string& path, const std::string& env) {
    const std::string trace = dir + "/trace.txt";
    std::remove(trace.c_str());
    auto r = job(dir, text, path, faults(path, env + " CLIPMEND_FAULT_TRACE=" + shell_quote(trace)));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(trace);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

std::string make_clip(const std::string& path, const std::string& source) {
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                 "=size=320x180:rate=25 -frames:v 3 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p " +
                 shell_quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

// Where ffprobe says the first video frame is stored.
size_t first_frame_at(const std::string& path) {
    auto r = run("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " + shell_quote(path) +
                 " | head -1");
    return static_cast<size_t>(std::stoull(r.out));
}

const std::string kCopy = R"({"processor": "f2f", "params": {"src_file": "SRC", "dst_file": "FILE", "src_in_frame": 0,
    "dst_in_frame": 0, "duration": 3}})";
const char* const kPageColour = "probe meta FILE nclc=9,16,9";
const std::string kColour = R"({"processor": "mov_meta", "params": {"video_file": "FILE", "nclc": {"primaries": 9, "transfer": 16, "matrix": 9}}})";

std::string with_source(std::string text, const std::string& source) {
    const size_t at = text.find("SRC");
    if (at != std::string::npos) text.replace(at, 3, source);
    return text;
}

class UndoJournal : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
        GTEST_SKIP() << "the sanitizer runtimes interpose the calls the fault library fails";
#endif
        REQUIRE_TOOL("ffmpeg");
        REQUIRE_TOOL("ffprobe");
        ASSERT_TRUE(exists(preload()));
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = testsupport::scratch_dir("undo_journal_" + test);
        clip_ = make_clip(dir_ + "/made.mov", "testsrc2");
        source_ = make_clip(dir_ + "/source.mov", "smptebars");
        original_ = testsupport::read_file(clip_);
    }

    // A frame copy onto `path` killed before the write of its last frame:
    // two frames are in the file, the journal beside it.
    void killed_copy(const std::string& path, const std::string& env = "") {
        ASSERT_TRUE(testsupport::write_file(path, original_));
        const std::string copy = with_source(kCopy, source_);
        const size_t calls = write_calls(dir_, copy, path, env);
        ASSERT_GT(calls, 3u);
        ASSERT_TRUE(testsupport::write_file(path, original_));
        auto r = job(dir_, copy, path, faults(path, env + " CLIPMEND_FAULT_KILL=" + std::to_string(calls)));
        ASSERT_NE(r.status, 0) << r.out;
        ASSERT_NE(testsupport::read_file(path), original_);
        ASSERT_TRUE(exists(orvex_io::journal_path(path)));
    }

    std::string dir_, clip_, source_;
    Bytes original_;
};

// After a kill, the file's place is taken by other bytes: another clip of
// the same size copied over it or saved as a new file under its name
// (ext4 hands the inode back at once), an edited copy of the original, or
// the torn file changed by another program. No reader nor writer puts the
// journal's bytes into it: writers are refused with the line naming the
// journal, a reader reads the file as it is, and the file and the journal
// stay as they are.
TEST_F(UndoJournal, NeverWritesIntoContentItWasNotMadeFor) {
    const std::string other = make_clip(dir_ + "/other.mov", "rgbtestsrc");
    ASSERT_EQ(testsupport::read_file(other).size(), original_.size()) << "two clips of one length, one size";
    const size_t frame = first_frame_at(clip_);
    struct Case {
        const char* name;
        bool new_file;
        // The bytes put at the file's name after the kill, from the killed state.
        Bytes (*make)(const Bytes& killed, const Bytes& original, const Bytes& other, size_t frame);
    } cases[] = {
        {"other_clip_copied_over", false, [](const Bytes&, const Bytes&, const Bytes& o, size_t) { return o; }},
        {"other_clip_as_a_new_file", true, [](const Bytes&, const Bytes&, const Bytes& o, size_t) { return o; }},
        {"edited_copy_copied_over", false,
         [](const Bytes&, const Bytes& original, const Bytes&, size_t f) {
             Bytes b = original;
             for (size_t i = f + 600; i < f + 700; ++i) b[i] ^= 0x21;
             return b;
         }},
        {"changed_by_another_program", false,
         [](const Bytes& killed, const Bytes&, const Bytes&, size_t f) {
             Bytes b = killed;
             b[f + 4000] ^= 0x08;
             return b;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir_ + "/clip.mov";
        ::unlink(path.c_str());
        killed_copy(path);
        struct stat was {};
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        const std::string journal = orvex_io::journal_path(path);
        const Bytes kept = testsupport::read_file(journal);
        const Bytes now = k.make(testsupport::read_file(path), original_, testsupport::read_file(other), frame);
        if (k.new_file) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
        ASSERT_TRUE(testsupport::write_file(path, now));
        struct stat is {};
        ASSERT_EQ(::stat(path.c_str(), &is), 0);
        if (is.st_ino != was.st_ino) {
            // Another inode: the journal is not even looked for; nothing
            // at all may touch the new file.
            auto reader = job(dir_, "probe info FILE", path);
            EXPECT_EQ(reader.status, 0) << reader.out;
            EXPECT_EQ(testsupport::read_file(path), now);
            ::unlink(journal.c_str());
            continue;
        }
        const std::string line =
            k.new_file ? path + ": the undo journal " + journal + " does not belong to the file as it is" + kKept
                       : path + ": the file was changed after an interrupted write, so its undo journal " + journal +
                             " is not applied" + kKept;
        auto writer = job(dir_, kColour, path);
        EXPECT_EQ(writer.status, 255) << writer.out;
        EXPECT_EQ(writer.out, "Failed to open video file\n" + line + "\n");
        auto copy = job(dir_, with_source(kCopy, source_), path);
        EXPECT_EQ(copy.status, 255) << copy.out;
        EXPECT_EQ(copy.out, "Failed to open target file\n" + line + "\n");
        // A reader reads the file as it is.
        auto reader = job(dir_, "probe info FILE", path);
        EXPECT_EQ(reader.status, 0) << reader.out;
        EXPECT_EQ(testsupport::read_file(path), now);
        EXPECT_EQ(testsupport::read_file(journal), kept);
        ::unlink(journal.c_str());
    }
}

// The file carries a mark naming its journal: a job killed through one
// folder is undone when the file is next opened through a hard link in
// another folder, or after it was moved there. The job run then gives
// what it gives on the untouched original, and nothing is left behind.
TEST_F(UndoJournal, EveryNameFindsTheJournalThroughTheFilesMark) {
    const std::string d1 = dir_ + "/d1", d2 = dir_ + "/d2", d3 = dir_ + "/d3";
    for (const std::string& d : {d1, d2, d3}) ::mkdir(d.c_str(), 0755);
    // What the colour job makes of the original.
    const std::string fresh = d3 + "/clip.mov";
    ASSERT_TRUE(testsupport::write_file(fresh, original_));
    ASSERT_EQ(job(d3, kColour, fresh).status, 0);
    const Bytes expect = testsupport::read_file(fresh);
    if (::setxattr(fresh.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no extended attributes here";

    for (const char* how : {"hard_link", "moved"}) {
        SCOPED_TRACE(how);
        const std::string first = d1 + "/clip.mov", second = d2 + (how[0] == 'h' ? "/other.mov" : "/clip.mov");
        ::unlink(first.c_str());
        ::unlink(second.c_str());
        killed_copy(first);
        const std::string journal = orvex_io::journal_path(first);
        EXPECT_TRUE(has_mark(first));
        if (how[0] == 'h') {
            ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
        } else {
            ASSERT_EQ(::rename(first.c_str(), second.c_str()), 0);
        }
        ASSERT_NE(orvex_io::journal_path(second), journal) << "the folder rule alone would not find it";
        auto r = job(d2, kColour, second);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind("Restored " + second + ": an interrupted write was undone\n", 0), 0u) << r.out;
        EXPECT_TRUE(testsupport::read_file(second) == expect) << "not the job's result on the original";
        EXPECT_FALSE(exists(journal));
        EXPECT_FALSE(has_mark(second));
        // Through the first name too, nothing is left to replay.
        if (how[0] == 'h') {
            auto again = job(d1, "probe info FILE", first);
            EXPECT_EQ(again.out.find("Restored"), std::string::npos) << again.out;
            EXPECT_TRUE(testsupport::read_file(first) == expect);
        }
    }
}

// A file reached through a hard link from a folder the user may write,
// killed through a folder the user may not: its journal cannot be removed
// from here. Where the user may write the journal, it is emptied: the file
// is restored, a job through this name stands, and the next open through
// the journal's folder puts nothing back over it. Where not even that, the
// file keeps its mark and is not written, so no later job can be reverted.
TEST_F(UndoJournal, AJournalThatCannotBeRemovedIsNeverLeftToReplay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the jobs as another user";
    const std::string d1 = dir_ + "/d1", d2 = dir_ + "/d2";
    ::mkdir(d1.c_str(), 0755);
    ::mkdir(d2.c_str(), 0777);
    ::chmod(d2.c_str(), 0777);
    const std::string copy = with_source(kCopy, source_);
    const std::string fresh = d2 + "/fresh.mov";
    ASSERT_TRUE(testsupport::write_file(fresh, original_));
    ASSERT_EQ(job(d2, copy, fresh).status, 0);
    const Bytes expect = testsupport::read_file(fresh);
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "journal writable" : "journal read-only");
        const std::string first = d1 + "/clip.mov", second = d2 + "/other.mov";
        ::unlink(first.c_str());
        ::unlink(second.c_str());
        killed_copy(first);
        if (!has_mark(first)) GTEST_SKIP() << "no extended attributes here";
        const std::string journal = orvex_io::journal_path(first);
        ASSERT_EQ(::chown(first.c_str(), 65534, 65534), 0);
        ::chmod(journal.c_str(), writable ? 0666 : 0644);
        ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
        auto r = job(d2, copy, second, as_nobody);
        if (writable) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.rfind("Restored " + second + ": an interrupted write was undone\n", 0), 0u) << r.out;
            EXPECT_TRUE(testsupport::read_file(second) == expect) << "not the job's result on the original";
            EXPECT_EQ(testsupport::read_file(journal).size(), 0u);
            EXPECT_FALSE(has_mark(second));
            auto again = job(d1, "probe info FILE", first);
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_TRUE(testsupport::read_file(first) == expect) << "the old journal was put back over the job";
            EXPECT_FALSE(exists(journal));
        } else {
            EXPECT_EQ(r.status, 255) << r.out;
            EXPECT_EQ(r.out, "Failed to open target file\n" + second + ": an interrupted write was undone, but its undo journal " +
                                 journal + " cannot be removed (permission denied)" + kKept + "\n");
            EXPECT_TRUE(testsupport::read_file(second) == original_);
            EXPECT_TRUE(has_mark(second));
            EXPECT_TRUE(exists(journal));
            // Through the journal's folder it goes, and the file is written.
            auto again = job(d1, copy, first);
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_TRUE(testsupport::read_file(first) == expect);
            EXPECT_FALSE(exists(journal));
            EXPECT_FALSE(has_mark(first));
        }
    }
}

// A mark whose journal is gone: the interrupted write cannot be undone.
// Writers are refused with a line saying how to accept the file as it is;
// done so, the file is written again.
TEST_F(UndoJournal, MarkWithoutItsJournalRefusesWrites) {
    const std::string path = dir_ + "/clip.mov";
    killed_copy(path);
    if (!has_mark(path)) GTEST_SKIP() << "no extended attributes here";
    const std::string journal = orvex_io::journal_path(path);
    ASSERT_EQ(::unlink(journal.c_str()), 0);
    const Bytes torn = testsupport::read_file(path);
    const std::string line = path + ": an interrupted write could not be undone: its undo journal " + journal +
                             " is gone; to accept the file as it is, run: setfattr -x user.clipmend.undo " + path +
                             " (or use a copy made with cp)";
    auto writer = job(dir_, kColour, path);
    EXPECT_EQ(writer.status, 255) << writer.out;
    EXPECT_EQ(writer.out, "Failed to open video file\n" + line + "\n");
    auto blur = job(dir_, "probe blur FILE 0 2 40 40 64 48", path);
    EXPECT_EQ(blur.status, 1) << blur.out;
    EXPECT_NE(blur.out.find(line), std::string::npos) << blur.out;
    EXPECT_EQ(testsupport::read_file(path), torn);
    // A copy made with cp carries no mark.
    const std::string copy = dir_ + "/copy.mov";
    ASSERT_EQ(run("cp " + shell_quote(path) + " " + shell_quote(copy)).status, 0);
    EXPECT_EQ(job(dir_, kColour, copy).status, 0);
    ASSERT_EQ(run("setfattr -x user.clipmend.undo " + shell_quote(path)).status, 0);
    auto again = job(dir_, kColour, path);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(testsupport::read_file(path), testsupport::read_file(copy));
}

// Where link() is refused and extended attributes are missing, as on the
// exFAT and FAT of camera cards: every job writes what it writes on ext4,
// byte for byte, and a job killed before its last write is undone at the
// next open.
TEST_F(UndoJournal, WritesWithoutHardLinksOrExtendedAttributes) {
    const std::string png = dir_ + "/red.png";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i nullsrc=s=32x32,format=rgb24,geq=r=255:g=0:b=0 "
                  "-frames:v 1 -pix_fmt rgb24 " + shell_quote(png)).status, 0);
    // ProRes for the frame jobs.
    const std::string prores = dir_ + "/prores.mov";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -frames:v 3 -c:v prores_ks "
                  "-profile:v 2 " + shell_quote(prores)).status, 0);
    struct Case {
        const char* name;
        std::string text;
        bool prores;
    } cases[] = {
        {"mov_meta", kColour, false},
        {"from_png", R"({"processor": "frame", "params": {"video_file": "FILE", "png_path": ")" + png +
                         R"(", "in_point": 0, "duration": 3, "mode": "from_png", "rect": {"x": 64, "y": 32, "width": 32, "height": 32}}})",
         true},
        {"f2f", with_source(kCopy, source_), false},
        {"blur", "probe blur FILE 0 2 40 40 64 48", true},
    };
    const std::string fat = "CLIPMEND_FAULT_FS=fat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes start = testsupport::read_file(c.prores ? prores : clip_);
        const std::string plain = dir_ + "/plain.mov", card = dir_ + "/card.mov";
        ASSERT_TRUE(testsupport::write_file(plain, start));
        ASSERT_TRUE(testsupport::write_file(card, start));
        auto a = job(dir_, c.text, plain);
        ASSERT_EQ(a.status, 0) << a.out;
        auto b = job(dir_, c.text, card, faults(card, fat));
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_EQ(b.out, a.out);
        EXPECT_TRUE(testsupport::read_file(card) == testsupport::read_file(plain)) << "not the same bytes";
        EXPECT_NE(testsupport::read_file(card), start);
        EXPECT_FALSE(exists(orvex_io::journal_path(card)));

        // Killed before its last write.
        ASSERT_TRUE(testsupport::write_file(card, start));
        const size_t calls = write_calls(dir_, c.text, card, fat);
        ASSERT_TRUE(testsupport::write_file(card, start));
        auto killed = job(dir_, c.text, card, faults(card, fat + " CLIPMEND_FAULT_KILL=" + std::to_string(calls)));
        EXPECT_NE(killed.status, 0) << killed.out;
        EXPECT_TRUE(exists(orvex_io::journal_path(card)));
        EXPECT_FALSE(has_mark(card));
        auto reader = job(dir_, "probe info FILE", card, faults(card, fat));
        EXPECT_EQ(reader.status, 0) << reader.out;
        EXPECT_TRUE(testsupport::read_file(card) == start) << "the killed job was not undone";
        EXPECT_FALSE(exists(orvex_io::journal_path(card)));
    }
}

// A file system image mounted through a loop device or FUSE for one test;
// empty `mount` when the machine does not allow it.
struct CardImage {
    std::string image, mount, loop, why;
    CardImage(const std::string& dir, const std::string& kind) {
        image = dir + "/" + kind + ".img";
        mount = dir + "/" + kind;
        ::mkdir(mount.c_str(), 0755);
        if (run("truncate -s 48M " + shell_quote(image)).status != 0) {
            why = "cannot make an image";
            mount.clear();
            return;
        }
        bool ok = false;
        if (kind == "exfat") {
            ok = run("mkfs.exfat " + shell_quote(image) + " >/dev/null 2>&1", 60).status == 0;
            auto l = ok ? run("losetup -f --show " + shell_quote(image) + " 2>/dev/null", 30) : testsupport::RunResult{};
            ok = ok && l.status == 0 && !l.out.empty();
            if (ok) loop = l.out.substr(0, l.out.find('\n'));
            ok = ok && run("mount.exfat-fuse " + shell_quote(loop) + " " + shell_quote(mount) + " >/dev/null 2>&1", 30).status == 0;
        } else {
            ok = run("mkfs.vfat " + shell_quote(image) + " >/dev/null 2>&1", 60).status == 0;
            ok = ok && (run("mount -o loop " + shell_quote(image) + " " + shell_quote(mount) + " >/dev/null 2>&1", 30).status == 0 ||
                        run("fusefat -o rw+ " + shell_quote(image) + " " + shell_quote(mount) + " >/dev/null 2>&1", 30).status == 0);
        }
        ok = ok && run("grep -q " + shell_quote(" " + mount + " ") + " /proc/mounts", 10).status == 0;
        if (!ok) {
            why = "cannot mount a " + kind + " image here";
            release();
            mount.clear();
        }
    }
    void release() {
        run("fusermount -u " + shell_quote(mount) + " >/dev/null 2>&1 || umount " + shell_quote(mount) +
                " >/dev/null 2>&1",
            60);
        if (!loop.empty()) run("losetup -d " + shell_quote(loop) + " >/dev/null 2>&1", 30);
        loop.clear();
    }
    ~CardImage() {
        if (!mount.empty()) release();
    }
};

// Real exFAT and FAT file systems: the metadata job and a frame copy
// write what they write on ext4, and a copy killed before its last write
// is undone at the next open.
TEST_F(UndoJournal, CameraCardFileSystems) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
    const std::string copy = with_source(kCopy, source_);
    // The FUSE FAT driver fails to rewrite a file in place: a new one each time.
    auto put = [](const std::string& path, const Bytes& bytes) {
        ::unlink(path.c_str());
        return testsupport::write_file(path, bytes);
    };
    for (const char* kind : {"exfat", "vfat"}) {
        SCOPED_TRACE(kind);
        CardImage card(dir_, kind);
        if (card.mount.empty()) {
            std::cout << "[  SKIPPED ] " << kind << ": " << card.why << "\n";
            continue;
        }
        const std::string plain = dir_ + "/plain.mov", on_card = card.mount + "/clip.mov";
        for (const std::string& text : {kColour, copy}) {
            ASSERT_TRUE(testsupport::write_file(plain, original_));
            ASSERT_TRUE(put(on_card, original_));
            auto a = job(dir_, text, plain);
            ASSERT_EQ(a.status, 0) << a.out;
            auto b = job(card.mount, text, on_card);
            EXPECT_EQ(b.status, 0) << b.out;
            EXPECT_TRUE(testsupport::read_file(on_card) == testsupport::read_file(plain)) << text;
            EXPECT_FALSE(exists(orvex_io::journal_path(on_card)));
        }
        ASSERT_TRUE(put(on_card, original_));
        const size_t calls = write_calls(card.mount, copy, on_card, "");
        ASSERT_TRUE(put(on_card, original_));
        auto killed = job(card.mount, copy, on_card, faults(on_card, "CLIPMEND_FAULT_KILL=" + std::to_string(calls)));
        EXPECT_NE(killed.status, 0) << killed.out;
        EXPECT_TRUE(exists(orvex_io::journal_path(on_card)));
        auto reader = job(card.mount, "probe info FILE", on_card);
        EXPECT_EQ(reader.status, 0) << reader.out;
        EXPECT_TRUE(testsupport::read_file(on_card) == original_) << "the killed job was not undone";
        EXPECT_FALSE(exists(orvex_io::journal_path(on_card)));
    }
}

// A write that fails says why, on the line after "PATH: writing failed",
// and leaves the file as it was with no journal: the disk full (the fault
// library's or a real full tmpfs), a folder the user may not write into,
// a file system without fdatasync, a file of a group the user is not in
// (its journal would show the old bytes to the user's group). Where link()
// is refused the job now simply succeeds.
TEST_F(UndoJournal, WriteFailuresNameTheirCause) {
    const bool root = ::geteuid() == 0;
    const std::string copy = with_source(kCopy, source_);
    const std::string cwd = dir_ + "/cwd";  // the log's folder, writable by all
    ::mkdir(cwd.c_str(), 0777);
    ::chmod(cwd.c_str(), 0777);
    struct Row {
        const char* name;
        bool needs_root;
        // Makes the folder and file (dir/clip.mov) and answers the settings
        // to run the jobs with, or "skip: why".
        std::string (*prepare)(const std::string& dir, const std::string& path);
        const char* cause;  // after "PATH: "; DIR for the folder; empty: the job succeeds
    } rows[] = {
        {"full_disk", false, [](const std::string&, const std::string& p) { return faults(p, "CLIPMEND_FAULT_SPACE=0"); },
         "no space left on the device"},
        {"full_tmpfs", true,
         [](const std::string& d, const std::string& p) -> std::string {
             const Bytes clip = testsupport::read_file(p);
             ::unlink(p.c_str());
             if (run("mount -t tmpfs -o size=128k tmpfs " + shell_quote(d) + " 2>&1", 30).status != 0)
                 return "skip: cannot mount a tmpfs here";
             testsupport::write_file(p, clip);
             run("dd if=/dev/zero of=" + shell_quote(d + "/filler") + " bs=4k 2>/dev/null", 30);
             return "";
         },
         "no space left on the device"},
        {"folder_not_writable", true,
         [](const std::string& d, const std::string& p) {
             ::chmod(d.c_str(), 0755);
             ::chown(p.c_str(), 65534, 65534);
             return std::string("setpriv --reuid=65534 --regid=65534 --clear-groups");
         },
         "the folder DIR is not writable, so the undo journal cannot be made there"},
        {"no_fdatasync", false, [](const std::string&, const std::string& p) { return faults(p, "CLIPMEND_FAULT_FS=nosync"); },
         "the file system lacks a call that writing safely needs (fdatasync)"},
        {"file_of_another_group", true,
         [](const std::string& d, const std::string& p) {
             ::chmod(d.c_str(), 0777);
             ::chown(p.c_str(), 65534, 29);
             ::chmod(p.c_str(), 0640);
             return std::string("setpriv --reuid=65534 --regid=65534 --clear-groups");
         },
         "the undo journal cannot be given the file's group audio and permissions, so the file is not written"},
        {"link_refused", false, [](const std::string&, const std::string& p) { return faults(p, "CLIPMEND_FAULT_FS=fat"); },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && !root) continue;
        const std::string dir = dir_ + "/" + row.name, path = dir + "/clip.mov";
        ::mkdir(dir.c_str(), 0755);
        // The batch jobs, then the Metadata Editor's Apply (its model, in probe).
        for (const std::string& text : {kColour, copy, std::string(kPageColour)}) {
            ASSERT_TRUE(testsupport::write_file(path, original_));
            const std::string env = row.prepare(dir, path);
            if (env.rfind("skip: ", 0) == 0) {
                std::cout << "[  SKIPPED ] " << row.name << ": " << env.substr(6) << "\n";
                break;
            }
            auto r = job(cwd, text, path, env);
            const bool page = text == kPageColour;
            if (*row.cause == 0) {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_TRUE(testsupport::read_file(path) != original_) << "nothing was written";
            } else {
                std::string cause = row.cause;
                const size_t at = cause.find("DIR");
                if (at != std::string::npos) cause.replace(at, 3, dir);
                const std::string first = text == copy ? "Failed to write the target file\n" : "Failed to save video file\n";
                // The page's error gives the cause under its message alone.
                const std::string failed = page ? "" : path + ": writing failed\n";
                EXPECT_EQ(r.status, page ? 1 : 255) << r.out;
                EXPECT_EQ(r.out, first + failed + path + ": " + cause + "\n");
                EXPECT_TRUE(testsupport::read_file(path) == original_) << "the file changed";
            }
            EXPECT_FALSE(exists(orvex_io::journal_path(path)));
            EXPECT_FALSE(has_mark(path));
            if (std::string(row.name) == "full_tmpfs") run("umount " + shell_quote(dir), 30);
            ::unlink(path.c_str());
        }
    }
}

}  // namespace
