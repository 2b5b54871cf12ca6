// Subcommands of the probe tool register themselves with a static
// ProbeCommand; each area keeps its own probe_<area>.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

using ProbeRun = int (*)(const std::vector<std::string>& args);

struct ProbeCommand {
    ProbeCommand(const char* name, const char* usage, ProbeRun run);
};

// Reads a whole file; false when it cannot be read.
bool probe_read_file(const std::string& path, std::vector<unsigned char>& out);
