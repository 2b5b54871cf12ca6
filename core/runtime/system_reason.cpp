/*
 * Maps a few errno values to fixed short phrases, pairing related codes under one phrase, and
 * falls back to strerror's text for every other code.
 */
#include "runtime/system_reason.h"

#include <cerrno>
#include <cstring>

namespace orvex_io {

std::string system_reason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "missing";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only";
    case ENAMETOOLONG: return "the name is too long for the file system";
    case ENOSPC:
    case EDQUOT: return "no space left on the device";
    default: return std::strerror(error);
    }
}

} // namespace orvex_io
