// Helpers shared by the test programs: fixture paths, scratch copies,
// running outside tools under a time limit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace testsupport {

std::string fixture(const std::string& name);
// A fresh directory for one test, removed by the caller's leisure (under
// the build tree).
std::string scratch_dir(const std::string& name);
// Copies a fixture into a scratch directory; returns the copy's path.
std::string scratch_copy(const std::string& fixture_name, const std::string& dir);

struct RunResult {
    int status = -1;   // exit status, or -1 when it did not exit normally
    std::string out;   // standard output
};
// Runs a shell command under `timeout` (four times longer under
// ThreadSanitizer); standard error is kept apart unless the command
// redirects it.
RunResult run(const std::string& command, int timeout_seconds = 120);

// True when the tool is on PATH. Outside CI a missing tool skips the test;
// with CI=true it fails it, so CI never passes by skipping.
bool have_tool(const std::string& tool);
#define REQUIRE_TOOL(tool)                                                          \
    do {                                                                            \
        if (!testsupport::have_tool(tool)) {                                        \
            if (testsupport::in_ci()) FAIL() << "missing tool in CI: " << (tool);   \
            GTEST_SKIP() << "missing tool: " << (tool);                             \
        }                                                                           \
    } while (0)
bool in_ci();

std::vector<unsigned char> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<unsigned char>& bytes);
std::string sha256(const std::string& path);
std::string shell_quote(const std::string& s);
std::string probe_path();

// Makes `target` read-only for the command that follows the prefix this
// returns. Root writes anything, so as root the prefix runs the command as
// an unprivileged user who may enter `dir` and read `target` and `others`;
// otherwise the prefix is empty and `target` loses its write permission.
// A command run so that exits 126 or 127 could not be run as that user.
std::string read_only_for(const std::string& dir, const std::string& target,
                          const std::vector<std::string>& others = {});

// The dynamic type of an object reached through a pointer: typeid(*ptr)
// calls the pointer's operator*, which clang warns is evaluated.
template <typename T>
const std::type_info& type_of(const T& object) {
    return typeid(object);
}

}  // namespace testsupport
