// Byte patterns and file checks shared by the undo-journal tests.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

namespace journal_test {

using Bytes = std::vector<unsigned char>;

inline Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed);
    return b;
}

// Whatever stands at the name, a link included.
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace journal_test
