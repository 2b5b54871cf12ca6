/*
 * Turns a failed open, write, PNG load or result code into a cause that begins with the path. The
 * open and PNG checks go from cheapest to costliest: stat, directory, read permission, empty
 * regular file, then the content. For containers the file is opened again with its own reader to
 * get that reader's failure text; for PNG the header bytes are checked before a full parse.
 * same_file compares device and inode.
 */
#include "pipeline/file_cause.h"

#include "image/png_parser.h"
#include "mov/atom.h"
#include "mov/mov_reader.h"
#include "mxf/mxf_reader.h"
#include "runtime/file_transaction.h"
#include "runtime/media_id.h"
#include "runtime/orvex.h"
#include "runtime/system_reason.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file again with the container's own reader to learn its reason.
std::string reader_reason(const std::string& path, unsigned int type) {
    // Type 1 is QuickTime and anything else MXF; open_failure_cause passes only 0 or 1. The atom
    // error is cleared first so text left by an earlier parse is not reported.
    if (type == 1) {
        clear_atom_read_error();
        MOVReader reader;
        // An empty reason means the reader opened the file, which the caller reports as not
        // supported.
        if (reader.open(path.c_str())) return "";
        const std::string& why = atom_read_error();
        return why.empty() ? "no movie atom" : why;
    }
    MXFReader reader;
    if (reader.open(path.c_str())) return "";
    return reader.open_failure();
}

}  // namespace

std::string open_failure_cause(const std::string& path) {
    struct stat st;
    // errno is read straight after the failing call, before anything else can change it.
    if (::stat(path.c_str(), &st) != 0) return path + ": " + orvex_io::system_reason(errno);
    if (S_ISDIR(st.st_mode)) return path + ": a directory";
    if (::access(path.c_str(), R_OK) != 0) return path + ": " + orvex_io::system_reason(errno);
    // Only regular files are judged empty by size; other kinds go on to the content checks.
    if (S_ISREG(st.st_mode) && st.st_size == 0) return path + ": empty";
    const unsigned int type = file_type(path.c_str());
    if (type != 0 && type != 1) return path + ": not a QuickTime or MXF file";
    const std::string why = reader_reason(path, type);
    if (why.empty()) return path + ": not supported";
    // Type 0, for example, gives "path: damaged or not an MXF file (why)".
    return path + ": damaged or not a" + (type == 1 ? " QuickTime" : "n MXF") + " file (" + why + ")";
}

std::string write_failure_cause(const std::string& path) {
    // Writing is permitted yet failed: another process holding the file is checked first, then the
    // journal is asked.
    if (::access(path.c_str(), W_OK) == 0) {
        if (orvex_io::in_use_elsewhere(path)) return result_cause(path, orvex_error_code::in_use);
        return orvex_io::journal_problem(path);
    }
    // errno here is the one access set.
    if (errno == EACCES || errno == EROFS || errno == EPERM) return path + ": read-only";
    return path + ": " + orvex_io::system_reason(errno);
}

std::string png_failure_cause(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return path + ": " + orvex_io::system_reason(errno);
    if (S_ISDIR(st.st_mode)) return path + ": a directory";
    if (::access(path.c_str(), R_OK) != 0) return path + ": " + orvex_io::system_reason(errno);
    if (S_ISREG(st.st_mode) && st.st_size == 0) return path + ": empty";
    // Signature, then the header chunk: size, type, width, height, depth,
    // colour type.
    unsigned char head[26] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Fewer than 8 bytes read cannot hold the signature.
    if (in.gcount() < 8 || std::memcmp(head, kSignature, 8) != 0) return path + ": not a PNG file";
    if (file_type(path.c_str()) != orvex_container_png) return path + ": a PNG file whose name does not end in .png";
    // Header fields are judged only when all 26 bytes were read and the chunk type at offset 12 is
    // IHDR: big-endian width at 16, height at 20, colour type at 25 (8 signature, 4 length, 4
    // type, 4 width, 4 height, 1 depth).
    if (in.gcount() == std::streamsize(sizeof head) && std::memcmp(head + 12, "IHDR", 4) == 0) {
        auto be32 = [&](int at) {
            return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
                   head[at + 3];
        };
        const uint32_t width = be32(16), height = be32(20);
        if (width > 8192 || height > 4320)
            return path + ": a " + std::to_string(width) + "x" + std::to_string(height) +
                   " image, larger than 8192x4320";
        // In PNG, colour type 0 is grey and 4 is grey with alpha.
        if (head[25] == 0 || head[25] == 4) return path + ": a grey image (RGB or RGBA is expected)";
    }
    try {
        // Built only to see whether it throws; an int code thrown by the parser becomes the cause
        // below, and no throw gives an empty string.
        PNGParser image(path.c_str());
    } catch (int code) {
        switch (code) {
        case orvex_error_code::out_of_memory: return path + ": out of memory";
        case orvex_error_code::bad_argument: return path + ": every pixel is fully transparent";
        case orvex_error_code::not_supported: return path + ": not an 8- or 16-bit RGB or RGBA image";
        default: return path + ": a damaged PNG file";
        }
    }
    return "";
}

// False when either path cannot be stat'ed, so a missing file matches nothing.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string result_cause(const std::string& path, int code) {
    switch (code) {
    case orvex_error_code::frame_too_large: return path + ": no room to write the change in place; the file is unchanged";
    case orvex_error_code::open_failed: return open_failure_cause(path);
    case orvex_error_code::write_failed: {
        // The cause goes on a line of its own under the fixed one.
        const std::string why = orvex_io::failure_cause(path);
        return path + ": writing failed" + (why.empty() ? "" : "\n" + why);
    }
    case orvex_error_code::out_of_memory: return path + ": out of memory";
    case orvex_error_code::not_supported: return path + ": this change is not supported for this file";
    case orvex_error_code::frame_out_of_range: return path + ": a frame lies outside the file";
    case orvex_error_code::file_truncated: return path + ": the file is truncated; file unchanged";
    case orvex_error_code::in_use: return path + ": in use by another process";
    case orvex_error_code::journal_kept: {
        const std::string why = orvex_io::journal_problem(path);
        return why.empty() ? path + ": an interrupted write could not be undone; file unchanged" : why;
    }
    // A code with no text of its own is shown as its number.
    default: return path + ": result code " + std::to_string(code);
    }
}
