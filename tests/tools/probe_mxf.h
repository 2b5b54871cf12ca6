// MXF halves of the probe's "frames" and "info" subcommands; the command
// that owns those names calls these for files whose type is MXF.
#pragma once

#include <string>
#include <vector>

// One line per video frame: "<frame> <offset> <size>".
int probe_mxf_frames(const std::vector<std::string>& args);
// The track records, then the picture-descriptor record.
int probe_mxf_info(const std::vector<std::string>& args);
