#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(GraphicalStartup, ARootThatFailsToLoadExitsMinusOne) {
    std::string dir = testsupport::scratch_dir("gui_start_fail");
    std::string broken = dir + "/broken.qml";
    std::ofstream(broken) << "import QtQuick 2.15\nItem { this is not QML }\n";
    for (std::string root : {std::string("qrc:/no_such_root.qml"), "file://" + broken}) {
        auto r = testsupport::run(testsupport::shell_quote(CLIPMEND_START_PROBE) + " " +
                                      testsupport::shell_quote(root) + " 2>/dev/null",
                                  60);
        EXPECT_EQ(r.status, 255) << root;
    }
}

// Starts the program without a job in a directory of its own, and watches
// it from outside: it moves into the application's directory while its log
// stays where it was started.
TEST(GraphicalStartup, WorkingDirectoryMovesButTheLogStays) {
    std::string dir = testsupport::scratch_dir("gui_start_cwd");
    fs::path app = fs::canonical(CLIPMEND_APP);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    fs::path cwd;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
        cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
        if (!ec && cwd == app.parent_path()) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            FAIL() << "the program ended before its window came up";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Let the window come up fully, then check it is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status;
    bool still_running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    EXPECT_EQ(cwd, app.parent_path());
    EXPECT_TRUE(still_running);
    EXPECT_TRUE(fs::exists(fs::path(dir) / "log.txt"));
}

}  // namespace
