/* Preloaded into a process under test: interposes the calls that change
 * files (write, pwrite, ftruncate) on descriptors whose path starts with
 * CLIPMEND_FAULT_PATH (several prefixes may be given, separated by colons),
 * which covers a media file and its undo journal.
 *   CLIPMEND_FAULT_SPACE=N  the disk fills after N bytes: the write that
 *                           crosses N is cut short, and from then on every
 *                           write that would lengthen a file fails ENOSPC.
 *   CLIPMEND_FAULT_KILL=K   the process is killed (SIGKILL) just before its
 *                           K-th such call (1-based).
 *   CLIPMEND_FAULT_TRACE=F  appends "<call> <bytes>" for each such call.
 *   CLIPMEND_FAULT_STOP=K   the process stops itself (SIGSTOP) just before
 *                           its K-th such call, so that a test can start a
 *                           second process on the file while this one is
 *                           mid-write, then let it go on (SIGCONT). Several
 *                           calls may be given, separated by commas.
 *   CLIPMEND_FAULT_FS=fat  the file system of a camera card: link() and
 *                           linkat() fail with EPERM and every extended
 *                           attribute call with ENOTSUP, for any path.
 *   CLIPMEND_FAULT_FS=nosync  fdatasync on those descriptors fails with
 *                           EINVAL, as on a file system without it.
 * fsync and fdatasync on those descriptors return at once: a killed process
 * or a full disk leaves its written bytes in the page cache all the same,
 * and waiting for the platter is most of each run's time in a sweep. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef int (*truncate_fn)(int, off_t);

static long long spent;
static long long calls;
static int full;

static int watched(int fd) {
    const char* list = getenv("CLIPMEND_FAULT_PATH");
    if (!list || !*list) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    /* One prefix, or several separated by colons. */
    for (const char* p = list; *p;) {
        const char* end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len > 0 && strncmp(target, p, len) == 0) return 1;
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

static void trace(const char* call, long long bytes) {
    const char* path = getenv("CLIPMEND_FAULT_TRACE");
    if (!path) return;
    static write_fn real;
    if (!real) real = (write_fn)dlsym(RTLD_NEXT, "write");
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[96];
    int len = snprintf(line, sizeof line, "%s %lld\n", call, bytes);
    real(fd, line, (size_t)len);
    close(fd);
}

/* Whether the call goes ahead, and how many of its bytes. */
static size_t allow(int fd, const char* call, size_t size, off_t at, int* fail) {
    *fail = 0;
    if (!watched(fd)) return size;
    ++calls;
    const char* kill_at = getenv("CLIPMEND_FAULT_KILL");
    if (kill_at && atoll(kill_at) == calls) raise(SIGKILL);
    const char* stop_at = getenv("CLIPMEND_FAULT_STOP");
    for (const char* p = stop_at; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : "")
        if (atoll(p) == calls) raise(SIGSTOP);
    trace(call, (long long)size);
    const char* space = getenv("CLIPMEND_FAULT_SPACE");
    if (!space) return size;
    struct stat st;
    if (at < 0) at = lseek(fd, 0, SEEK_CUR);
    const int lengthens = fstat(fd, &st) == 0 && (long long)at + (long long)size > (long long)st.st_size;
    if (full) {
        if (!lengthens) return size;
        *fail = 1;
        return 0;
    }
    const long long limit = atoll(space);
    if (spent + (long long)size <= limit) {
        spent += (long long)size;
        return size;
    }
    full = 1;
    size_t part = (size_t)(limit - spent);
    spent = limit;
    if (part == 0) *fail = 1;
    return part;
}

ssize_t write(int fd, const void* data, size_t size) {
    static write_fn real;
    if (!real) real = (write_fn)dlsym(RTLD_NEXT, "write");
    int fail;
    size_t n = allow(fd, "write", size, -1, &fail);
    if (fail) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n);
}

static ssize_t do_pwrite(const char* name, int fd, const void* data, size_t size, off_t at) {
    static pwrite_fn real;
    if (!real) real = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite64");
    int fail;
    size_t n = allow(fd, name, size, at, &fail);
    if (fail) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, n, at);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) { return do_pwrite("pwrite", fd, data, size, at); }
ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) { return do_pwrite("pwrite", fd, data, size, at); }

static int do_truncate(int fd, off_t length) {
    static truncate_fn real;
    if (!real) real = (truncate_fn)dlsym(RTLD_NEXT, "ftruncate64");
    int fail;
    allow(fd, "ftruncate", 0, -1, &fail);
    return real(fd, length);
}

int ftruncate(int fd, off_t length) { return do_truncate(fd, length); }
int ftruncate64(int fd, off_t length) { return do_truncate(fd, length); }

typedef int (*sync_fn)(int);

static int fs_is(const char* kind) {
    const char* fs = getenv("CLIPMEND_FAULT_FS");
    return fs && strcmp(fs, kind) == 0;
}

static int do_sync(const char* name, int fd) {
    if (watched(fd)) {
        if (!fs_is("nosync") || strcmp(name, "fdatasync") != 0) return 0;
        errno = EINVAL;
        return -1;
    }
    sync_fn real = (sync_fn)dlsym(RTLD_NEXT, name);
    return real(fd);
}

int fsync(int fd) { return do_sync("fsync", fd); }
int fdatasync(int fd) { return do_sync("fdatasync", fd); }

/* A file system without hard links nor extended attributes. */
typedef int (*link_fn)(const char*, const char*);
typedef int (*linkat_fn)(int, const char*, int, const char*, int);

int link(const char* from, const char* to) {
    if (fs_is("fat")) {
        errno = EPERM;
        return -1;
    }
    return ((link_fn)dlsym(RTLD_NEXT, "link"))(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (fs_is("fat")) {
        errno = EPERM;
        return -1;
    }
    return ((linkat_fn)dlsym(RTLD_NEXT, "linkat"))(from_dir, from, to_dir, to, flags);
}

#define NO_XATTR(ret, name, params, args)                                     \
    ret name params {                                                         \
        if (fs_is("fat")) {                                                   \
            errno = ENOTSUP;                                                  \
            return -1;                                                        \
        }                                                                     \
        typedef ret(*fn) params;                                              \
        return ((fn)dlsym(RTLD_NEXT, #name)) args;                            \
    }

NO_XATTR(ssize_t, getxattr, (const char* p, const char* n, void* v, size_t s), (p, n, v, s))
NO_XATTR(ssize_t, lgetxattr, (const char* p, const char* n, void* v, size_t s), (p, n, v, s))
NO_XATTR(ssize_t, fgetxattr, (int f, const char* n, void* v, size_t s), (f, n, v, s))
NO_XATTR(int, setxattr, (const char* p, const char* n, const void* v, size_t s, int fl), (p, n, v, s, fl))
NO_XATTR(int, lsetxattr, (const char* p, const char* n, const void* v, size_t s, int fl), (p, n, v, s, fl))
NO_XATTR(int, fsetxattr, (int f, const char* n, const void* v, size_t s, int fl), (f, n, v, s, fl))
NO_XATTR(int, removexattr, (const char* p, const char* n), (p, n))
NO_XATTR(int, lremovexattr, (const char* p, const char* n), (p, n))
NO_XATTR(int, fremovexattr, (int f, const char* n), (f, n))
NO_XATTR(ssize_t, listxattr, (const char* p, char* l, size_t s), (p, l, s))
NO_XATTR(ssize_t, flistxattr, (int f, char* l, size_t s), (f, l, s))
