// Crash-safe writes into existing files. Before any byte of a file is
// overwritten (or the file cut or lengthened), the bytes about to change,
// checksums of the blocks they touch before and after the change, and the
// file's length are appended to an undo journal in the file's real folder,
// named after the file's device and inode ("clipmend-undo-DEV-INODE"), and
// flushed; only then is the file written. Where the file system keeps
// extended attributes, the file carries a mark naming its journal, so that
// every name of the file, in any folder, finds it. Committing flushes the
// file and removes the mark and the journal. A write that fails puts every
// recorded byte back and cuts the file to its old length before it
// reports; a journal found when a file is opened (the process was killed,
// the machine lost power) is replayed the same way, but only onto the
// content it was made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class orvex_logger;

namespace orvex_io {

struct Journal;

// One writer per file, across processes: an exclusive open-file-description
// lock on the file itself, so it covers every name of the file. Holders in
// one process share it; it goes when the last of them does (or the process
// dies). Nobody waits for it: a file another process holds is refused.
class WriteLock {
public:
    explicit WriteLock(const std::string& path);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // 0 while held; orvex_error_code::in_use when another process holds the
    // lock; open_failed when the path is not a regular file this process
    // can open for update (the caller's own checks then say why).
    int status() const { return status_; }

private:
    friend struct Journal;
    friend class FileTransaction;
    WriteLock() = default;
    int take(int fd);
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
    int status_ = 0;
    bool held_ = false;
};

// True when another process holds the file's write lock now. Looks without
// taking it, so it never turns a writer away itself.
bool in_use_elsewhere(const std::string& path);

// Every write into an existing file goes through one of these. Several
// transactions on one file at a time (an editor writing frames while a
// save runs, or inside a WriteScope) share one journal, and the file is
// only flushed and the journal removed when the last of them commits.
class FileTransaction {
public:
    explicit FileTransaction(const std::string& path);
    ~FileTransaction();  // rolls back unless committed
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;

    // 0 when the file is open for update, 19 when another process is
    // writing it, 20 when a journal beside it cannot be applied (see
    // journal_problem), else 8 (cannot open).
    int status() const { return status_; }
    uint64_t length() const;

    // Each returns 0, or 12 after undoing every change of the journal.
    [[nodiscard]] int write(uint64_t offset, const void* data, size_t size);
    // Many small writes with one flush of the journal between recording
    // and writing them.
    struct Piece {
        uint64_t offset;
        std::vector<unsigned char> bytes;
    };
    [[nodiscard]] int write(const std::vector<Piece>& pieces);
    [[nodiscard]] int truncate(uint64_t length);
    [[nodiscard]] int read(uint64_t offset, void* data, size_t size) const;
    // 0 once the file is on disk (or an enclosing transaction is open);
    // 12 with every change undone when the batch mode was sent Ctrl-C or
    // SIGTERM before it (writes after the signal fail so too).
    [[nodiscard]] int commit();
    // Puts back every change recorded since the journal was started.
    [[nodiscard]] int rollback();

private:
    std::shared_ptr<Journal> journal_;
    int status_ = 0;
    bool open_ = false;
};

// Makes a run of saves and writes into one file one change: a kill at any
// point leaves the file as before the scope or as after commit. Without
// commit, the destructor undoes the scope's writes.
class WriteScope {
public:
    explicit WriteScope(const std::string& path) : transaction_(path) {}
    [[nodiscard]] int commit() { return transaction_.commit(); }
    [[nodiscard]] int rollback() { return transaction_.rollback(); }

private:
    FileTransaction transaction_;
};

std::string journal_path(const std::string& path);

// Replays a journal left beside the file by an interrupted write, unless
// this process is writing the file now or another process holds its write
// lock (its journal is then live: the file is read as it is). Returns 1 when the file was
// restored, 0 when there was nothing to do, -1 when a journal could not be
// replayed (the file is left alone and the journal kept). The one line
// saying so goes to the logger and to the notes below.
int recover(const std::string& path, orvex_logger* logger = nullptr);

// The lines said by recover since the last call (each once), for the batch
// to print.
std::vector<std::string> take_recovery_notes();
// Only the "Restored …" lines among them; the others stay, for a writer to
// give as its cause or for the batch to print after the job.
std::vector<std::string> take_restored_notes();

// The line saying why a journal at the file's journal name is never
// applied (damaged, of another file, the file changed since, an earlier
// version's, not a regular file, or the mark's journal gone), or empty.
std::string journal_problem(const std::string& path);

// Why the last write into the file failed, "PATH: cause" (no space left,
// the folder not writable, a call the file system lacks, ...), or empty
// when it did not fail or the cause is not known.
std::string failure_cause(const std::string& path);

}  // namespace orvex_io
