#include "runtime/file_transaction.h"

#include "runtime/orvex.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex_io {

namespace {

// Journal layout (host byte order; a journal never leaves its machine):
// header  "CMUNDO01", original length u64, crc32 of both
// record  "CMR1", offset u64, size u64, crc32 of offset, size and bytes,
//         then the bytes that stood there before the write.
constexpr char kMagic[8] = {'C', 'M', 'U', 'N', 'D', 'O', '0', '1'};
constexpr char kRecord[4] = {'C', 'M', 'R', '1'};
constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordHead = 24;

uint32_t checksum(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt n = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
        crc = static_cast<uint32_t>(crc32(crc, p, n));
        p += n;
        size -= n;
    }
    return crc;
}

bool write_all(int fd, const void* data, size_t size, int64_t at = -1) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = at < 0 ? ::write(fd, p, size) : ::pwrite(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        if (at >= 0) at += n;
    }
    return true;
}

bool read_all(int fd, void* data, size_t size, uint64_t at) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new or removed journal only counts once its directory entry is on disk.
bool sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

struct Change {
    uint64_t offset;
    std::vector<unsigned char> old;
};

std::mutex& notes_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& notes() {
    static std::vector<std::string> v;
    return v;
}

}  // namespace

namespace {

struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;
    int count;
};

std::mutex& locks_mutex() {
    static std::mutex m;
    return m;
}

std::vector<HeldLock>& locks() {
    static std::vector<HeldLock> v;
    return v;
}

bool set_ofd_lock(int fd, short type, bool query) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = 0;
    f.l_len = 0;
    return ::fcntl(fd, query ? F_OFD_GETLK : F_OFD_SETLK, &f) == 0 && (!query || f.l_type == F_UNLCK);
}

// Opens a path for update without blocking on a FIFO or following nothing
// unexpected; -1 with errno set.
int open_for_lock(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

// Takes ownership of fd, an open description of a regular file for update.
int WriteLock::take(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return status_ = orvex_error_code::open_failed;
    }
    std::lock_guard<std::mutex> guard(locks_mutex());
    for (HeldLock& h : locks())
        if (h.device == st.st_dev && h.inode == st.st_ino) {
            ::close(fd);
            ++h.count;
            device_ = st.st_dev;
            inode_ = st.st_ino;
            held_ = true;
            return status_ = orvex_error_code::ok;
        }
    if (!set_ofd_lock(fd, F_WRLCK, false)) {
        const int error = errno;
        // A file system without locks still gets one writer per process.
        if (error == EAGAIN || error == EACCES) {
            ::close(fd);
            return status_ = orvex_error_code::in_use;
        }
    }
    locks().push_back({st.st_dev, st.st_ino, fd, 1});
    device_ = st.st_dev;
    inode_ = st.st_ino;
    held_ = true;
    return status_ = orvex_error_code::ok;
}

WriteLock::WriteLock(const std::string& path) { take(open_for_lock(path)); }

WriteLock::~WriteLock() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(locks_mutex());
    auto& v = locks();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].device == device_ && v[i].inode == inode_) {
            if (--v[i].count == 0) {
                ::close(v[i].fd);
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
}

bool in_use_elsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool elsewhere = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::lock_guard<std::mutex> guard(locks_mutex());
        bool ours = false;
        for (const HeldLock& h : locks()) ours = ours || (h.device == st.st_dev && h.inode == st.st_ino);
        elsewhere = !ours && !set_ofd_lock(fd, F_WRLCK, true);
    }
    ::close(fd);
    return elsewhere;
}

struct Journal {
    std::mutex mutex;
    std::string path;
    std::string journal;
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    int jfd = -1;
    uint64_t original = 0;
    uint64_t current = 0;
    std::vector<Change> changes;
    int depth = 0;
    bool failed = false;
    // Held until the journal is gone.
    std::unique_ptr<WriteLock> lock;

    int record(uint64_t offset, uint64_t size, bool sync = true);
    int sync();
    int undo();
    int finish();
};

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<Journal>>& registry() {
    static std::vector<std::shared_ptr<Journal>> v;
    return v;
}

std::shared_ptr<Journal> find_active(dev_t device, ino_t inode) {
    for (auto& j : registry())
        if (j->device == device && j->inode == inode) return j;
    return nullptr;
}

void forget(const Journal* journal) {
    auto& v = registry();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == journal) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void say(const std::string& line, orvex_logger* logger, int level) {
    if (logger) logger->write(line.c_str(), level, 1);
    std::lock_guard<std::mutex> lock(notes_mutex());
    notes().push_back(line);
}

// Parses a journal. False when even its header is incomplete: nothing was
// written to the file before the header reached the disk.
bool parse(const std::vector<unsigned char>& bytes, uint64_t& original, std::vector<Change>& changes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0) return false;
    uint32_t crc = 0;
    std::memcpy(&original, bytes.data() + 8, 8);
    std::memcpy(&crc, bytes.data() + 16, 4);
    if (checksum(0, bytes.data(), 16) != crc) return false;
    // A torn last record was never followed by its write.
    for (size_t at = kHeaderSize; at + kRecordHead <= bytes.size();) {
        const unsigned char* p = bytes.data() + at;
        if (std::memcmp(p, kRecord, 4) != 0) break;
        uint64_t offset = 0, size = 0;
        std::memcpy(&offset, p + 4, 8);
        std::memcpy(&size, p + 12, 8);
        std::memcpy(&crc, p + 20, 4);
        if (size > bytes.size() - at - kRecordHead) break;
        if (checksum(checksum(0, p + 4, 16), p + kRecordHead, static_cast<size_t>(size)) != crc) break;
        changes.push_back({offset, std::vector<unsigned char>(p + kRecordHead, p + kRecordHead + size)});
        at += kRecordHead + static_cast<size_t>(size);
    }
    return true;
}

bool put_back(int fd, const std::vector<Change>& changes, uint64_t original) {
    bool ok = true;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        if (!it->old.empty() && !write_all(fd, it->old.data(), it->old.size(), static_cast<int64_t>(it->offset)))
            ok = false;
    if (ok && ::ftruncate(fd, static_cast<off_t>(original)) != 0) ok = false;
    return ok && ::fsync(fd) == 0;
}

bool read_file(int fd, std::vector<unsigned char>& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
    out.resize(static_cast<size_t>(st.st_size));
    return out.empty() || read_all(fd, out.data(), out.size(), 0);
}

// Called with the registry locked.
int replay(const std::string& path, orvex_logger* logger) {
    const std::string journal = journal_path(path);
    const int jfd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0) return errno == ENOENT ? 0 : -1;
    std::vector<unsigned char> bytes;
    const bool read = read_file(jfd, bytes);
    ::close(jfd);
    if (!read) return -1;
    uint64_t original = 0;
    std::vector<Change> changes;
    if (!parse(bytes, original, changes)) {
        ::unlink(journal.c_str());
        sync_directory(journal);
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !put_back(fd, changes, original)) {
        if (fd >= 0) ::close(fd);
        say("Cannot undo an interrupted write: " + path + " (its journal " + journal + " is kept)", logger,
            orvex_log_error);
        return -1;
    }
    ::close(fd);
    ::unlink(journal.c_str());
    sync_directory(journal);
    say("Restored " + path + ": an interrupted write was undone", logger, orvex_log_warning);
    return 1;
}

}  // namespace

int Journal::sync() {
    return jfd >= 0 && ::fdatasync(jfd) != 0 ? int(orvex_error_code::write_failed) : int(orvex_error_code::ok);
}

int Journal::record(uint64_t offset, uint64_t size, bool sync) {
    Change change{offset, {}};
    if (offset < current) {
        const uint64_t n = std::min(size, current - offset);
        try {
            change.old.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return orvex_error_code::out_of_memory;
        }
        if (!read_all(fd, change.old.data(), change.old.size(), offset)) return orvex_error_code::write_failed;
    }
    bool created = false;
    std::vector<unsigned char> head;
    if (jfd < 0) {
        jfd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (jfd < 0) return orvex_error_code::write_failed;
        created = true;
        head.resize(kHeaderSize);
        std::memcpy(head.data(), kMagic, 8);
        std::memcpy(head.data() + 8, &original, 8);
        const uint32_t crc = checksum(0, head.data(), 16);
        std::memcpy(head.data() + 16, &crc, 4);
    }
    unsigned char rec[kRecordHead];
    const uint64_t n = change.old.size();
    std::memcpy(rec, kRecord, 4);
    std::memcpy(rec + 4, &offset, 8);
    std::memcpy(rec + 12, &n, 8);
    const uint32_t crc = checksum(checksum(0, rec + 4, 16), change.old.data(), change.old.size());
    std::memcpy(rec + 20, &crc, 4);
    head.insert(head.end(), rec, rec + kRecordHead);
    if (!write_all(jfd, head.data(), head.size()) ||
        (!change.old.empty() && !write_all(jfd, change.old.data(), change.old.size())) ||
        (sync && ::fdatasync(jfd) != 0) ||
        (created && !sync_directory(journal)))
        return orvex_error_code::write_failed;
    changes.push_back(std::move(change));
    return orvex_error_code::ok;
}

int Journal::undo() {
    failed = true;
    if (jfd < 0) return orvex_error_code::ok;  // nothing was written
    if (!put_back(fd, changes, original)) return orvex_error_code::write_failed;  // the journal stays for replay
    ::close(jfd);
    jfd = -1;
    ::unlink(journal.c_str());
    sync_directory(journal);
    changes.clear();
    current = original;
    return orvex_error_code::ok;
}

int Journal::finish() {
    int result = failed ? orvex_error_code::write_failed : orvex_error_code::ok;
    if (!failed && jfd >= 0) {
        if (::fsync(fd) != 0) {
            undo();
            result = orvex_error_code::write_failed;
        } else {
            ::close(jfd);
            jfd = -1;
            ::unlink(journal.c_str());
            sync_directory(journal);
        }
    }
    if (jfd >= 0) ::close(jfd);  // a journal that could not be undone stays for replay
    jfd = -1;
    if (fd >= 0) ::close(fd);
    fd = -1;
    lock.reset();
    return result;
}

std::string journal_path(const std::string& path) { return path + ".clipmend-undo"; }

FileTransaction::FileTransaction(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        status_ = orvex_error_code::open_failed;
        return;
    }
    std::lock_guard<std::mutex> lock(registry_mutex());
    journal_ = find_active(st.st_dev, st.st_ino);
    if (journal_) {
        std::lock_guard<std::mutex> jl(journal_->mutex);
        ++journal_->depth;
        open_ = true;
        return;
    }
    auto j = std::make_shared<Journal>();
    j->path = path;
    j->journal = journal_path(path);
    j->fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (j->fd < 0 || ::fstat(j->fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        if (j->fd >= 0) ::close(j->fd);
        j->fd = -1;
        status_ = orvex_error_code::open_failed;
        return;
    }
    // The lock comes before anything of the file is read, the journal too.
    j->lock.reset(new (std::nothrow) WriteLock());
    if (!j->lock || j->lock->take(::fcntl(j->fd, F_DUPFD_CLOEXEC, 0)) != orvex_error_code::ok) {
        status_ = j->lock ? j->lock->status() : int(orvex_error_code::out_of_memory);
        ::close(j->fd);
        j->fd = -1;
        return;
    }
    if (replay(path, nullptr) < 0) {
        status_ = orvex_error_code::open_failed;
        ::close(j->fd);
        j->fd = -1;
        return;
    }
    j->device = now.st_dev;
    j->inode = now.st_ino;
    j->original = j->current = static_cast<uint64_t>(now.st_size);
    j->depth = 1;
    registry().push_back(j);
    journal_ = j;
    open_ = true;
}

FileTransaction::~FileTransaction() {
    if (open_) (void)rollback();
}

uint64_t FileTransaction::length() const {
    if (!journal_) return 0;
    std::lock_guard<std::mutex> lock(journal_->mutex);
    return journal_->current;
}

int FileTransaction::write(uint64_t offset, const void* data, size_t size) {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    if (size == 0) return orvex_error_code::ok;
    if (!data || offset > static_cast<uint64_t>(INT64_MAX) - size) return orvex_error_code::bad_argument;
    Journal& j = *journal_;
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.failed) return orvex_error_code::write_failed;
    int result = j.record(offset, size);
    if (result == orvex_error_code::ok && !write_all(j.fd, data, size, static_cast<int64_t>(offset)))
        result = orvex_error_code::write_failed;
    if (result != orvex_error_code::ok) {
        j.undo();
        return result;
    }
    j.current = std::max(j.current, offset + size);
    return orvex_error_code::ok;
}

int FileTransaction::write(const std::vector<Piece>& pieces) {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    for (const Piece& p : pieces)
        if (p.offset > static_cast<uint64_t>(INT64_MAX) - p.bytes.size()) return orvex_error_code::bad_argument;
    Journal& j = *journal_;
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.failed) return orvex_error_code::write_failed;
    // Every piece records the bytes as they stand before the batch, so the
    // order of replay within it does not matter.
    int result = orvex_error_code::ok;
    for (const Piece& p : pieces) {
        if (p.bytes.empty()) continue;
        result = j.record(p.offset, p.bytes.size(), false);
        if (result != orvex_error_code::ok) break;
    }
    if (result == orvex_error_code::ok) result = j.sync();
    for (size_t i = 0; result == orvex_error_code::ok && i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.bytes.empty()) continue;
        if (!write_all(j.fd, p.bytes.data(), p.bytes.size(), static_cast<int64_t>(p.offset)))
            result = orvex_error_code::write_failed;
        else
            j.current = std::max(j.current, p.offset + p.bytes.size());
    }
    if (result != orvex_error_code::ok) {
        j.undo();
        return result;
    }
    return orvex_error_code::ok;
}

int FileTransaction::truncate(uint64_t length) {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    Journal& j = *journal_;
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.failed) return orvex_error_code::write_failed;
    if (length == j.current) return orvex_error_code::ok;
    int result = j.record(std::min(length, j.current), length < j.current ? j.current - length : 0);
    if (result == orvex_error_code::ok && ::ftruncate(j.fd, static_cast<off_t>(length)) != 0)
        result = orvex_error_code::write_failed;
    if (result != orvex_error_code::ok) {
        j.undo();
        return result;
    }
    j.current = length;
    return orvex_error_code::ok;
}

int FileTransaction::read(uint64_t offset, void* data, size_t size) const {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    std::lock_guard<std::mutex> lock(journal_->mutex);
    if (offset > journal_->current || size > journal_->current - offset) return orvex_error_code::bad_argument;
    return read_all(journal_->fd, data, size, offset) ? orvex_error_code::ok : orvex_error_code::write_failed;
}

int FileTransaction::commit() {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    open_ = false;
    std::lock_guard<std::mutex> lock(registry_mutex());
    std::lock_guard<std::mutex> jl(journal_->mutex);
    int result = journal_->failed ? orvex_error_code::write_failed : orvex_error_code::ok;
    if (--journal_->depth == 0) {
        result = journal_->finish();
        forget(journal_.get());
    }
    return result;
}

int FileTransaction::rollback() {
    if (!open_) return status_ ? status_ : int(orvex_error_code::bad_argument);
    open_ = false;
    std::lock_guard<std::mutex> lock(registry_mutex());
    std::lock_guard<std::mutex> jl(journal_->mutex);
    int result = journal_->failed ? orvex_error_code::ok : journal_->undo();
    if (--journal_->depth == 0) {
        journal_->finish();
        forget(journal_.get());
    }
    return result;
}

int recover(const std::string& path, orvex_logger* logger) {
    struct stat st {};
    std::lock_guard<std::mutex> lock(registry_mutex());
    // A journal of a write this process is making now is not a leftover.
    if (::stat(path.c_str(), &st) == 0 && find_active(st.st_dev, st.st_ino)) return 0;
    // A journal another process is writing now is live, not a leftover.
    WriteLock writer(path);
    if (writer.status() == orvex_error_code::in_use) return 0;
    return replay(path, logger);
}

std::vector<std::string> take_recovery_notes() {
    std::lock_guard<std::mutex> lock(notes_mutex());
    std::vector<std::string> out;
    out.swap(notes());
    return out;
}

}  // namespace orvex_io
