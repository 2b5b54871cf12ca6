// What a page saw of a file when it read it, so that a later write can tell
// whether the file is still the one read: another program may have changed
// it meanwhile, and writing from the old reading would undo that change.
#pragma once

#include "runtime/file_transaction.h"

#include <cstdint>
#include <string>

namespace orvex_io {

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t change_ns = 0;  // the inode's change time: every write moves it
    bool known = false;     // false when the file could not be looked at
};

bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }

// The stamp of the file the path names now (symbolic links followed).
FileStamp stamp_of(const std::string& path);

// Reads a file between two stamps and reads it again while they differ (a
// write ran during the reading, or the reading restored an interrupted
// write), at most `tries` times. Returns the stamp that matches what was
// read last.
template <class Read>
FileStamp read_stamped(const std::string& path, Read read, int tries = 3) {
    FileStamp after;
    for (int i = 0; i < tries; ++i) {
        const FileStamp before = stamp_of(path);
        read();
        after = stamp_of(path);
        if (before == after) break;
    }
    return after;
}

// Taken before a write from an earlier reading: holds the file's write lock
// (shared with the writes this process makes while it is held) and says
// whether the file still carries the stamp of that reading.
class StampedWrite {
public:
    StampedWrite(const std::string& path, const FileStamp& read);
    StampedWrite(const StampedWrite&) = delete;
    StampedWrite& operator=(const StampedWrite&) = delete;

    // 0 while the lock is held; orvex_error_code::in_use when another
    // process writes the file; open_failed when it cannot be opened for
    // update.
    int status() const { return lock_.status(); }
    // The lock is held and the file is the one read.
    bool unchanged() const { return status() == 0 && unchanged_; }
    // The stamp after this process's own writes, still under the lock.
    FileStamp stamp() const { return stamp_of(path_); }

private:
    std::string path_;
    WriteLock lock_;
    bool unchanged_ = false;
};

}  // namespace orvex_io
