/*
 * Checks the exact bytes a Logger writes: each ended line is followed by a newline and a zero byte
 * and reaches the file at once, an unended line is dropped when the logger is destroyed, opening
 * the path again truncates it, and an over-long line is cut to the buffer size.
 */
#include "runtime/logger.h"
#include "support/test_support.h"

#include <string>

namespace {

std::string log_bytes(const std::string& path) {
    auto b = testsupport::read_file(path);
    return std::string(b.begin(), b.end());
}

TEST(LoggerTest, ExactBytes) {
    std::string dir = testsupport::scratch_dir("logger");
    std::string path = dir + "/log.txt";
    {
        Logger log(path.c_str());
        log.write("abc", 1);
        EXPECT_EQ(log_bytes(path), std::string("abc\n\0", 5));
        // Second argument 0 leaves the line open, so -42 and x form one line.
        log.write(-42LL, 0);
        log.write("x", 1);
        // A third argument of 1 adds a prefix picked by the second: 2 gives ERROR, 0 DEBUG, 1
        // WARNING.
        log.write("x", 2, 1);
        log.write("d", 0, 1);
        log.write("w", 1, 1);
        log.write("ERROR: no video stream found: ", 0);
        log.write("/a/b.mov", 1);
        log.write("unfinished", 0);
    }
    static const char expected[] = "abc\n\0-42x\n\0ERROR: x\n\0DEBUG: d\n\0WARNING: w\n\0"
                                   "ERROR: no video stream found: /a/b.mov\n";
    EXPECT_EQ(log_bytes(path), std::string(expected, sizeof expected));
    {
        Logger second(path.c_str());
        second.write("again", 1);
    }
    EXPECT_EQ(log_bytes(path), std::string("again\n\0", 7)) << "a new start truncates";
}

TEST(LoggerTest, LongLinesAndNoFileStayBounded) {
    std::string big(300000, 'a');
    std::string dir = testsupport::scratch_dir("logger_long");
    std::string path = dir + "/log.txt";
    {
        Logger log(path.c_str());
        log.write(big.c_str(), 0);
        log.write(big.c_str(), 1);
    }
    auto bytes = log_bytes(path);
    // Both halves of the long line share one buffer, so the file is exactly kBufferSize bytes and
    // still ends in the terminator.
    EXPECT_EQ(bytes.size(), size_t(Logger::kBufferSize));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\n\0", 2));

    Logger nowhere((dir + "/missing/dir/log.txt").c_str());
    for (int i = 0; i < 1000; ++i) nowhere.write(big.c_str(), i % 2);
}

}  // namespace
