/*
 * Handles BER length coding for KLV. A first byte below 0x80 is the length itself; otherwise its
 * low 7 bits count the big-endian length bytes that follow. ByteCursor reads big-endian values
 * from a bounded buffer. After one read runs out, it stays failed and every later read returns
 * zero. ByteWriter appends big-endian values to its vector.
 */
#include "mxf/klv/ber.h"

namespace mxf {

bool ber_decode(const uint8_t* p, size_t avail, uint64_t& length, uint8_t& size) {
    if (avail < 1) return false;
    if (p[0] < 0x80) {
        length = p[0];
        size = 1;
        return true;
    }
    const unsigned count = p[0] & 0x7F;
    // The bytes 83 01 02 03 decode as length 0x010203 with size 4. A count of 0 (the byte 0x80) is
    // accepted as length 0 with size 1.
    if (count > 8 || avail < 1 + count) return false;
    uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) v = (v << 8) | p[1 + i];
    length = v;
    size = static_cast<uint8_t>(1 + count);
    return true;
}

uint8_t ber_min_size(uint64_t length) {
    if (length < 0x80) return 1;
    uint8_t n = 0;
    // This counts the significant bytes. 0x1234 needs 2, so its size is 3, encoded as 82 12 34.
    for (uint64_t v = length; v; v >>= 8) ++n;
    return static_cast<uint8_t>(1 + n);
}

bool ber_encode(uint64_t length, uint8_t size, std::vector<uint8_t>& out) {
    if (size < 1 || size > 9) return false;
    if (size == 1) {
        if (length >= 0x80) return false;
        out.push_back(static_cast<uint8_t>(length));
        return true;
    }
    const unsigned count = size - 1u;
    // With 8 length bytes every 64-bit value fits, and a shift by 64 would be undefined, so that
    // case skips the test. For example, 0x10000 in size 3 fails because it needs 3 bytes after the
    // count byte.
    if (count < 8 && (length >> (8 * count)) != 0) return false;
    out.push_back(static_cast<uint8_t>(0x80 | count));
    // The count bytes are written from the most significant down.
    for (unsigned i = count; i-- > 0;) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    return true;
}

bool ByteCursor::need(size_t n) {
    // Once failed, the cursor refuses every read, even one of 0 bytes.
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
        ok_ = false;
        return false;
    }
    return true;
}
uint8_t ByteCursor::u8() {
    if (!need(1)) return 0;
    return *p_++;
}
uint16_t ByteCursor::u16() {
    if (!need(2)) return 0;
    uint16_t v = get_u16(p_);
    p_ += 2;
    return v;
}
uint32_t ByteCursor::u32() {
    if (!need(4)) return 0;
    uint32_t v = get_u32(p_);
    p_ += 4;
    return v;
}
uint64_t ByteCursor::u64() {
    if (!need(8)) return 0;
    uint64_t v = get_u64(p_);
    p_ += 8;
    return v;
}
UL ByteCursor::ul() {
    UL v;
    // On failure, v is returned as constructed and the cursor does not move.
    if (!need(16)) return v;
    std::memcpy(v.b, p_, 16);
    p_ += 16;
    return v;
}
bool ByteCursor::skip(size_t n) {
    if (!need(n)) return false;
    p_ += n;
    return true;
}

void ByteWriter::u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
}
void ByteWriter::u32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<uint8_t>(v >> s));
}
void ByteWriter::u64(uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out_.push_back(static_cast<uint8_t>(v >> s));
}

// Each byte is promoted to int before the shift, so the high byte is not lost.
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get_u32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t get_u64(const uint8_t* p) { return (uint64_t(get_u32(p)) << 32) | get_u32(p + 4); }

}  // namespace mxf
