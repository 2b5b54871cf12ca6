// BER lengths and big-endian byte cursors over KLV values.
#pragma once

#include "mxf/klv/ul.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mxf {

// Decodes a BER length at p (avail bytes readable). size = bytes taken by
// the length field (1 for the short form, 1 + count for the long form).
// False when the bytes run out or the long form counts more than 8 bytes.
bool ber_decode(const uint8_t* p, size_t avail, uint64_t& length, uint8_t& size);
// Smallest BER size (1..9) that holds length.
uint8_t ber_min_size(uint64_t length);
// Encodes length in exactly size bytes (1..9); false when it does not fit.
bool ber_encode(uint64_t length, uint8_t size, std::vector<uint8_t>& out);

// Reads big-endian values from a bounded buffer; every read past the end
// fails and leaves the cursor failed.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    UL ul();
    bool skip(size_t n);
    const uint8_t* pos() const { return p_; }

private:
    bool need(size_t n);
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

class ByteWriter {
public:
    std::vector<uint8_t>& bytes() { return out_; }
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void ul(const UL& v) { out_.insert(out_.end(), v.b, v.b + 16); }
    void raw(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }

private:
    std::vector<uint8_t> out_;
};

uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
uint64_t get_u64(const uint8_t* p);

}  // namespace mxf
