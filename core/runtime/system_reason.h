#pragma once

#include <string>

namespace orvex_io {

// The words a cause line uses for a system error on a path, the same in every
// job's message ("missing", "read-only", ...); strerror's text otherwise.
std::string system_reason(int error);

} // namespace orvex_io
