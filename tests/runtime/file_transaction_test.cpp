#include "runtime/file_transaction.h"
#include "runtime/journal_test_util.h"

#include "runtime/orvex.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using orvex_io::FileTransaction;
using journal_test::Bytes;

namespace {

using journal_test::exists;
using journal_test::pattern;

struct Scratch {
    std::string path;
    Bytes original;
    explicit Scratch(const std::string& name, size_t size = 4096) {
        path = testsupport::scratch_dir(name) + "/clip.mov";
        original = pattern(size, 7);
        testsupport::write_file(path, original);
        orvex_io::take_recovery_notes();
    }
};

// Writes, lengthens and cuts the file, as the saves do.
void change_everything(FileTransaction& t) {
    const Bytes a = pattern(100, 1), b = pattern(300, 2), c = pattern(50, 3);
    ASSERT_EQ(t.write(10, a.data(), a.size()), 0);
    ASSERT_EQ(t.write(4000, b.data(), b.size()), 0);  // runs past the end
    ASSERT_EQ(t.write(std::vector<FileTransaction::Piece>{{60, c}, {2000, c}}), 0);
    ASSERT_EQ(t.truncate(4200), 0);
}

}  // namespace

TEST(FileTransaction, CommitLeavesTheResultAndNoJournal) {
    Scratch s("ft_commit");
    FileTransaction t(s.path);
    ASSERT_EQ(t.status(), 0);
    change_everything(t);
    EXPECT_TRUE(exists(orvex_io::journal_path(s.path)));
    EXPECT_EQ(t.commit(), 0);
    EXPECT_FALSE(exists(orvex_io::journal_path(s.path)));
    Bytes expect = s.original;
    expect.resize(4300);
    const Bytes a = pattern(100, 1), b = pattern(300, 2), c = pattern(50, 3);
    std::copy(a.begin(), a.end(), expect.begin() + 10);
    std::copy(b.begin(), b.end(), expect.begin() + 4000);
    std::copy(c.begin(), c.end(), expect.begin() + 60);
    std::copy(c.begin(), c.end(), expect.begin() + 2000);
    expect.resize(4200);
    EXPECT_EQ(testsupport::read_file(s.path), expect);
}

TEST(FileTransaction, RollbackAndDestructionPutEveryByteBack) {
    for (bool explicit_rollback : {true, false}) {
        Scratch s("ft_rollback");
        {
            FileTransaction t(s.path);
            change_everything(t);
            if (explicit_rollback) {
                EXPECT_EQ(t.rollback(), 0);
            }
        }
        EXPECT_EQ(testsupport::read_file(s.path), s.original) << explicit_rollback;
        EXPECT_FALSE(exists(orvex_io::journal_path(s.path)));
    }
}

// A scope makes several transactions one change: an inner commit keeps
// the journal, the scope's rollback undoes them all.
TEST(FileTransaction, ScopeJoinsTransactionsOnTheSameFile) {
    Scratch s("ft_scope");
    {
        orvex_io::WriteScope scope(s.path);
        {
            FileTransaction inner(s.path);
            change_everything(inner);
            EXPECT_EQ(inner.commit(), 0);
        }
        EXPECT_TRUE(exists(orvex_io::journal_path(s.path)));
        // Opening the file meanwhile must not replay a journal in use.
        EXPECT_EQ(orvex_io::recover(s.path), 0);
        EXPECT_NE(testsupport::read_file(s.path), s.original);
    }
    EXPECT_EQ(testsupport::read_file(s.path), s.original);

    {
        orvex_io::WriteScope scope(s.path);
        FileTransaction inner(s.path);
        change_everything(inner);
        EXPECT_EQ(inner.commit(), 0);
        EXPECT_EQ(scope.commit(), 0);
    }
    EXPECT_NE(testsupport::read_file(s.path), s.original);
    EXPECT_FALSE(exists(orvex_io::journal_path(s.path)));
}

// A process killed part-way leaves its journal; the next open replays it
// and says so once.
TEST(FileTransaction, JournalOfAKilledProcessIsReplayedOnOpen) {
    Scratch s("ft_killed");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileTransaction t(s.path);
        const Bytes a = pattern(100, 1), b = pattern(300, 2);
        const bool wrote = t.write(10, a.data(), a.size()) == 0 && t.write(4000, b.data(), b.size()) == 0 &&
                           t.truncate(100) == 0;
        _exit(wrote ? 0 : 1);  // no commit, no destructor
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(exists(orvex_io::journal_path(s.path)));
    ASSERT_NE(testsupport::read_file(s.path), s.original);
    EXPECT_EQ(orvex_io::recover(s.path), 1);
    EXPECT_EQ(testsupport::read_file(s.path), s.original);
    EXPECT_FALSE(exists(orvex_io::journal_path(s.path)));
    const auto notes = orvex_io::take_recovery_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Restored " + s.path + ": an interrupted write was undone");
    EXPECT_EQ(orvex_io::recover(s.path), 0);
    EXPECT_TRUE(orvex_io::take_recovery_notes().empty());
}

// A journal cut anywhere. It appears under its name only with its header
// and first record on disk, so a cut before the end of the first record is
// damage: the journal is kept and the file left alone. A cut inside a later
// record is a torn append whose write never happened: the whole records
// before it are replayed.
TEST(FileTransaction, TornJournalsReplayTheirWholeRecords) {
    Scratch s("ft_torn", 256);
    const Bytes a = pattern(16, 1), b = pattern(16, 2);
    Bytes after_a = s.original;
    std::copy(a.begin(), a.end(), after_a.begin() + 8);
    Bytes journal;
    {
        FileTransaction t(s.path);
        ASSERT_EQ(t.write(8, a.data(), a.size()), 0);
        ASSERT_EQ(t.write(100, b.data(), b.size()), 0);
        journal = testsupport::read_file(orvex_io::journal_path(s.path));
        ASSERT_EQ(t.commit(), 0);
    }
    const Bytes written = testsupport::read_file(s.path);
    const size_t header = 52, record = 36 + 16;
    ASSERT_EQ(journal.size(), header + 2 * record);
    for (size_t cut = 0; cut <= journal.size(); ++cut) {
        testsupport::write_file(s.path, written);
        testsupport::write_file(orvex_io::journal_path(s.path), Bytes(journal.begin(), journal.begin() + cut));
        const int replayed = orvex_io::recover(s.path);
        const Bytes now = testsupport::read_file(s.path);
        if (cut < header + record) {
            EXPECT_EQ(replayed, -1) << cut;
            EXPECT_EQ(now, written) << cut;
            EXPECT_TRUE(exists(orvex_io::journal_path(s.path))) << cut;
            continue;
        }
        EXPECT_EQ(replayed, 1) << cut;
        if (cut < header + 2 * record) {
            // Only the first write is undone; the second was never made.
            Bytes expect = written;
            std::copy(s.original.begin() + 8, s.original.begin() + 24, expect.begin() + 8);
            EXPECT_EQ(now, expect) << cut;
        } else {
            EXPECT_EQ(now, s.original) << cut;
        }
        EXPECT_FALSE(exists(orvex_io::journal_path(s.path))) << cut;
    }
}

TEST(FileTransaction, MissingFileIsRefused) {
    FileTransaction missing(testsupport::scratch_dir("ft_missing") + "/none.mov");
    EXPECT_EQ(missing.status(), orvex_error_code::open_failed);
    const Bytes a = pattern(4, 1);
    EXPECT_NE(missing.write(0, a.data(), a.size()), 0);
    EXPECT_NE(missing.commit(), 0);
}
