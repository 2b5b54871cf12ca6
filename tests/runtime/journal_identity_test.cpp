// The undo journal belongs to one file: every name of the file finds it, a
// journal that does not match the file beside it is never applied, damage
// other than a torn tail keeps it and refuses writes, and nothing but a
// regular file at its name is ever opened.
#include "runtime/file_transaction.h"
#include "runtime/journal_test_util.h"

#include "runtime/orvex.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using orvex_io::FileTransaction;
using journal_test::Bytes;

namespace {

using journal_test::exists;
using journal_test::pattern;

// A child process writes two changes through `name` and dies without
// committing, leaving its journal.
void killed_writer(const std::string& name) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileTransaction t(name);
        const Bytes a = pattern(100, 1), b = pattern(40, 2);
        const bool wrote = t.write(10, a.data(), a.size()) == 0 && t.write(900, b.data(), b.size()) == 0;
        _exit(wrote ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct Clip {
    std::string dir, path;
    Bytes original;
    explicit Clip(const std::string& name, mode_t mode = 0644) {
        dir = testsupport::scratch_dir(name);
        path = dir + "/clip.mov";
        original = pattern(1000, 7);
        testsupport::write_file(path, original);
        ::chmod(path.c_str(), mode);
        orvex_io::take_recovery_notes();
    }
    std::string journal() const { return orvex_io::journal_path(path); }
};

const std::string kKept = "; the file is not written while it is there";

}  // namespace

// Killed through a symbolic link (from another folder) or a hard link in
// the same folder, both with 250-byte names, recovered through the real
// path (and the other way round): one journal, short, in the real folder.
TEST(JournalIdentity, EveryNameOfTheFileFindsOneJournal) {
    for (const char* kind : {"symlink", "hardlink"}) {
        Clip c(std::string("journal_names_") + kind);
        const std::string other =
            kind[0] == 's' ? testsupport::scratch_dir(std::string("journal_names_other_") + kind) : c.dir;
        const std::string name = other + "/" + std::string(250 - 4, 'n') + ".mov";  // 250 bytes, legal on Linux
        if (kind[0] == 's') {
            ASSERT_EQ(::symlink(c.path.c_str(), name.c_str()), 0);
        } else {
            ASSERT_EQ(::link(c.path.c_str(), name.c_str()), 0) << name;
        }
        EXPECT_EQ(orvex_io::journal_path(name), c.journal()) << kind;
        EXPECT_EQ(c.journal().rfind(c.dir + "/clipmend-undo-", 0), 0u) << c.journal();
        killed_writer(name);
        ASSERT_TRUE(exists(c.journal())) << kind;
        EXPECT_EQ(orvex_io::recover(c.path), 1) << kind;
        EXPECT_EQ(testsupport::read_file(c.path), c.original) << kind;
        EXPECT_FALSE(exists(c.journal()));
        // And back: killed through the real path, found through the other.
        killed_writer(c.path);
        EXPECT_EQ(orvex_io::recover(name), 1) << kind;
        EXPECT_EQ(testsupport::read_file(c.path), c.original) << kind;
        // A committed change through the long name leaves nothing behind.
        {
            FileTransaction t(name);
            const Bytes a = pattern(8, 3);
            ASSERT_EQ(t.write(0, a.data(), a.size()), 0);
            ASSERT_EQ(t.commit(), 0);
        }
        EXPECT_FALSE(exists(c.journal()));
        EXPECT_FALSE(exists(c.journal() + ".new"));
    }
}

// The journal holds the file's old bytes: it gets the file's permission
// bits, whatever the umask, and the file's group (a 0640 file of another
// group than the writer's: only that group may read either).
TEST(JournalIdentity, JournalHasTheFilesPermissionsAndGroup) {
    const gid_t other = ::geteuid() == 0 ? 29 : ::getegid();  // "audio" where the test may choose
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0666)}) {
        Clip c("journal_mode", mode);
        ASSERT_EQ(::chown(c.path.c_str(), static_cast<uid_t>(-1), other), 0);
        ::chmod(c.path.c_str(), mode);
        FileTransaction t(c.path);
        const Bytes a = pattern(8, 3);
        ASSERT_EQ(t.write(0, a.data(), a.size()), 0);
        struct stat st {};
        ASSERT_EQ(::stat(c.journal().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_gid, other) << std::oct << mode;
        ASSERT_EQ(t.commit(), 0);
    }
}

// A journal that is not the file's, damaged, or not a regular file at all:
// never applied, never removed, the file untouched and refused for writing
// with one line naming the journal.
TEST(JournalIdentity, JournalsThatCannotBeAppliedAreKept) {
    struct Case {
        const char* name;
        // Changes the journal or the file after a killed write.
        void (*spoil)(const std::string& path, const std::string& journal);
        const char* says;
    };
    auto flip = [](const std::string& journal, size_t at) {
        Bytes j = testsupport::read_file(journal);
        ASSERT_LT(at, j.size());
        j[at] ^= 0x40;
        testsupport::write_file(journal, j);
    };
    static auto flip_at = flip;
    const Case cases[] = {
        // Another file copied over this one (same inode, other length).
        {"replaced_file", [](const std::string& p, const std::string&) { testsupport::write_file(p, pattern(700, 9)); },
         "does not belong to the file as it is"},
        {"magic", [](const std::string&, const std::string& j) { flip_at(j, 0); }, "is damaged (its header is damaged)"},
        {"header_checksum", [](const std::string&, const std::string& j) { flip_at(j, 48); },
         "is damaged (its header is damaged)"},
        // Damage before the last record leaves fewer records than were
        // synced. (Damage in the last one is a torn last append: its write
        // never happened.)
        {"first_record_head", [](const std::string&, const std::string& j) { flip_at(j, 104 + 6); },
         "is damaged (it holds 0 of its 2 records)"},
        {"first_record_bytes", [](const std::string&, const std::string& j) { flip_at(j, 104 + 52 + 5); },
         "is damaged (it holds 0 of its 2 records)"},
        {"record_count", [](const std::string&, const std::string& j) { flip_at(j, 80); },
         "is damaged (its record count is damaged)"},
        {"earlier_version",
         [](const std::string&, const std::string& j) {
             Bytes b = testsupport::read_file(j);
             b[7] = '2';
             testsupport::write_file(j, b);
         },
         "was made by an earlier version of this program and is never applied"},
        {"cut_in_header",
         [](const std::string&, const std::string& j) {
             Bytes b = testsupport::read_file(j);
             b.resize(30);
             testsupport::write_file(j, b);
         },
         "is damaged (its header is damaged)"},
        {"fifo",
         [](const std::string&, const std::string& j) {
             ::unlink(j.c_str());
             ASSERT_EQ(::mkfifo(j.c_str(), 0644), 0);
         },
         "stands where its undo journal goes and is a FIFO"},
        {"directory",
         [](const std::string&, const std::string& j) {
             ::unlink(j.c_str());
             ASSERT_EQ(::mkdir(j.c_str(), 0755), 0);
         },
         "stands where its undo journal goes and is a directory"},
        {"symlink",
         [](const std::string& p, const std::string& j) {
             ::unlink(j.c_str());
             ASSERT_EQ(::symlink(p.c_str(), j.c_str()), 0);
         },
         "stands where its undo journal goes and is a symbolic link"},
    };
    for (const Case& k : cases) {
        Clip c(std::string("journal_kept_") + k.name);
        killed_writer(c.path);
        ASSERT_TRUE(exists(c.journal()));
        k.spoil(c.path, c.journal());
        const Bytes before = testsupport::read_file(c.path);
        struct stat was {};
        ASSERT_EQ(::lstat(c.journal().c_str(), &was), 0);
        const Bytes journal = S_ISREG(was.st_mode) ? testsupport::read_file(c.journal()) : Bytes();

        EXPECT_EQ(orvex_io::recover(c.path), -1) << k.name;
        const auto said = orvex_io::take_recovery_notes();
        ASSERT_EQ(said.size(), 1u) << k.name;
        EXPECT_NE(said[0].find(c.journal()), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(k.says), std::string::npos) << k.name << ": " << said[0];
        EXPECT_EQ(said[0].rfind(c.path + ": ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(kKept), std::string::npos) << said[0];
        EXPECT_EQ(orvex_io::journal_problem(c.path), said[0]);
        {
            FileTransaction t(c.path);
            EXPECT_EQ(t.status(), orvex_error_code::journal_kept) << k.name;
            const Bytes a = pattern(8, 3);
            EXPECT_NE(t.write(0, a.data(), a.size()), 0);
        }
        orvex_io::take_recovery_notes();
        EXPECT_EQ(testsupport::read_file(c.path), before) << k.name;
        struct stat now {};
        ASSERT_EQ(::lstat(c.journal().c_str(), &now), 0) << k.name << ": the journal was removed";
        EXPECT_EQ(now.st_mode, was.st_mode);
        if (S_ISREG(was.st_mode)) {
            EXPECT_EQ(testsupport::read_file(c.journal()), journal);
        }
        if (S_ISDIR(was.st_mode)) {
            ::rmdir(c.journal().c_str());
        } else {
            ::unlink(c.journal().c_str());
        }
    }
}

// The previous version's journal beside the file (FILE.clipmend-undo, also
// beside a symbolic link to it) holds no checksums of what its job wrote:
// it is never applied nor removed, and the file is not written while it
// is there.
TEST(JournalIdentity, PreviousVersionsJournalsAreNeverApplied) {
    Clip c("journal_old_format");
    const std::string link = c.dir + "/link.mov";
    ASSERT_EQ(::symlink(c.path.c_str(), link.c_str()), 0);
    // Header "CMUNDO01", length, crc; one record "CMR1" of 4 old bytes at 10.
    Bytes j = {'C', 'M', 'U', 'N', 'D', 'O', '0', '1'};
    const uint64_t length = c.original.size();
    j.resize(8 + 8 + 4 + 24 + 4, 0);
    std::memcpy(j.data() + 8, &length, 8);
    for (const std::string& name : {c.path, link}) {
        Bytes changed = c.original;
        changed[11] ^= 0xFF;
        testsupport::write_file(c.path, changed);
        const std::string old = name + ".clipmend-undo";
        testsupport::write_file(old, j);
        orvex_io::take_recovery_notes();
        EXPECT_EQ(orvex_io::recover(name), -1) << name;
        const std::string line = name + ": its undo journal " + old +
                                 " was made by an earlier version of this program and is never applied" + kKept;
        EXPECT_EQ(orvex_io::take_recovery_notes(), std::vector<std::string>{line});
        {
            FileTransaction t(name);
            EXPECT_EQ(t.status(), orvex_error_code::journal_kept);
        }
        orvex_io::take_recovery_notes();
        EXPECT_EQ(testsupport::read_file(c.path), changed);
        EXPECT_EQ(testsupport::read_file(old), j);
        ::unlink(old.c_str());
    }
}
