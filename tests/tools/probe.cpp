/*
 * Runs the probe tool: static ProbeCommand objects fill a name-keyed table before main, which
 * dispatches argv[1] to the matching entry.
 */
#include "probe.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace {
struct Entry {
    const char* usage;
    ProbeRun run;
};
// A function-local static exists before any registration in another file's static initializer
// needs it.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}
}  // namespace

ProbeCommand::ProbeCommand(const char* name, const char* usage, ProbeRun run) {
    commands().emplace(name, Entry{usage, run});
}

bool probe_read_file(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file reads as true with an empty vector.
    return !in.bad();
}

int main(int argc, char** argv) {
    // Unknown or missing commands print every usage line, sorted by name, and exit 2.
    if (argc < 2 || commands().find(argv[1]) == commands().end()) {
        std::fprintf(stderr, "usage: probe COMMAND ARGS...\n");
        for (const auto& c : commands()) std::fprintf(stderr, "  %s %s\n", c.first.c_str(), c.second.usage);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return commands()[argv[1]].run(args);
}
