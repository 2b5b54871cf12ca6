#include "runtime/file_transaction.h"

#include "runtime/interrupt.h"
#include "runtime/orvex.h"
#include "runtime/system_reason.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace orvex_io {

namespace {

// Journal layout (host byte order; a journal never leaves its machine):
// header  "CMUNDO03", the file's device u64, inode u64, length u64, change
//         time (s i64, ns i64) and birth time (s i64, ns i64) when the
//         journal was made, the token u64 that the file's mark shares,
//         flags u32 (1: the birth time is known), crc32 of all of them;
//         then the count of records synced u64, the count before the last
//         sync u64, crc32 of both, 4 zero bytes. The counts are rewritten
//         in place before each sync, so they reach the disk with the
//         records they count.
// record  "CMR3", offset u64, saved u64, span u64, the file's length after
//         the change u64, the count of records before its sync u64, crc32
//         of those, crc32 of the rest; then the `saved` bytes that stood at
//         offset before the change; then, for each 512-byte block of the
//         file that [offset, offset + span) touches, crc32 of the block
//         before and after the change (bytes past the file's end count as
//         zeros). A replay first checks that every such block holds one of
//         the states the job left it in: a file changed since, or another
//         file at the same place, is never written over.
// The journal is made under its own name with O_EXCL (no link: exFAT and
// FAT have none); a kill before its first sync leaves it empty or with
// no record counted, and the file was not written after it.
constexpr char kMagic[8] = {'C', 'M', 'U', 'N', 'D', 'O', '0', '3'};
constexpr char kRecord[4] = {'C', 'M', 'R', '3'};
constexpr size_t kFixedCrcAt = 76;
constexpr size_t kCountAt = 80;
constexpr size_t kHeaderSize = 104;
constexpr size_t kRecordHead = 52;
constexpr uint64_t kBlock = 512;
// Journals of earlier versions: without the content's checksums they are
// never applied.
constexpr char kEarlierMagic[2][8] = {{'C', 'M', 'U', 'N', 'D', 'O', '0', '1'},
                                      {'C', 'M', 'U', 'N', 'D', 'O', '0', '2'}};
constexpr const char* kMark = "user.clipmend.undo";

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
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        if (at >= 0) at += n;
    }
    return true;
}

// Reads what there is up to size; the count read, or -1.
ssize_t read_some(int fd, void* data, size_t size, uint64_t at) {
    auto* p = static_cast<unsigned char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool read_all(int fd, void* data, size_t size, uint64_t at) {
    const ssize_t n = read_some(fd, data, size, at);
    if (n >= 0 && static_cast<size_t>(n) != size) errno = EIO;
    return n >= 0 && static_cast<size_t>(n) == size;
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
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

size_t block_count(uint64_t offset, uint64_t span) {
    return span == 0 ? 0 : static_cast<size_t>((offset + span + kBlock - 1) / kBlock - offset / kBlock);
}

struct Change {
    uint64_t offset = 0;
    std::vector<unsigned char> old;  // the bytes before the change, within the file's length then
    uint64_t end = 0;                // the file's length after the change
    uint64_t span = 0;               // the bytes the change touched
    std::vector<uint32_t> before, after;  // each touched block's checksum
};

struct Birth {
    bool known = false;
    int64_t sec = 0, nsec = 0;
};

Birth birth_of(int fd) {
    Birth b;
    struct statx x {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &x) == 0 && (x.stx_mask & STATX_BTIME)) {
        b.known = true;
        b.sec = x.stx_btime.tv_sec;
        b.nsec = x.stx_btime.tv_nsec;
    }
    return b;
}

uint64_t new_token() {
    uint64_t token = 0;
    if (::getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token) || token == 0) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        token = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
                (static_cast<uint64_t>(::getpid()) << 40) ^ 0x9e3779b97f4a7c15ull;
    }
    return token;
}

std::string hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::mutex& notes_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& notes() {
    static std::vector<std::string> v;
    return v;
}

// The cause of the last failed write of each file, for the line after
// "writing failed".
struct Failure {
    dev_t device;
    ino_t inode;
    std::string path;
    std::string line;
};

std::mutex& failures_mutex() {
    static std::mutex m;
    return m;
}

std::vector<Failure>& failures() {
    static std::vector<Failure> v;
    return v;
}

void remember_failure(dev_t device, ino_t inode, const std::string& path, const std::string& line) {
    std::lock_guard<std::mutex> guard(failures_mutex());
    auto& v = failures();
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Failure& f) { return f.device == device && f.inode == inode; }),
            v.end());
    if (!line.empty()) v.push_back({device, inode, path, line});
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

// A later piece of one sync, not yet in the file, seen by the pieces after it.
struct Pending {
    uint64_t offset;
    const unsigned char* data;
    size_t size;
};

struct Journal {
    std::mutex mutex;
    std::string path;
    std::string journal;
    dev_t device = 0;
    ino_t inode = 0;
    gid_t group = 0;
    int fd = -1;
    int jfd = -1;
    uint64_t original = 0;
    uint64_t current = 0;
    struct timespec changed {};  // the file's change time before the first write
    Birth birth;
    uint64_t token = 0;
    uint64_t synced = 0;    // records counted in the header
    bool marked = false;    // the file carries its mark
    mode_t mode = 0600;
    std::vector<Change> changes;
    int depth = 0;
    bool failed = false;
    std::string cause;  // why the last write failed, "PATH: ..."
    // Held until the journal is gone.
    std::unique_ptr<WriteLock> lock;

    int prepare(uint64_t offset, const unsigned char* data, uint64_t size, uint64_t length_before,
                uint64_t length_after, const std::vector<Pending>& earlier, Change* out);
    int append(std::vector<Change>& fresh);
    int create();
    int mark();
    int undo();
    int stop_if_interrupted();
    int finish();
    int fail(const char* call, int error, bool making_journal = false);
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
    bool empty = false;    // made, never written: harmless
    bool earlier = false;  // an earlier version's journal
    uint64_t device = 0, inode = 0, original = 0, token = 0;
    int64_t changed_sec = 0, changed_nsec = 0;
    Birth birth;
    std::vector<Change> changes;
    std::string damage;  // empty when every record up to a torn last append is whole
};

// Only the last sync's records may be missing or torn (the process or the
// machine died before that sync ended, so the file was not written after
// them); anything else that does not check out is damage, and such a
// journal is never applied.
Parsed parse(const std::vector<unsigned char>& bytes) {
    Parsed r;
    if (bytes.empty()) {
        r.empty = true;
        return r;
    }
    for (const auto& magic : kEarlierMagic)
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), magic, 8) == 0) {
            r.earlier = true;
            return r;
        }
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
        checksum(0, bytes.data(), kFixedCrcAt) != get32(bytes.data() + kFixedCrcAt)) {
        r.damage = "its header is damaged";
        return r;
    }
    if (checksum(0, bytes.data() + kCountAt, 16) != get32(bytes.data() + kCountAt + 16)) {
        r.damage = "its record count is damaged";
        return r;
    }
    r.device = get64(bytes.data() + 8);
    r.inode = get64(bytes.data() + 16);
    r.original = get64(bytes.data() + 24);
    std::memcpy(&r.changed_sec, bytes.data() + 32, 8);
    std::memcpy(&r.changed_nsec, bytes.data() + 40, 8);
    std::memcpy(&r.birth.sec, bytes.data() + 48, 8);
    std::memcpy(&r.birth.nsec, bytes.data() + 56, 8);
    r.token = get64(bytes.data() + 64);
    r.birth.known = (get32(bytes.data() + 72) & 1u) != 0;
    const uint64_t count = get64(bytes.data() + kCountAt), previous = get64(bytes.data() + kCountAt + 8);
    if (previous > count) {
        r.damage = "its record count is damaged";
        return r;
    }
    size_t at = kHeaderSize;
    std::vector<uint64_t> groups;
    while (at < bytes.size()) {
        // Past a torn or damaged record nothing counts; whether that is
        // a torn last append or damage the counts tell below.
        const size_t left = bytes.size() - at;
        const unsigned char* p = bytes.data() + at;
        if (left < kRecordHead || std::memcmp(p, kRecord, 4) != 0 || checksum(0, p + 4, 40) != get32(p + 44)) break;
        const uint64_t offset = get64(p + 4), saved = get64(p + 12), span = get64(p + 20), end = get64(p + 28),
                       group = get64(p + 36);
        if (saved > span || offset > static_cast<uint64_t>(INT64_MAX) - span || end > static_cast<uint64_t>(INT64_MAX)) {
            r.damage = "a record at byte " + std::to_string(at) + " is out of range";
            return r;
        }
        const uint64_t blocks = block_count(offset, span);
        if (saved > left - kRecordHead || blocks > (left - kRecordHead - saved) / 8) break;
        const size_t payload = static_cast<size_t>(saved + blocks * 8);
        if (checksum(0, p + kRecordHead, payload) != get32(p + 48)) break;
        Change c;
        c.offset = offset;
        c.span = span;
        c.end = end;
        c.old.assign(p + kRecordHead, p + kRecordHead + saved);
        const unsigned char* crcs = p + kRecordHead + saved;
        c.before.resize(static_cast<size_t>(blocks));
        c.after.resize(static_cast<size_t>(blocks));
        for (size_t i = 0; i < blocks; ++i) {
            c.before[i] = get32(crcs + 8 * i);
            c.after[i] = get32(crcs + 8 * i + 4);
        }
        r.changes.push_back(std::move(c));
        groups.push_back(group);
        at += kRecordHead + payload;
    }
    const uint64_t whole = r.changes.size();
    if (whole < previous) {
        r.damage = "it holds " + std::to_string(whole) + " of its " + std::to_string(count) + " records";
        return r;
    }
    // Records past the count belong to one sync that did not end.
    for (uint64_t i = 0; i < whole; ++i)
        if (groups[i] > i || (i > 0 && groups[i] < groups[i - 1]) || (i >= count && groups[i] != count)) {
            r.damage = "its record count is damaged";
            return r;
        }
    if (whole == 0) r.empty = true;
    return r;
}

// Whether a parsed journal was made for this file as it stands: the same
// file (device, inode and birth time where the file system keeps one),
// not changed before the journal was made, and at a length the journalled
// changes can have left it at. A kill stops a write between two pages
// (and a power cut keeps part of one): a lengthening write may have left
// any length from the one before it to the one after it.
bool belongs(const Parsed& j, const struct stat& st, const Birth& birth) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (j.device != static_cast<uint64_t>(st.st_dev) || j.inode != static_cast<uint64_t>(st.st_ino)) return false;
    if (j.birth.known && birth.known && (j.birth.sec != birth.sec || j.birth.nsec != birth.nsec)) return false;
    if (st.st_ctim.tv_sec < j.changed_sec ||
        (st.st_ctim.tv_sec == j.changed_sec && st.st_ctim.tv_nsec < j.changed_nsec))
        return false;
    if (size == j.original) return true;
    uint64_t before = j.original;
    for (const Change& c : j.changes) {
        if (size == c.end || (size > before && size < c.end)) return true;
        before = c.end;
    }
    return false;
}

// Whether every block the journal touched holds one of the states the job
// left it in: as before the first change of it, or as after any change of
// it (a power cut keeps any mix of these, block by block).
bool content_matches(int fd, const std::vector<Change>& changes, uint64_t size) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> allowed;
    for (const Change& c : changes)
        for (size_t i = 0; i < c.before.size(); ++i) {
            std::vector<uint32_t>& states = allowed[c.offset / kBlock + i];
            if (states.empty()) states.push_back(c.before[i]);
            states.push_back(c.after[i]);
        }
    std::vector<uint64_t> blocks;
    blocks.reserve(allowed.size());
    for (const auto& a : allowed) blocks.push_back(a.first);
    std::sort(blocks.begin(), blocks.end());
    std::vector<unsigned char> run;
    for (size_t i = 0; i < blocks.size();) {
        // A run of neighbouring blocks, read at once.
        size_t n = 1;
        while (i + n < blocks.size() && blocks[i + n] == blocks[i] + n && n < 2048) ++n;
        run.assign(static_cast<size_t>(n * kBlock), 0);
        const uint64_t at = blocks[i] * kBlock;
        if (at < size) {
            const uint64_t want = std::min<uint64_t>(run.size(), size - at);
            if (read_some(fd, run.data(), static_cast<size_t>(want), at) < 0) return false;
        }
        for (size_t k = 0; k < n; ++k) {
            const uint32_t crc = checksum(0, run.data() + k * kBlock, kBlock);
            const std::vector<uint32_t>& states = allowed[blocks[i + k]];
            if (std::find(states.begin(), states.end(), crc) == states.end()) return false;
        }
        i += n;
    }
    return true;
}

// Puts the old bytes back, newest first, cuts the file to its old length
// and takes its mark off, then flushes all of it at once.
bool put_back(int fd, const std::vector<Change>& changes, uint64_t original, bool unmark) {
    bool ok = true;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        if (!it->old.empty() && !write_all(fd, it->old.data(), it->old.size(), static_cast<int64_t>(it->offset)))
            ok = false;
    if (ok && ::ftruncate(fd, static_cast<off_t>(original)) != 0) ok = false;
    if (ok && unmark && ::fremovexattr(fd, kMark) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        ok = false;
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

std::string accept_as_is(const std::string& path) {
    return "; to accept the file as it is, run: setfattr -x " + std::string(kMark) + " " + path +
           " (or use a copy made with cp)";
}

// The file's mark: its journal's place and token. 0 none, 1 read, -1 unreadable.
int read_mark(const std::string& path, std::string* journal, uint64_t* token) {
    char value[4200];
    const ssize_t n = ::getxattr(path.c_str(), kMark, value, sizeof value - 1);
    if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
    value[n] = 0;
    char* end = nullptr;
    const unsigned long long t = std::strtoull(value, &end, 16);
    if (end != value + 16 || *end != ' ' || end[1] != '/') return -1;
    *token = t;
    *journal = end + 1;
    return 1;
}

struct Found {
    std::string journal;
    Parsed parsed;
    bool marked = false;
};

// What the file's journal holds: 0 nothing, 1 a journal to apply, 2 one
// made but never written (removed, nothing to put back), -1 one that is
// never applied or a mark without its journal (*line says why). Never
// blocks: nothing but a regular file is opened.
int examine(const std::string& path, Found* found, std::string* line) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return 0;
    std::string marked_journal;
    uint64_t token = 0;
    const int mark = read_mark(path, &marked_journal, &token);
    if (mark < 0) {
        *line = path + ": an interrupted write could not be undone: its undo mark cannot be read" + accept_as_is(path);
        return -1;
    }
    std::vector<std::string> names;
    if (mark > 0) {
        // The file was moved or is reached through another folder: the
        // mark names the journal; beside the file only one of its token.
        names = {marked_journal};
        if (journal_path(path) != marked_journal) names.push_back(journal_path(path));
    } else {
        names = {journal_path(path), path + ".clipmend-undo"};
    }
    for (const std::string& name : names) {
        struct stat at {};
        if (::lstat(name.c_str(), &at) != 0) continue;
        found->journal = name;
        found->marked = mark > 0;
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
        Parsed& parsed = found->parsed;
        parsed = parse(bytes);
        if (parsed.earlier || (mark == 0 && name != names[0])) {
            *line = path + ": its undo journal " + name +
                    " was made by an earlier version of this program and is never applied" + kKept;
            return -1;
        }
        if (!parsed.damage.empty()) {
            *line = path + ": its undo journal " + name + " is damaged (" + parsed.damage + ")" + kKept;
            return -1;
        }
        if (bytes.empty() && mark == 0) return 2;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat now {};
        const bool opened = fd >= 0 && ::fstat(fd, &now) == 0;
        const Birth birth = opened ? birth_of(fd) : Birth();
        const bool ours = opened && !bytes.empty() && (mark == 0 || parsed.token == token) && belongs(parsed, now, birth);
        const bool same = ours && content_matches(fd, parsed.changes, static_cast<uint64_t>(now.st_size));
        if (fd >= 0) ::close(fd);
        if (!ours) {
            *line = path + ": the undo journal " + name + " does not belong to the file as it is" + kKept;
            return -1;
        }
        if (!same) {
            *line = path + ": the file was changed after an interrupted write, so its undo journal " + name +
                    " is not applied" + kKept;
            return -1;
        }
        return parsed.empty ? 2 : 1;
    }
    if (mark > 0) {
        *line = path + ": an interrupted write could not be undone: its undo journal " + marked_journal + " is gone" +
                accept_as_is(path);
        return -1;
    }
    return 0;
}

// Removes a replayed journal, or empties it where its folder may not be
// written through this name (a hard link elsewhere): an empty journal puts
// nothing back, and the next open that may remove it does.
bool remove_journal(const std::string& name, int* error) {
    if (::unlink(name.c_str()) == 0 || errno == ENOENT) {
        sync_directory(name);
        return true;
    }
    *error = errno;
    const int jfd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool emptied = jfd >= 0 && ::ftruncate(jfd, 0) == 0 && ::fdatasync(jfd) == 0;
    if (jfd >= 0) ::close(jfd);
    return emptied;
}

// Called with the registry locked and the file's write lock held.
int replay(const std::string& path, orvex_logger* logger) {
    // A journal whose writer (an earlier version) died before linking it:
    // the file was never written after it.
    const std::string temp = journal_path(path) + ".new";
    struct stat left {};
    if (::lstat(temp.c_str(), &left) == 0 && S_ISREG(left.st_mode)) ::unlink(temp.c_str());
    std::string line;
    Found found;
    const int state = examine(path, &found, &line);
    if (state == 0) return 0;
    if (state < 0) {
        say(line, logger, orvex_log_error);
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const Parsed& parsed = found.parsed;
    if (fd < 0 || (state == 1 && !put_back(fd, parsed.changes, parsed.original, false))) {
        if (fd >= 0) ::close(fd);
        say("Cannot undo an interrupted write: " + path + " (its journal " + found.journal + " is kept)", logger,
            orvex_log_error);
        return -1;
    }
    // The journal goes before the mark: a journal left behind without the
    // mark (its folder not writable through this name) would be replayed
    // over a later job by the next open through its own folder.
    int error = 0;
    if (!remove_journal(found.journal, &error)) {
        ::close(fd);
        say(path + ": an interrupted write was undone, but its undo journal " + found.journal +
                " cannot be removed (" + system_reason(error) + ")" + kKept,
            logger, orvex_log_error);
        return -1;
    }
    const bool unmarked = !found.marked || put_back(fd, {}, static_cast<uint64_t>(::lseek(fd, 0, SEEK_END)), true);
    ::close(fd);
    if (!unmarked) {
        say("Cannot undo an interrupted write: " + path + " (its undo mark cannot be removed)", logger,
            orvex_log_error);
        return -1;
    }
    say("Restored " + path + ": an interrupted write was undone", logger, orvex_log_warning);
    return 1;
}

}  // namespace

int Journal::fail(const char* call, int error, bool making_journal) {
    if (cause.empty()) {
        std::string why;
        switch (error) {
        case ENOSPC:
        case EDQUOT: why = "no space left on the device"; break;
        case EROFS: why = "read-only"; break;
        case EACCES:
        case EPERM:
            why = making_journal ? "the folder " + directory_of(journal) +
                                       " is not writable, so the undo journal cannot be made there"
                                 : "permission denied";
            break;
        case EEXIST: why = journal + " stands where its undo journal goes"; break;
        case ENOSYS:
        case ENOTSUP:
        case EINVAL:
            why = std::string("the file system lacks a call that writing safely needs (") + call + ")";
            break;
        default: why = std::string(call) + ": " + std::strerror(error); break;
        }
        cause = path + ": " + why;
        // Known at once: a caller may report before the transaction ends.
        remember_failure(device, inode, path, cause);
    }
    return orvex_error_code::write_failed;
}

// The journal holds the file's old bytes: nobody may read it who may not
// read the file. It takes the file's group and permission bits (a file
// system without them, FAT, gives every file the same); where it cannot,
// nothing is written.
int Journal::create() {
    jfd = ::open(journal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode & 0666);
    if (jfd < 0) return fail("open", errno, true);
    (void)::fchmod(jfd, mode & 0666);
    struct stat st {};
    if (::fstat(jfd, &st) == 0 && st.st_gid != group) (void)::fchown(jfd, static_cast<uid_t>(-1), group);
    const bool fits = ::fstat(jfd, &st) == 0 && (st.st_mode & 0777 & ~(mode | 0111)) == 0 &&
                      (st.st_gid == group || (st.st_mode & 0070) == 0);
    if (!fits) {
        std::string name = std::to_string(group);
        if (const struct group* g = ::getgrgid(group)) name = g->gr_name;
        cause = path + ": the undo journal cannot be given the file's group " + name +
                " and permissions, so the file is not written";
        remember_failure(device, inode, path, cause);
        ::close(jfd);
        jfd = -1;
        ::unlink(journal.c_str());
        return orvex_error_code::write_failed;
    }
    return orvex_error_code::ok;
}

// The file's mark names its journal, so that a name of the file in another
// folder, or the file moved, still finds it. On disk before the file is
// first written; a file system without extended attributes has the
// folder rule alone.
int Journal::mark() {
    const std::string value = hex(token) + " " + journal;
    if (::fsetxattr(fd, kMark, value.data(), value.size(), 0) != 0) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP) return orvex_error_code::ok;
        return fail("setxattr", errno);
    }
    marked = true;
    if (::fsync(fd) != 0) return fail("fsync", errno);
    return orvex_error_code::ok;
}

// The bytes at [offset, offset + size) before the change and the touched
// blocks before and after it. `earlier` are pieces of the same sync not yet
// in the file; the length runs from length_before to length_after. data is
// null for a cut.
int Journal::prepare(uint64_t offset, const unsigned char* data, uint64_t size, uint64_t length_before,
                     uint64_t length_after, const std::vector<Pending>& earlier, Change* out) {
    Change& c = *out;
    c.offset = offset;
    c.span = size;
    c.end = length_after;
    const uint64_t from = offset / kBlock * kBlock;
    const uint64_t to = size == 0 ? from : (offset + size + kBlock - 1) / kBlock * kBlock;
    std::vector<unsigned char> image;
    try {
        image.assign(static_cast<size_t>(to - from), 0);
        c.before.resize(block_count(offset, size));
        c.after.resize(c.before.size());
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    if (from < current) {
        const uint64_t n = std::min(to, current) - from;
        if (n && !read_all(fd, image.data(), static_cast<size_t>(n), from)) return fail("read", errno);
        // The saved bytes: the file's as it stands, within its length.
        if (offset < current) {
            try {
                c.old.assign(image.begin() + static_cast<std::ptrdiff_t>(offset - from),
                             image.begin() + static_cast<std::ptrdiff_t>(std::min(offset + size, current) - from));
            } catch (const std::bad_alloc&) {
                return orvex_error_code::out_of_memory;
            }
        }
    }
    auto overlay = [&](uint64_t at, const unsigned char* bytes, uint64_t n) {
        const uint64_t a = std::max(at, from), b = std::min(at + n, to);
        if (a < b) std::memcpy(image.data() + (a - from), bytes + (a - at), static_cast<size_t>(b - a));
    };
    auto cut = [&](uint64_t length) {
        if (length < to) {
            const uint64_t a = std::max(length, from);
            std::memset(image.data() + (a - from), 0, static_cast<size_t>(to - a));
        }
    };
    for (const Pending& p : earlier) overlay(p.offset, p.data, p.size);
    cut(length_before);
    for (size_t i = 0; i < c.before.size(); ++i) c.before[i] = checksum(0, image.data() + i * kBlock, kBlock);
    if (data) overlay(offset, data, size);
    cut(length_after);
    for (size_t i = 0; i < c.after.size(); ++i) c.after[i] = checksum(0, image.data() + i * kBlock, kBlock);
    return orvex_error_code::ok;
}

// Appends the records and their count and flushes them with one sync
// (the first time after making the journal, then the mark).
int Journal::append(std::vector<Change>& fresh) {
    std::vector<unsigned char> bytes;
    size_t size = jfd < 0 ? kHeaderSize : 0;
    for (const Change& c : fresh) size += kRecordHead + c.old.size() + 8 * c.before.size();
    try {
        bytes.reserve(size);
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    const bool first = jfd < 0;
    if (first) {
        if (int r = create()) return r;
        const uint64_t dev = static_cast<uint64_t>(device), ino = static_cast<uint64_t>(inode);
        const int64_t sec = changed.tv_sec, nsec = changed.tv_nsec;
        const uint32_t flags = birth.known ? 1u : 0u;
        put(kMagic, 8);
        put(&dev, 8);
        put(&ino, 8);
        put(&original, 8);
        put(&sec, 8);
        put(&nsec, 8);
        put(&birth.sec, 8);
        put(&birth.nsec, 8);
        put(&token, 8);
        put(&flags, 4);
        const uint32_t crc = checksum(0, bytes.data(), bytes.size());
        put(&crc, 4);
        // No record counted yet: a journal cut here is harmless.
        const uint64_t zero = 0;
        put(&zero, 8);
        put(&zero, 8);
        const uint32_t count_crc = checksum(0, bytes.data() + kCountAt, 16);
        put(&count_crc, 4);
        const uint32_t pad = 0;
        put(&pad, 4);
    }
    for (const Change& c : fresh) {
        const size_t at = bytes.size();
        const uint64_t saved = c.old.size();
        put(kRecord, 4);
        put(&c.offset, 8);
        put(&saved, 8);
        put(&c.span, 8);
        put(&c.end, 8);
        put(&synced, 8);
        const uint32_t head_crc = checksum(0, bytes.data() + at + 4, 40);
        put(&head_crc, 4);
        put(&head_crc, 4);  // the payload's, below
        const size_t payload = bytes.size();
        put(c.old.data(), c.old.size());
        for (size_t i = 0; i < c.before.size(); ++i) {
            put(&c.before[i], 4);
            put(&c.after[i], 4);
        }
        const uint32_t crc = checksum(0, bytes.data() + payload, bytes.size() - payload);
        std::memcpy(bytes.data() + at + 48, &crc, 4);
    }
    if (!write_all(jfd, bytes.data(), bytes.size())) return fail("write", errno);
    unsigned char counts[20];
    const uint64_t count = synced + fresh.size();
    std::memcpy(counts, &count, 8);
    std::memcpy(counts + 8, &synced, 8);
    const uint32_t crc = checksum(0, counts, 16);
    std::memcpy(counts + 16, &crc, 4);
    if (!write_all(jfd, counts, sizeof counts, kCountAt)) return fail("write", errno);
    if (::fdatasync(jfd) != 0) return fail("fdatasync", errno);
    if (first && !sync_directory(journal)) return fail("fsync", errno);
    synced = count;
    for (Change& c : fresh) changes.push_back(std::move(c));
    if (first) return mark();
    return orvex_error_code::ok;
}

int Journal::undo() {
    failed = true;
    if (jfd < 0) return orvex_error_code::ok;  // nothing was written
    if (!put_back(fd, changes, original, marked)) return orvex_error_code::write_failed;  // the journal stays for replay
    marked = false;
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
        // The mark goes with the file's flush; the journal only after both.
        if (marked && ::fremovexattr(fd, kMark) != 0 && errno != ENODATA) {
            fail("removexattr", errno);
            undo();
            result = orvex_error_code::write_failed;
        } else if (::fsync(fd) != 0) {
            fail("fsync", errno);
            undo();
            result = orvex_error_code::write_failed;
        } else {
            marked = false;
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
    remember_failure(device, inode, path, result == orvex_error_code::ok ? std::string() : cause);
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
    // Replayed: the file's length and times are as they are now.
    if (::fstat(j->fd, &now) != 0) {
        status_ = orvex_error_code::open_failed;
        ::close(j->fd);
        j->fd = -1;
        return;
    }
    j->device = now.st_dev;
    j->inode = now.st_ino;
    j->group = now.st_gid;
    j->changed = now.st_ctim;
    j->birth = birth_of(j->fd);
    j->token = new_token();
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
    const uint64_t end = std::max(j.current, offset + size);
    std::vector<Change> fresh(1);
    int result = j.prepare(offset, static_cast<const unsigned char*>(data), size, j.current, end, {}, &fresh[0]);
    if (result == orvex_error_code::ok) result = j.append(fresh);
    if (result == orvex_error_code::ok && !write_all(j.fd, data, size, static_cast<int64_t>(offset)))
        result = j.fail("write", errno);
    if (result != orvex_error_code::ok) {
        j.undo();
        return result;
    }
    j.current = end;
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
    // Every piece saves the bytes as they stand before the batch, so the
    // order of replay within it does not matter; its blocks' states are
    // taken as the pieces before it leave them.
    int result = orvex_error_code::ok;
    uint64_t end = j.current;
    std::vector<Change> fresh;
    std::vector<Pending> earlier;
    try {
        fresh.reserve(pieces.size());
        earlier.reserve(pieces.size());
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    for (const Piece& p : pieces) {
        if (p.bytes.empty()) continue;
        const uint64_t after = std::max(end, p.offset + p.bytes.size());
        fresh.emplace_back();
        result = j.prepare(p.offset, p.bytes.data(), p.bytes.size(), end, after, earlier, &fresh.back());
        if (result != orvex_error_code::ok) break;
        earlier.push_back({p.offset, p.bytes.data(), p.bytes.size()});
        end = after;
    }
    if (result == orvex_error_code::ok && !fresh.empty()) result = j.append(fresh);
    for (size_t i = 0; result == orvex_error_code::ok && i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.bytes.empty()) continue;
        if (!write_all(j.fd, p.bytes.data(), p.bytes.size(), static_cast<int64_t>(p.offset)))
            result = j.fail("write", errno);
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
    std::vector<Change> fresh(1);
    // A cut saves the bytes it drops; a lengthening touches nothing that was.
    const uint64_t from = std::min(length, j.current);
    int result = j.prepare(from, nullptr, length < j.current ? j.current - length : 0, j.current, length, {}, &fresh[0]);
    if (result == orvex_error_code::ok) result = j.append(fresh);
    if (result == orvex_error_code::ok && ::ftruncate(j.fd, static_cast<off_t>(length)) != 0)
        result = j.fail("ftruncate", errno);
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
    std::string line;
    Found found;
    return examine(path, &found, &line) < 0 ? line : std::string();
}

std::string failure_cause(const std::string& path) {
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    std::lock_guard<std::mutex> guard(failures_mutex());
    for (const Failure& f : failures())
        if (known ? f.device == st.st_dev && f.inode == st.st_ino : f.path == path) {
            // Said of the name asked about.
            const std::string& line = f.line;
            return line.rfind(f.path + ": ", 0) == 0 ? path + line.substr(f.path.size()) : line;
        }
    return std::string();
}

}  // namespace orvex_io
