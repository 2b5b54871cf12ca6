// Rice/exp-Golomb codewords of the ProRes bitstream: the precomputed code
// table of the ten codebooks in use, the small tables that pick a codebook
// from the previous run, level or DC code, and the bit writer and reader.
//
// Codebook byte: bits 7..5 rice order r, bits 4..2 exp-Golomb order e,
// bits 1..0 switch value s. Value n < (s + 1) << r is coded as n >> r zero
// bits, a one, then the low r bits of n; larger values as
// m = n - ((s + 1) << r) + 2^e in binary behind floor(log2 m) - e + s + 1
// zero bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ProRes {

constexpr int kCodebookRows = 10;
constexpr uint32_t kMaxCodeValue = 32768;  // values must be below this

// Row c, value n: low 16 bits the code (right-aligned), high 16 bits its
// length. Rows in order 0x04 0x28 0x4C 0x70 0xB8 0x05 0x29 0x4D 0x06 0x0A.
extern const uint32_t* const codewords_lut;
extern const uint8_t codewords_rows[kCodebookRows];
// 0x04 0x28 0x4D 0x70 0xB8 0x04 0x28 0x4C 0x05 0x29 0x06 0x0A: positions 0..3
// adapt the DC differences, position 4 codes the first DC.
inline constexpr uint8_t codebook_lut[12] = {0x04, 0x28, 0x4D, 0x70, 0xB8, 0x04,
                                             0x28, 0x4C, 0x05, 0x29, 0x06, 0x0A};
// 32768 x the codewords_lut row of each codebook_lut position.
inline constexpr uint32_t codebook_lut_lut[12] = {
    0 * 32768, 1 * 32768, 7 * 32768, 3 * 32768, 4 * 32768, 0 * 32768,
    1 * 32768, 2 * 32768, 5 * 32768, 6 * 32768, 8 * 32768, 9 * 32768,
};

namespace detail {
constexpr uint8_t position_of(uint8_t codebook) {
    for (uint8_t p = 0; p < 12; ++p)
        if (codebook_lut[p] == codebook) return p;
    return 0xFF;
}
constexpr uint8_t run_codebook(int run) {
    constexpr uint8_t first[15] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                   0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28};
    return run < 15 ? first[run] : 0x4C;
}
template <typename F>
constexpr std::array<uint8_t, 2048> table_2048(F f) {
    std::array<uint8_t, 2048> t{};
    for (int i = 0; i < 2048; ++i) t[i] = f(i);
    return t;
}
constexpr std::array<uint8_t, 256> log2_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 2; i < 256; ++i) t[i] = static_cast<uint8_t>(t[i / 2] + 1);
    return t;
}
}  // namespace detail

// Codebook byte (and its codebook_lut position) for the previous run;
// runs of 15 and more share the last entry.
inline constexpr std::array<uint8_t, 2048> run_to_codebook =
    detail::table_2048([](int i) { return detail::run_codebook(i); });
inline constexpr std::array<uint8_t, 2048> run_to_codebook_lut =
    detail::table_2048([](int i) { return detail::position_of(detail::run_codebook(i)); });
// Codebook byte (and position) for min(previous level, 9).
inline constexpr uint8_t level_to_codebook[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};
inline constexpr uint8_t level_to_codebook_lut[10] = {
    detail::position_of(0x04), detail::position_of(0x0A), detail::position_of(0x05), detail::position_of(0x06),
    detail::position_of(0x04), detail::position_of(0x28), detail::position_of(0x28), detail::position_of(0x28),
    detail::position_of(0x28), detail::position_of(0x4C)};
inline constexpr std::array<uint8_t, 256> log2_lut = detail::log2_table();

constexpr uint32_t kFirstDcPosition = 4;
constexpr uint8_t kFirstDcCodebook = 0xB8;
constexpr uint32_t kRunStart = 4;    // previous run before a component's first AC
constexpr uint32_t kLevelStart = 2;  // previous level likewise

// Table lookups are clamped so a run or level read from a damaged stream
// can never index past a table.
inline uint32_t run_index(uint32_t run) { return run < 15 ? run : 15; }
inline uint32_t level_index(uint32_t level) { return level < 9 ? level : 9; }
inline uint8_t codebook_for_run(uint32_t run) { return run_to_codebook[run_index(run)]; }
inline uint8_t codebook_for_level(uint32_t level) { return level_to_codebook[level_index(level)]; }
inline uint32_t position_for_run(uint32_t run) { return run_to_codebook_lut[run_index(run)]; }
inline uint32_t position_for_level(uint32_t level) { return level_to_codebook_lut[level_index(level)]; }

// Index of `value` coded with the codebook at `position` of codebook_lut,
// for the list form that avx::estimate / avx::encode take.
inline uint32_t code_entry(uint32_t value, uint32_t position) {
    return value + codebook_lut_lut[position];
}

// One lookup; value must be below 32768.
inline void encode_rice_exp(uint32_t& bits, uint32_t& length, uint32_t value, uint32_t position) {
    const uint32_t e = codewords_lut[value + codebook_lut_lut[position]];
    bits = e & 0xFFFF;
    length = e >> 16;
}
inline uint32_t estimate_rice_exp(uint32_t value, uint32_t position) {
    return codewords_lut[value + codebook_lut_lut[position]] >> 16;
}
// floor(log2 v) of a 16-bit value, 0 for 0.
inline uint32_t log2_short(uint32_t v) {
    v &= 0xFFFF;
    return v >> 8 ? 8u + log2_lut[v >> 8] : log2_lut[v];
}

// Code of any value with any codebook byte, computed from the rule (the
// table covers only the ten codebooks in use). Length in bits, code in the
// low bits of the result.
struct Codeword {
    uint32_t bits;
    uint32_t length;
};
Codeword rice_exp_code(uint32_t value, uint8_t codebook);

// Plain lookups over lists of code entries (see code_entry): the sum of
// their lengths, and each entry replaced by its table word.
uint32_t estimate_entries(const uint32_t* entries, size_t count);
void encode_entries(const uint32_t* entries, uint32_t* out, size_t count);

namespace avx {
// AVX2 variants of estimate_entries / encode_entries (entries masked to 30
// bits); same results. Reached through entropy_kernels() (prores_kernels.h).
uint32_t estimate(const uint32_t* entries, size_t count);
void encode(const uint32_t* entries, uint32_t* out, size_t count);
// Most non-zero AC values of one component (32 blocks x 63).
constexpr int kMaxPairs = 32 * 63;
// The (run, level) entry pairs of a component's `count` AC levels (scan
// order, stored as magnitude << 1 | sign), written to out as the plain
// coder lists them: run + run_rows[previous run, at most 15], then
// magnitude - 1 + level_rows[previous magnitude, at most 9] with the sign
// in bit 30; the first pair's "previous" are first_run and first_level.
// count <= kMaxPairs; out must hold 2 * (pairs rounded up to 8) entries.
// Returns the number of pairs.
int collect_pairs(const int16_t* ac, int count, const uint32_t* run_rows, const uint32_t* level_rows,
                  uint32_t first_run, uint32_t first_level, uint32_t* out);
}  // namespace avx

// Bit writer: codes are packed from the most significant bit of a 64-bit
// accumulator and stored 8 bytes at a time, big-endian. It never writes
// past its capacity; overflowed() tells that bits were dropped.
class BitWriter {
public:
    BitWriter() = default;
    BitWriter(uint8_t* dst, size_t capacity) { reset(dst, capacity); }

    void reset(uint8_t* dst, size_t capacity) {
        dst_ = dst;
        capacity_ = capacity;
        pos_ = 0;
        acc_ = 0;
        used_ = 0;
        overflow_ = false;
    }

    // length 0..32; bits above `length` must be zero.
    void put(uint32_t bits, uint32_t length) {
        if (length == 0) return;
        const uint32_t room = 64 - used_;
        if (length < room) {
            acc_ |= static_cast<uint64_t>(bits) << (room - length);
            used_ += length;
            return;
        }
        const uint32_t rest = length - room;
        acc_ |= static_cast<uint64_t>(bits) >> rest;
        store8(acc_);
        acc_ = rest ? static_cast<uint64_t>(bits) << (64 - rest) : 0;
        used_ = rest;
    }

    // Writes what is left, ceil(bits / 8) bytes with zero padding; returns
    // the number of bytes written since reset.
    size_t finish() {
        const uint32_t bytes = (used_ + 7) / 8;
        for (uint32_t i = 0; i < bytes; ++i) store1(static_cast<uint8_t>(acc_ >> (56 - 8 * i)));
        acc_ = 0;
        used_ = 0;
        return pos_;
    }

    size_t bytes_written() const { return pos_; }
    bool overflowed() const { return overflow_; }

private:
    void store8(uint64_t v) {
        if (pos_ + 8 > capacity_) {
            for (int i = 0; i < 8; ++i) store1(static_cast<uint8_t>(v >> (56 - 8 * i)));
            return;
        }
        for (int i = 0; i < 8; ++i) dst_[pos_ + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
        pos_ += 8;
    }
    void store1(uint8_t b) {
        if (pos_ >= capacity_) {
            overflow_ = true;
            return;
        }
        dst_[pos_++] = b;
    }

    uint8_t* dst_ = nullptr;
    size_t capacity_ = 0;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    uint32_t used_ = 0;
    bool overflow_ = false;
};

// Bit reader over one component's bytes: a 64-bit cache with the next bits
// left-aligned. Bits past the end read as zero; it never reads past `size`.
class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t size) { reset(data, size); }

    void reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = data ? size : 0;
        pos_ = 0;
        cache_ = 0;
        bits_ = 0;
        fill();
    }

    // Tops the cache up to at least 32 bits while bytes remain.
    void refill() {
        if (bits_ >= 32) return;
        if (size_ - pos_ >= 4) {
            const uint64_t w = (static_cast<uint64_t>(data_[pos_]) << 24) |
                               (static_cast<uint64_t>(data_[pos_ + 1]) << 16) |
                               (static_cast<uint64_t>(data_[pos_ + 2]) << 8) | data_[pos_ + 3];
            cache_ |= w << (32 - bits_);
            bits_ += 32;
            pos_ += 4;
            return;
        }
        while (pos_ < size_ && bits_ <= 56) {
            cache_ |= static_cast<uint64_t>(data_[pos_++]) << (56 - bits_);
            bits_ += 8;
        }
    }

    // Next n bits (0..32) as a number, consumed.
    uint32_t get(uint32_t n) {
        if (n == 0) return 0;
        const uint32_t v = static_cast<uint32_t>(cache_ >> (64 - n));
        skip(n);
        return v;
    }
    void skip(uint32_t n) {
        if (n >= 64) {
            cache_ = 0;
        } else {
            cache_ <<= n;
        }
        bits_ = n >= bits_ ? 0 : bits_ - n;
    }
    // Leading zero bits of the cache (64 when it holds no set bit).
    uint32_t leading_zeros() const { return cache_ ? static_cast<uint32_t>(__builtin_clzll(cache_)) : 64; }

    // True while a set bit is still to come (cache or bytes not yet read).
    bool more() {
        refill();
        if (cache_) return true;
        for (size_t i = pos_; i < size_; ++i)
            if (data_[i]) return true;
        return false;
    }
    bool cache_empty() const { return cache_ == 0; }
    size_t consumed() const { return pos_; }
    size_t size() const { return size_; }

private:
    void fill() {
        while (pos_ < size_ && bits_ <= 56) {
            cache_ |= static_cast<uint64_t>(data_[pos_++]) << (56 - bits_);
            bits_ += 8;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    uint64_t cache_ = 0;
    uint32_t bits_ = 0;
};

// Reads one codeword with a codebook byte. A damaged stream cannot make it
// read out of range; absurdly long zero prefixes give a large value that
// callers bound.
inline uint32_t read_rice_exp(BitReader& br, uint8_t codebook) {
    br.refill();
    const uint32_t r = codebook >> 5;
    const uint32_t e = (codebook >> 2) & 7;
    const uint32_t s = codebook & 3;
    uint32_t q = br.leading_zeros();
    if (q > 31) q = 31;
    if (q <= s) {
        br.skip(q + 1);
        br.refill();
        return (q << r) | br.get(r);
    }
    // Exp-Golomb: floor(log2 m) = q + e - s - 1, m read from its top one bit.
    const uint32_t log2m = q + e - s - 1;
    br.skip(q);
    br.refill();
    const uint32_t nbits = log2m + 1 > 32 ? 32 : log2m + 1;
    const uint32_t m = br.get(nbits);
    return m - (1u << e) + ((s + 1) << r);
}

}  // namespace ProRes
