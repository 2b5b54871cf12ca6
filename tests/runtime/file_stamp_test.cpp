// The stamp a page takes when it reads a file: every way another program
// can change the file moves it, reading does not, and a write checked
// against it happens under the file's write lock.
#include "runtime/file_stamp.h"

#include "runtime/orvex.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using orvex_io::FileStamp;
using orvex_io::stamp_of;

std::string fresh_file(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::vector<unsigned char> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(testsupport::write_file(path, bytes));
    return path;
}

void rewrite_same_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char b[16];
    ASSERT_EQ(::pread(fd, b, sizeof b, 100), 16);
    ASSERT_EQ(::pwrite(fd, b, sizeof b, 100), 16);
    ::close(fd);
}

TEST(FileStamp, EveryChangeMovesItAndReadingDoesNot) {
    const std::string dir = testsupport::scratch_dir("file_stamp");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool moves;
    };
    const Case cases[] = {
        {"read", [](const std::string& p) { (void)testsupport::read_file(p); }, false},
        {"same bytes written again", rewrite_same_bytes, true},
        {"cut and grown back to its size",
         [](const std::string& p) {
             ASSERT_EQ(::truncate(p.c_str(), 100), 0);
             ASSERT_EQ(::truncate(p.c_str(), 4096), 0);
         },
         true},
        {"replaced by a copy of itself",
         [&](const std::string& p) {
             ASSERT_EQ(testsupport::run("cp " + testsupport::shell_quote(p) + " " + testsupport::shell_quote(p + ".new") +
                                        " && mv " + testsupport::shell_quote(p + ".new") + " " +
                                        testsupport::shell_quote(p))
                           .status,
                       0);
         },
         true},
        {"gone", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fresh_file(dir, "f.bin");
        const FileStamp read = stamp_of(path);
        ASSERT_TRUE(read.known);
        // The kernel stamps change times in clock ticks of a few ms: the
        // change comes in a later tick than the file's making, as another
        // program's does after a page has read it.
        usleep(20000);
        c.change(path);
        EXPECT_EQ(stamp_of(path) != read, c.moves);
        orvex_io::StampedWrite guard(path, read);
        EXPECT_EQ(guard.unchanged(), !c.moves);
    }
}

// Another process writing the file: the check is refused as in use, and
// never says the file is the one read.
TEST(FileStamp, AWriterElsewhereIsRefusedBeforeTheCheck) {
    const std::string dir = testsupport::scratch_dir("file_stamp_lock");
    const std::string path = fresh_file(dir, "held.bin");
    const FileStamp read = stamp_of(path);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        orvex_io::WriteLock lock(path);
        const char ok = lock.status() == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::sleep(30);  // killed by the parent long before
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    {
        orvex_io::StampedWrite guard(path, read);
        EXPECT_EQ(guard.status(), orvex_error_code::in_use);
        EXPECT_FALSE(guard.unchanged());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    orvex_io::StampedWrite after(path, read);
    EXPECT_EQ(after.status(), 0);
    EXPECT_TRUE(after.unchanged());
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
