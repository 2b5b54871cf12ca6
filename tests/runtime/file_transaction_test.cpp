#include "runtime/file_transaction.h"
#include "runtime/journal_test_util.h"

#include "runtime/orvex.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// Runs `job` on a transaction in a child that exits without committing or
// destroying it, as a kill leaves a job.
void kill_after(const std::string& path, const std::function<bool(FileTransaction&)>& job) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileTransaction t(path);
        _exit(job(t) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    ASSERT_NO_FATAL_FAILURE(kill_after(s.path, [](FileTransaction& t) {
        const Bytes a = pattern(100, 1), b = pattern(300, 2);
        return t.write(10, a.data(), a.size()) == 0 && t.write(4000, b.data(), b.size()) == 0 &&
               t.truncate(100) == 0;
    }));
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

// A journal cut anywhere. Its header counts the records it synced, and
// only the records of the last sync may be missing (the process or the
// machine died before that sync ended, so the file was not written after
// them): a cut inside or after the second-to-last record is damage, kept
// with the file left alone; a cut in the last record is a torn last
// append, whose write never happened, and the records before it are
// replayed. An empty journal was made and never written: removed.
TEST(FileTransaction, OnlyATornLastAppendIsAccepted) {
    Scratch s("ft_torn", 4096);
    const Bytes a = pattern(16, 1), b = pattern(600, 2), c = pattern(16, 3);
    Bytes journal, journal_two;
    std::vector<Bytes> states{s.original};  // the file after each write
    {
        FileTransaction t(s.path);
        for (const auto& w : {std::make_pair(uint64_t(8), &a), std::make_pair(uint64_t(1000), &b),
                              std::make_pair(uint64_t(3000), &c)}) {
            ASSERT_EQ(t.write(w.first, w.second->data(), w.second->size()), 0);
            states.push_back(testsupport::read_file(s.path));
            if (states.size() == 3) journal_two = testsupport::read_file(orvex_io::journal_path(s.path));
        }
        journal = testsupport::read_file(orvex_io::journal_path(s.path));
        ASSERT_EQ(t.commit(), 0);
    }
    // Header 104 bytes; a record: 52, the saved bytes, 8 per touched block.
    const size_t header = 104, r1 = 52 + 16 + 8, r2 = 52 + 600 + 8 * 3, r3 = 52 + 16 + 8;
    ASSERT_EQ(journal.size(), header + r1 + r2 + r3);
    ASSERT_EQ(journal_two.size(), header + r1 + r2);
    const std::string name = orvex_io::journal_path(s.path);
    for (size_t cut = 0; cut <= journal.size(); ++cut) {
        // The file as the writes that can have happened left it.
        const Bytes& file = cut < header + r1 + r2 ? states[3] : cut < journal.size() ? states[2] : states[3];
        testsupport::write_file(s.path, file);
        testsupport::write_file(name, Bytes(journal.begin(), journal.begin() + cut));
        orvex_io::take_recovery_notes();
        const int replayed = orvex_io::recover(s.path);
        const Bytes now = testsupport::read_file(s.path);
        if (cut == 0) {
            EXPECT_EQ(replayed, 1) << cut;
            EXPECT_EQ(now, file) << cut;
            EXPECT_FALSE(exists(name)) << cut;
            continue;
        }
        if (cut < header + r1 + r2) {
            EXPECT_EQ(replayed, -1) << cut;
            EXPECT_EQ(now, file) << cut;
            EXPECT_TRUE(exists(name)) << cut;
            const auto said = orvex_io::take_recovery_notes();
            ASSERT_EQ(said.size(), 1u) << cut;
            const std::string why = cut < header ? "its header is damaged"
                                                 : "it holds " + std::to_string(cut < header + r1 ? 0 : 1) + " of its 3 records";
            EXPECT_EQ(said[0], s.path + ": its undo journal " + name + " is damaged (" + why +
                                   "); the file is not written while it is there")
                << cut;
            ::unlink(name.c_str());
            continue;
        }
        EXPECT_EQ(replayed, 1) << cut;
        EXPECT_EQ(now, s.original) << cut;
        EXPECT_FALSE(exists(name)) << cut;
    }
    // Killed between appending a record and counting it: the count lags by
    // that record, which is replayed too.
    Bytes lagging = journal;
    std::copy(journal_two.begin() + 80, journal_two.begin() + header, lagging.begin() + 80);
    testsupport::write_file(s.path, states[3]);
    testsupport::write_file(name, lagging);
    EXPECT_EQ(orvex_io::recover(s.path), 1);
    EXPECT_EQ(testsupport::read_file(s.path), s.original);
}

// The content check: a journal is applied only while every block it
// touched holds one of the states its job left it in. A power cut keeps
// any mix of them block by block, a block written twice in any of its
// three states: all are put back. A block that holds anything else (the
// file replaced in place, or changed by another program since) keeps the
// journal and the file as they are.
TEST(FileTransaction, JournalIsAppliedOnlyToTheContentItWasMadeFor) {
    Scratch s("ft_content", 8192);
    ASSERT_NO_FATAL_FAILURE(kill_after(s.path, [](FileTransaction& t) {
        const Bytes a = pattern(1500, 1), b = pattern(700, 2), c = pattern(3000, 3);
        // b overlaps a, c runs past the end, then a cut.
        return t.write(100, a.data(), a.size()) == 0 && t.write(1200, b.data(), b.size()) == 0 &&
               t.write(7000, c.data(), c.size()) == 0 && t.truncate(9000) == 0;
    }));
    const std::string name = orvex_io::journal_path(s.path);
    const Bytes journal = testsupport::read_file(name);
    const Bytes killed = testsupport::read_file(s.path);
    // Every state the file went through, zero-padded to the longest.
    Bytes after_a = s.original, after_b, after_c;
    const Bytes a = pattern(1500, 1), b = pattern(700, 2), c = pattern(3000, 3);
    std::copy(a.begin(), a.end(), after_a.begin() + 100);
    after_b = after_a;
    std::copy(b.begin(), b.end(), after_b.begin() + 1200);
    after_c = after_b;
    after_c.resize(10000);
    std::copy(c.begin(), c.end(), after_c.begin() + 7000);
    std::vector<Bytes> states{s.original, after_a, after_b, after_c};
    for (Bytes& st : states) st.resize(10000, 0);
    unsigned seed = 1;
    for (int trial = 0; trial < 40; ++trial) {
        Bytes torn = states[3];
        for (size_t block = 0; block < torn.size() / 512 + 1; ++block) {
            seed = seed * 1103515245u + 12345u;
            const Bytes& from = states[(seed >> 16) % 4];
            for (size_t i = block * 512; i < std::min(torn.size(), block * 512 + 512); ++i) torn[i] = from[i];
        }
        // The length of any state, 9000 after the cut.
        torn.resize(trial % 2 ? 9000 : 8192);
        testsupport::write_file(s.path, torn);
        testsupport::write_file(name, journal);
        EXPECT_EQ(orvex_io::recover(s.path), 1) << trial;
        EXPECT_EQ(testsupport::read_file(s.path), s.original) << trial;
        EXPECT_FALSE(exists(name));
    }
    orvex_io::take_recovery_notes();
    const std::string changed = s.path + ": the file was changed after an interrupted write, so its undo journal " +
                                name + " is not applied; the file is not written while it is there";
    struct Case {
        const char* name;
        size_t at;  // one byte changed here in the killed state
    } cases[] = {{"a_written_block", 150}, {"a_block_written_twice", 1300}, {"beside_a_write_in_its_block", 1700},
                 {"past_the_old_end", 8500}};
    for (const Case& k : cases) {
        Bytes other = killed;
        other[k.at] ^= 0x5A;
        testsupport::write_file(s.path, other);
        testsupport::write_file(name, journal);
        EXPECT_EQ(orvex_io::recover(s.path), -1) << k.name;
        EXPECT_EQ(orvex_io::take_recovery_notes(), std::vector<std::string>{changed}) << k.name;
        EXPECT_EQ(orvex_io::journal_problem(s.path), changed);
        {
            FileTransaction t(s.path);
            EXPECT_EQ(t.status(), orvex_error_code::journal_kept) << k.name;
        }
        orvex_io::take_recovery_notes();
        EXPECT_EQ(testsupport::read_file(s.path), other) << k.name;
        EXPECT_EQ(testsupport::read_file(name), journal) << k.name;
    }
    // A change outside every touched block is not the journal's business.
    Bytes beside = killed;
    beside[4000] ^= 0x5A;
    testsupport::write_file(s.path, beside);
    testsupport::write_file(name, journal);
    EXPECT_EQ(orvex_io::recover(s.path), 1);
    Bytes expect = s.original;
    expect[4000] ^= 0x5A;
    EXPECT_EQ(testsupport::read_file(s.path), expect);
}

// A kill stops a long write between two pages of the file, so a write
// that lengthens the file can leave it at any page between its old end
// and its new one; a power cut can too. Each such length is the job's,
// and the journal puts the file back from it.
TEST(FileTransaction, AWriteStoppedBetweenPagesIsUndone) {
    Scratch s("ft_cut_write", 8192);
    const Bytes a = pattern(10000, 4), b = pattern(64, 5);
    // From 8192 bytes to 17000, then a small write inside.
    ASSERT_NO_FATAL_FAILURE(kill_after(s.path, [&](FileTransaction& t) {
        return t.write(7000, a.data(), a.size()) == 0 && t.write(100, b.data(), b.size()) == 0;
    }));
    const std::string name = orvex_io::journal_path(s.path);
    const Bytes journal = testsupport::read_file(name);
    const Bytes killed = testsupport::read_file(s.path);
    ASSERT_EQ(killed.size(), 17000u);
    for (size_t length : {size_t(12288), size_t(16384)}) {
        // Only the big write, stopped at a page: the small one never came.
        Bytes cut(killed.begin(), killed.begin() + static_cast<std::ptrdiff_t>(length));
        std::copy(s.original.begin() + 100, s.original.begin() + 164, cut.begin() + 100);
        testsupport::write_file(s.path, cut);
        testsupport::write_file(name, journal);
        EXPECT_EQ(orvex_io::recover(s.path), 1) << length << ": " << orvex_io::journal_problem(s.path);
        EXPECT_EQ(testsupport::read_file(s.path), s.original) << length;
        EXPECT_FALSE(exists(name)) << length;
    }
    // Past the write's end, or short of the old end, is not a length the
    // job left: kept, the file as it is.
    for (size_t length : {size_t(20480), size_t(4096)}) {
        Bytes other = killed;
        other.resize(length, 0);
        testsupport::write_file(s.path, other);
        testsupport::write_file(name, journal);
        EXPECT_EQ(orvex_io::recover(s.path), -1) << length;
        EXPECT_EQ(testsupport::read_file(s.path), other) << length;
        EXPECT_EQ(testsupport::read_file(name), journal) << length;
    }
    orvex_io::take_recovery_notes();
}

TEST(FileTransaction, MissingFileIsRefused) {
    FileTransaction missing(testsupport::scratch_dir("ft_missing") + "/none.mov");
    EXPECT_EQ(missing.status(), orvex_error_code::open_failed);
    const Bytes a = pattern(4, 1);
    EXPECT_NE(missing.write(0, a.data(), a.size()), 0);
    EXPECT_NE(missing.commit(), 0);
}
