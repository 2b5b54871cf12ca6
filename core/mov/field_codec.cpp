/*
 * Implements the big-endian field codec over a Reader and a FILE stream. Every integer read or
 * write goes through read_be or write_be, which handle 1 to 8 bytes with the most significant
 * first. Fixed-point fields are these integers passed through unchanged. The string helpers build
 * on single-byte reads and write_bytes.
 */
#include "mov/field_codec.h"

#include "mov/reader.h"

#include <algorithm>

namespace {

// The buffer starts zeroed, so a short read leaves the missing bytes as 0. For example, reading 2
// bytes 0x12 0x34 gives 0x1234. n must not exceed 8.
uint64_t read_be(Reader* r, unsigned n) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    r->read(b, n);
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}

void write_be(FILE* f, uint64_t v, unsigned n) {
    unsigned char b[8];
    // Emits the low n bytes of v, highest first; higher bytes are dropped. For example, v =
    // 0x12345 with n = 2 writes 0x23 0x45.
    for (unsigned i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
    std::fwrite(b, 1, n, f);
}

}  // namespace

uint8_t read_u8(Reader* r) { return static_cast<uint8_t>(read_be(r, 1)); }
uint16_t read_be16(Reader* r) { return static_cast<uint16_t>(read_be(r, 2)); }
uint32_t read_be32(Reader* r) { return static_cast<uint32_t>(read_be(r, 4)); }
uint64_t read_be64(Reader* r) { return read_be(r, 8); }

void write_u8(FILE* f, uint8_t v) { write_be(f, v, 1); }
void write_be16(FILE* f, uint16_t v) { write_be(f, v, 2); }
void write_be32(FILE* f, uint32_t v) { write_be(f, v, 4); }
void write_be64(FILE* f, uint64_t v) { write_be(f, v, 8); }
void write_bytes(FILE* f, const void* data, size_t n) {
    if (n) std::fwrite(data, 1, n, f);
}

unsigned read_float16_16(Reader* r) { return read_be32(r); }
void write_float16_16(FILE* f, unsigned v) { write_be32(f, v); }
unsigned read_float2_30(Reader* r) { return read_be32(r); }
void write_float2_30(FILE* f, unsigned v) { write_be32(f, v); }
unsigned short read_float8_8(Reader* r) { return read_be16(r); }
void write_float8_8(FILE* f, unsigned short v) { write_be16(f, v); }

void read_matrix(Reader* r, unsigned m[9]) {
    // Indices 2, 5 and 8 (the last column of each row) are 2.30; all others are 16.16.
    for (int i = 0; i < 9; ++i) m[i] = (i % 3 == 2) ? read_float2_30(r) : read_float16_16(r);
}

void write_matrix(FILE* f, const unsigned m[9]) {
    for (int i = 0; i < 9; ++i) (i % 3 == 2) ? write_float2_30(f, m[i]) : write_float16_16(f, m[i]);
}

std::string read_counted_string(Reader* r, int minimum) {
    unsigned char count = 0;
    r->read(&count, 1);
    // Reads max(count, minimum) bytes even when count is smaller, so a fixed-width field is
    // consumed whole. For example, count 5 with minimum 31 reads 31 characters. The cap of 255
    // keeps the read within buf.
    int c = std::max<int>(count, minimum);
    c = std::min(c, 255);
    unsigned char buf[256] = {};
    r->read(buf, static_cast<unsigned>(c));
    for (int i = 0; i < c; ++i)
        if (buf[i] == 0) buf[i] = ' ';
    return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(c));
}

std::string read_c_string(Reader* r, int maximum) {
    std::string s;
    while (static_cast<int>(s.size()) < maximum) {
        char ch = 0;
        // End of data ends the string without an error, just as a zero byte does.
        if (r->read(&ch, 1) != 1) break;
        if (ch == 0) break;
        s.push_back(ch);
    }
    return s;
}

void write_counted_string(FILE* f, const std::string& text, int minimum) {
    std::string s = text;
    // For example, "abc" with minimum 31 is padded to 31 characters, and its count byte is 31.
    if (minimum > 0 && static_cast<int>(s.size()) < minimum) s.append(static_cast<size_t>(minimum) - s.size(), ' ');
    // Strings longer than 255 are cut so the length fits the single count byte.
    if (s.size() > 255) s.resize(255);
    write_u8(f, static_cast<uint8_t>(s.size()));
    write_bytes(f, s.data(), s.size());
}

std::string read_name_field32(Reader* r, unsigned char raw[32], bool* complete) {
    // Zeroing first means a short read leaves zeros in the missing bytes, which become spaces in
    // the name.
    std::fill(raw, raw + 32, 0);
    const unsigned got = r->read(raw, 32);
    if (complete) *complete = got == 32;
    // Skips the count byte and always takes all 31 text bytes, whatever the count says.
    std::string name(reinterpret_cast<const char*>(raw + 1), 31);
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
}

void write_name_field32(FILE* f, const std::string& name, const unsigned char* raw) {
    if (raw) {
        write_bytes(f, raw, 32);
        return;
    }
    // Cut to 31 and padded to 31, so the field is always 32 bytes: the count byte plus 31
    // characters.
    write_counted_string(f, name.size() > 31 ? name.substr(0, 31) : name, 31);
}

void write_c_string(FILE* f, const std::string& text) {
    write_bytes(f, text.data(), text.size());
    // The terminating zero is written after the text.
    write_u8(f, 0);
}
