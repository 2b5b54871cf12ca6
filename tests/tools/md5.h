// MD5 of a byte string as 32 lower-case hex digits, for the probe's
// checksums (outside checks compare them with md5sum's).
#pragma once

#include <cstddef>
#include <string>

std::string md5_hex(const void* data, size_t size);
