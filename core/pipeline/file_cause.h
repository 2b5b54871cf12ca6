// Why a media file cannot be used, for the second line that follows a
// fixed message which stands for many causes: "PATH: cause".
#pragma once

#include <string>

// Why the file cannot be opened as media: missing, a directory, empty,
// permission denied, not a QuickTime or MXF file, or damaged with the
// reader's reason.
std::string open_failure_cause(const std::string& path);

// Why the file cannot be changed in place ("read-only", "in use by another
// process" or the system's reason); empty when it can be opened for writing.
std::string write_failure_cause(const std::string& path);

// Why the file cannot be inserted as an image: missing, a directory,
// empty, permission denied, not a PNG file, a grey or too large image, a
// damaged PNG file, or one whose every pixel is transparent. Empty when it
// can.
std::string png_failure_cause(const std::string& path);

// True when both paths name one file (the same device and inode).
bool same_file(const std::string& a, const std::string& b);

// The cause of a refused save, move or write, from the core's result code.
std::string result_cause(const std::string& path, int code);
