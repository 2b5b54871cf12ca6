/*
 * Computes an MD5 digest in one pass over a padded copy of the input, running 64-byte blocks
 * through four 16-step rounds and printing the four state words as hex.
 */
#include "md5.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The shift table passes only 4 to 23, so both shifts stay below 32.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

std::string md5_hex(const void* data, size_t size) {
    static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t k[64];
    // Each step constant is floor(|sin(i + 1)| × 2^32).
    for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    std::vector<unsigned char> m(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    const uint64_t bits = uint64_t(size) * 8;
    // Padding is 0x80, zeros up to 56 mod 64, then the bit length little-endian: 3 bytes give one
    // block, 56 bytes give two, as the marker pushes past 56.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(static_cast<unsigned char>(bits >> (8 * i)));

    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        // Block words are read little-endian.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[off + 4 * i]) | uint32_t(m[off + 4 * i + 1]) << 8 | uint32_t(m[off + 4 * i + 2]) << 16 |
                   uint32_t(m[off + 4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each quarter uses its own mixing function and its own order g for the message words.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The registers rotate one place, with only b taking the new value.
            const uint32_t t = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + w[g], shifts[i]);
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each state word is printed low byte first.
    for (uint32_t v : h)
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (v >> (8 * i)) & 0xFF;
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    return out;
}
