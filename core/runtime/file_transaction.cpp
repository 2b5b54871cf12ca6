#include "runtime/file_transaction.h"

#include "runtime/interrupt.h"
#include "runtime/orvex.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex_io {

namespace {

// Journal layout (host byte order; a journal never leaves its machine):
// header  "CMUNDO02", the file's device u64, inode u64, length u64 and
//         change time (seconds i64, nanoseconds i64) when the journal was
//         made, crc32 of all of them
// record  "CMR2", offset u64, size u64, the file's length after the change
//         u64, crc32 of those three, crc32 of the bytes, then the bytes
//         that stood there before the write.
// A journal appears under its name only once its header and first record
// are on disk (it is written under a temporary name and linked), so only
// the tail of later appends can be torn. The previous version's journals
// ("CMUNDO01", named FILE.clipmend-undo) are still read.
constexpr char kMagic[8] = {'C', 'M', 'U', 'N', 'D', 'O', '0', '2'};
constexpr char kRecord[4] = {'C', 'M', 'R', '2'};
constexpr size_t kHeaderSize = 52;
constexpr size_t kRecordHead = 36;
constexpr char kOldMagic[8] = {'C', 'M', 'U', 'N', 'D', 'O', '0', '1'};
constexpr char kOldRecord[4] = {'C', 'M', 'R', '1'};
constexpr size_t kOldHeaderSize = 20;
constexpr size_t kOldRecordHead = 24;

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
    uint64_t end = 0;  // the file's length after the change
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
    struct timespec changed {};  // the file's change time before the first write
    mode_t mode = 0600;
    std::vector<Change> changes;
    int depth = 0;
    bool failed = false;
    // Held until the journal is gone.
    std::unique_ptr<WriteLock> lock;

    int record(uint64_t offset, uint64_t size, uint64_t end, bool sync = true);
    int create(const std::vector<unsigned char>& first);
    int sync();
    int undo();
    int stop_if_interrupted();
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

uint64_t get64(const unsigned char* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t get32(const unsigned char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

struct Parsed {
    bool old_format = false;
    uint64_t device = 0, inode = 0, original = 0;
    int64_t changed_sec = 0, changed_nsec = 0;
    std::vector<Change> changes;
    std::string damage;  // empty when every record up to a torn tail is whole
};

// Only the tail of the last append may be torn (the process died while
// appending; its write never happened): it is ignored. Anything else that
// does not check out is damage, and such a journal is never applied.
Parsed parse(const std::vector<unsigned char>& bytes) {
    Parsed r;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kOldMagic, 8) == 0) {
        // The previous version's journal: its header was written with its
        // first record, unlinked; a torn tail is ignored as it was then.
        r.old_format = true;
        if (bytes.size() < kOldHeaderSize || checksum(0, bytes.data(), 16) != get32(bytes.data() + 16)) {
            r.damage = "its header is damaged";
            return r;
        }
        r.original = get64(bytes.data() + 8);
        for (size_t at = kOldHeaderSize; at + kOldRecordHead <= bytes.size();) {
            const unsigned char* p = bytes.data() + at;
            if (std::memcmp(p, kOldRecord, 4) != 0) break;
            const uint64_t offset = get64(p + 4), size = get64(p + 12);
            if (size > bytes.size() - at - kOldRecordHead) break;
            if (checksum(checksum(0, p + 4, 16), p + kOldRecordHead, static_cast<size_t>(size)) != get32(p + 20)) break;
            r.changes.push_back({offset, std::vector<unsigned char>(p + kOldRecordHead, p + kOldRecordHead + size), 0});
            at += kOldRecordHead + static_cast<size_t>(size);
        }
        return r;
    }
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
        checksum(0, bytes.data(), kHeaderSize - 4) != get32(bytes.data() + kHeaderSize - 4)) {
        r.damage = bytes.empty() ? "it is empty" : "its header is damaged";
        return r;
    }
    r.device = get64(bytes.data() + 8);
    r.inode = get64(bytes.data() + 16);
    r.original = get64(bytes.data() + 24);
    std::memcpy(&r.changed_sec, bytes.data() + 32, 8);
    std::memcpy(&r.changed_nsec, bytes.data() + 40, 8);
    size_t at = kHeaderSize;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        const unsigned char* p = bytes.data() + at;
        if (left < kRecordHead) break;  // a torn head
        if (std::memcmp(p, kRecord, 4) != 0 || checksum(0, p + 4, 24) != get32(p + 28)) {
            r.damage = "a record at byte " + std::to_string(at) + " is damaged";
            return r;
        }
        const uint64_t offset = get64(p + 4), size = get64(p + 12), end = get64(p + 20);
        if (size > left - kRecordHead) break;  // torn bytes
        if (checksum(0, p + kRecordHead, static_cast<size_t>(size)) != get32(p + 32)) {
            r.damage = "a record at byte " + std::to_string(at) + " is damaged";
            return r;
        }
        if (offset > static_cast<uint64_t>(INT64_MAX) - size || end > static_cast<uint64_t>(INT64_MAX)) {
            r.damage = "a record at byte " + std::to_string(at) + " is out of range";
            return r;
        }
        r.changes.push_back({offset, std::vector<unsigned char>(p + kRecordHead, p + kRecordHead + size), end});
        at += kRecordHead + static_cast<size_t>(size);
    }
    if (r.changes.empty()) r.damage = "it holds no whole record";
    return r;
}

// Whether a parsed journal was made for this file as it stands: the same
// file (device and inode), not changed before the journal was made, and
// at one of the lengths the journalled changes left it at.
bool belongs(const Parsed& j, const struct stat& st) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (j.old_format) {
        // Nothing but the length to go by: only a journal of changes that
        // kept the length, within it, is applied.
        if (size != j.original) return false;
        for (const Change& c : j.changes)
            if (c.offset > size || c.old.size() > size - c.offset) return false;
        return true;
    }
    if (j.device != static_cast<uint64_t>(st.st_dev) || j.inode != static_cast<uint64_t>(st.st_ino)) return false;
    if (st.st_ctim.tv_sec < j.changed_sec ||
        (st.st_ctim.tv_sec == j.changed_sec && st.st_ctim.tv_nsec < j.changed_nsec))
        return false;
    if (size == j.original) return true;
    for (const Change& c : j.changes)
        if (c.end == size) return true;
    return false;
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

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

const char* kKept = "; the file is not written while it is there";

// What stands at the file's journal names: 0 nothing, 1 a journal to
// apply (*journal, *parsed filled), -1 one that is never applied (*line
// says why). Never blocks: nothing but a regular file is opened.
int examine(const std::string& path, std::string* journal, Parsed* parsed, std::string* line) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return 0;
    for (const std::string& name : {journal_path(path), path + ".clipmend-undo"}) {
        struct stat at {};
        if (::lstat(name.c_str(), &at) != 0) continue;
        *journal = name;
        if (!S_ISREG(at.st_mode)) {
            *line = path + ": " + name + " stands where its undo journal goes and is " + kind_of(at.st_mode) + kKept;
            return -1;
        }
        const int jfd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        std::vector<unsigned char> bytes;
        const bool read = jfd >= 0 && read_file(jfd, bytes);
        if (jfd >= 0) ::close(jfd);
        if (!read) {
            *line = path + ": its undo journal " + name + " cannot be read" + kKept;
            return -1;
        }
        *parsed = parse(bytes);
        if (!parsed->damage.empty()) {
            *line = path + ": its undo journal " + name + " is damaged (" + parsed->damage + ")" + kKept;
            return -1;
        }
        if (!belongs(*parsed, file)) {
            *line = path + ": the undo journal " + name + " does not belong to the file as it is" + kKept;
            return -1;
        }
        return 1;
    }
    return 0;
}

// Called with the registry locked and the file's write lock held.
int replay(const std::string& path, orvex_logger* logger) {
    // A journal whose writer died before linking it: the file was never
    // written after it.
    const std::string temp = journal_path(path) + ".new";
    struct stat left {};
    if (::lstat(temp.c_str(), &left) == 0 && S_ISREG(left.st_mode)) ::unlink(temp.c_str());
    std::string journal, line;
    Parsed parsed;
    const int found = examine(path, &journal, &parsed, &line);
    if (found == 0) return 0;
    if (found < 0) {
        say(line, logger, orvex_log_error);
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !put_back(fd, parsed.changes, parsed.original)) {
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

// Writes the header and first record under a temporary name, flushes them
// and only then links the journal into place: a journal under its name is
// never empty or headless, and nothing else standing there is opened.
int Journal::create(const std::vector<unsigned char>& first) {
    const std::string temp = journal + ".new";
    for (int attempt = 0; jfd < 0; ++attempt) {
        jfd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode & 0666);
        if (jfd >= 0) break;
        struct stat at {};
        // Left by a writer that died before linking it (the file was not
        // written after it); this process holds the file's lock.
        if (errno != EEXIST || attempt > 0 || ::lstat(temp.c_str(), &at) != 0 || !S_ISREG(at.st_mode) ||
            ::unlink(temp.c_str()) != 0)
            return orvex_error_code::write_failed;
    }
    // The journal holds the file's old bytes: nobody may read it who may
    // not read the file.
    bool ok = ::fchmod(jfd, mode & 0666) == 0 && write_all(jfd, first.data(), first.size()) && ::fdatasync(jfd) == 0;
    if (ok && ::link(temp.c_str(), journal.c_str()) != 0)
        ok = (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) &&
             ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, journal.c_str(), RENAME_NOREPLACE) == 0;
    ::unlink(temp.c_str());
    if (!ok || !sync_directory(journal)) {
        ::close(jfd);
        jfd = -1;
        return orvex_error_code::write_failed;
    }
    return orvex_error_code::ok;
}

int Journal::record(uint64_t offset, uint64_t size, uint64_t end, bool sync) {
    Change change{offset, {}, end};
    if (offset < current) {
        const uint64_t n = std::min(size, current - offset);
        try {
            change.old.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return orvex_error_code::out_of_memory;
        }
        if (!read_all(fd, change.old.data(), change.old.size(), offset)) return orvex_error_code::write_failed;
    }
    // Header (first time) and record go in one write call.
    std::vector<unsigned char> bytes;
    try {
        bytes.reserve((jfd < 0 ? kHeaderSize : 0) + kRecordHead + change.old.size());
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    if (jfd < 0) {
        const uint64_t dev = static_cast<uint64_t>(device), ino = static_cast<uint64_t>(inode);
        const int64_t sec = changed.tv_sec, nsec = changed.tv_nsec;
        put(kMagic, 8);
        put(&dev, 8);
        put(&ino, 8);
        put(&original, 8);
        put(&sec, 8);
        put(&nsec, 8);
        const uint32_t crc = checksum(0, bytes.data(), bytes.size());
        put(&crc, 4);
    }
    const size_t at = bytes.size();
    const uint64_t n = change.old.size();
    put(kRecord, 4);
    put(&offset, 8);
    put(&n, 8);
    put(&end, 8);
    const uint32_t head_crc = checksum(0, bytes.data() + at + 4, 24);
    put(&head_crc, 4);
    const uint32_t crc = checksum(0, change.old.data(), change.old.size());
    put(&crc, 4);
    put(change.old.data(), change.old.size());
    if (jfd < 0) {
        if (int r = create(bytes)) return r;
    } else if (!write_all(jfd, bytes.data(), bytes.size()) || (sync && ::fdatasync(jfd) != 0)) {
        return orvex_error_code::write_failed;
    }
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

// Ctrl-C or SIGTERM: nothing more is written, and what was is put back.
int Journal::stop_if_interrupted() {
    if (failed || !orvex_interrupt::received()) return orvex_error_code::ok;
    // A change that cannot be put back now waits in its journal for the
    // next open: the file is not as it was, and the job must not say so.
    if (undo() != orvex_error_code::ok) orvex_interrupt::note_change();
    return orvex_error_code::write_failed;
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
            orvex_interrupt::note_change();
        }
    }
    if (jfd >= 0) ::close(jfd);  // a journal that could not be undone stays for replay
    jfd = -1;
    if (fd >= 0) ::close(fd);
    fd = -1;
    lock.reset();
    return result;
}

std::string journal_path(const std::string& path) {
    struct stat st {};
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real || ::stat(real, &st) != 0) {
        std::free(real);
        return path + ".clipmend-undo";
    }
    const std::string folder = directory_of(real);
    std::free(real);
    char name[64];
    std::snprintf(name, sizeof name, "clipmend-undo-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return (folder == "/" ? "" : folder) + "/" + name;
}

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
        status_ = orvex_error_code::journal_kept;
        ::close(j->fd);
        j->fd = -1;
        return;
    }
    j->device = now.st_dev;
    j->inode = now.st_ino;
    j->changed = now.st_ctim;
    j->mode = now.st_mode & 0666;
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
    if (int r = j.stop_if_interrupted()) return r;
    int result = j.record(offset, size, std::max(j.current, offset + size));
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
    if (int r = j.stop_if_interrupted()) return r;
    // Every piece records the bytes as they stand before the batch, so the
    // order of replay within it does not matter.
    int result = orvex_error_code::ok;
    uint64_t end = j.current;
    for (const Piece& p : pieces) {
        if (p.bytes.empty()) continue;
        end = std::max(end, p.offset + p.bytes.size());
        result = j.record(p.offset, p.bytes.size(), end, false);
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
    if (int r = j.stop_if_interrupted()) return r;
    if (length == j.current) return orvex_error_code::ok;
    int result = j.record(std::min(length, j.current), length < j.current ? j.current - length : 0, length);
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
        // A signal before the commit point: the change is undone instead.
        (void)journal_->stop_if_interrupted();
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
    // A file opened several times is spoken of once.
    for (const std::string& line : notes())
        if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    notes().clear();
    return out;
}

std::vector<std::string> take_restored_notes() {
    std::lock_guard<std::mutex> lock(notes_mutex());
    std::vector<std::string> out, kept;
    for (const std::string& line : notes()) {
        std::vector<std::string>& to = line.rfind("Restored ", 0) == 0 ? out : kept;
        if (std::find(to.begin(), to.end(), line) == to.end()) to.push_back(line);
    }
    notes() = std::move(kept);
    return out;
}

std::string journal_problem(const std::string& path) {
    std::string journal, line;
    Parsed parsed;
    return examine(path, &journal, &parsed, &line) < 0 ? line : std::string();
}

}  // namespace orvex_io
