/*
 * Implements the shared test helpers: paths under build-configured roots, fresh scratch
 * directories, quoting for sh, running shell commands under `timeout` with their standard output
 * captured, whole-file reads and writes, and a command prefix that keeps a file read-only. Every
 * command string passes through shell_quote before it reaches `sh -c`, and run is what sha256 and
 * the media checks build on.
 */
#include "support/sanitizers.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

std::string fixture(const std::string& name) { return std::string(CLIPMEND_FIXTURES) + "/" + name; }

// A missing directory is no error for remove_all here, but create_directories throws if it cannot
// make the path.
std::string scratch_dir(const std::string& name) {
    fs::path dir = fs::path(CLIPMEND_BINARY_DIR) / "scratch" / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string scratch_copy(const std::string& fixture_name, const std::string& dir) {
    fs::path dst = fs::path(dir) / fs::path(fixture_name).filename();
    fs::copy_file(fixture(fixture_name), dst, fs::copy_options::overwrite_existing);
    // Adds owner read and write so the copy can be patched even when the fixture's own permissions
    // lack them.
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return dst.string();
}

// Each quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

RunResult run(const std::string& command, int timeout_seconds) {
#if defined(CLIPMEND_UNDER_TSAN)
    // Programs built with ThreadSanitizer run several times slower.
    timeout_seconds *= 4;
#endif
    RunResult r;
    // run("ls", 5) executes: timeout 5 sh -c 'ls'.
    std::string full = "timeout " + std::to_string(timeout_seconds) + " sh -c " + shell_quote(command);
    FILE* p = popen(full.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // A command killed by a signal reports -1, not an exit code.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts.
    return ci && std::string(ci) == "true";
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::string sha256(const std::string& path) {
    // The result keeps cut's trailing newline.
    RunResult r = run("sha256sum " + shell_quote(path) + " | cut -d' ' -f1", 60);
    return r.out;
}

std::string probe_path() { return CLIPMEND_PROBE; }

std::string read_only_for(const std::string& dir, const std::string& target, const std::vector<std::string>& others) {
    // As root, the directory is opened to everyone so uid 65534 can enter it, and 0644 lets that
    // user read the files without writing them unless it owns them.
    if (geteuid() != 0) {
        chmod(target.c_str(), 0444);
        return "";
    }
    chmod(dir.c_str(), 0777);
    chmod(target.c_str(), 0644);
    for (const std::string& f : others) chmod(f.c_str(), 0644);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

}  // namespace testsupport
