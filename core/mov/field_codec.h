// Big-endian integer, fixed-point and string fields of atom payloads.
// Reads that run out of data yield the bytes that were there (missing bytes
// read as 0); callers detect truncation by the atom's final position check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Reader;

uint8_t read_u8(Reader* r);
uint16_t read_be16(Reader* r);
uint32_t read_be32(Reader* r);
uint64_t read_be64(Reader* r);

void write_u8(FILE* f, uint8_t v);
void write_be16(FILE* f, uint16_t v);
void write_be32(FILE* f, uint32_t v);
void write_be64(FILE* f, uint64_t v);
void write_bytes(FILE* f, const void* data, size_t n);

// Fixed-point values travel as their raw bit patterns.
unsigned read_float16_16(Reader* r);
void write_float16_16(FILE* f, unsigned v);
unsigned read_float2_30(Reader* r);
void write_float2_30(FILE* f, unsigned v);
unsigned short read_float8_8(Reader* r);
void write_float8_8(FILE* f, unsigned short v);
// The 3x3 display matrix of movie and track headers: 16.16 values but for
// the last column, which is 2.30.
void read_matrix(Reader* r, unsigned m[9]);
void write_matrix(FILE* f, const unsigned m[9]);

// Count byte, then max(count, minimum) characters; zero bytes among them
// become spaces.
std::string read_counted_string(Reader* r, int minimum);
// Up to a zero byte (consumed, not stored) or `maximum` characters.
std::string read_c_string(Reader* r, int maximum);
// Padded with spaces to `minimum`, at most 255 characters.
void write_counted_string(FILE* f, const std::string& text, int minimum);
void write_c_string(FILE* f, const std::string& text);

// A fixed 32-byte name field (count byte, 31 bytes of text) of a sample
// entry. The name reads as the 31 text bytes with zero bytes as spaces; the
// field itself is kept in `raw` so that it can be written back unchanged.
std::string read_name_field32(Reader* r, unsigned char raw[32], bool* complete);
// Writes `raw` when given, else the name as a counted string padded to 31.
void write_name_field32(FILE* f, const std::string& name, const unsigned char* raw);

// Decoding helpers over bytes already in memory.
inline uint16_t load_be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t load_be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t load_be64(const unsigned char* p) { return (uint64_t(load_be32(p)) << 32) | load_be32(p + 4); }
