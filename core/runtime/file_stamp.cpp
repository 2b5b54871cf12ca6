#include "runtime/file_stamp.h"

#include <sys/stat.h>

namespace orvex_io {

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.change_ns == b.change_ns;
}

FileStamp stamp_of(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<uint64_t>(st.st_size);
    s.change_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    s.known = true;
    return s;
}

StampedWrite::StampedWrite(const std::string& path, const FileStamp& read) : path_(path), lock_(path) {
    // Compared only once no other process can be writing: a change that
    // lands between the look and the write is then impossible.
    unchanged_ = lock_.status() == 0 && read.known && stamp_of(path) == read;
}

}  // namespace orvex_io
