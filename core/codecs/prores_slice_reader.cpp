#include "codecs/prores_slice_reader.h"

#include "codecs/prores_entropy.h"

namespace ProRes {
namespace {

// A codebook byte taken apart once: rice order, exp-Golomb order, switch.
struct Codebook {
    uint8_t r, e, s;
};
constexpr Codebook split(uint8_t cb) { return {uint8_t(cb >> 5), uint8_t((cb >> 2) & 7), uint8_t(cb & 3)}; }

struct Codebooks {
    Codebook run[16];
    Codebook level[10];
    Codebook dc[4];
    Codebook first_dc;
};
constexpr Codebooks make_codebooks() {
    Codebooks t{};
    for (uint32_t i = 0; i < 16; ++i) t.run[i] = split(run_to_codebook[i]);
    for (uint32_t i = 0; i < 10; ++i) t.level[i] = split(level_to_codebook[i]);
    constexpr uint8_t dc[4] = {0x04, 0x28, 0x4D, 0x70};
    for (int i = 0; i < 4; ++i) t.dc[i] = split(dc[i]);
    t.first_dc = split(kFirstDcCodebook);
    return t;
}
constexpr Codebooks kCodebooks = make_codebooks();

// A 64-bit cache with the next bits left-aligned. Bits past the end read
// as zero; `avail` may go negative once they are consumed.
class SliceBits {
public:
    SliceBits(const uint8_t* data, int size) : p_(data), end_(data + (size > 0 ? size : 0)) { refill(); }

    void refill() {
        if (avail_ > 32) return;
        if (far_from_end()) {
            refill_fast();
            return;
        }
        if (avail_ < 0) avail_ = 0;
        while (p_ < end_ && avail_ <= 56) {
            cache_ |= static_cast<uint64_t>(*p_++) << (56 - avail_);
            avail_ += 8;
        }
    }

    // At least 8 bytes left: a refill needs no check.
    bool far_from_end() const { return end_ - p_ >= 8; }

    // Tops the cache up to at least 56 bits without a branch; only while
    // far_from_end(). Bits already cached are loaded again in place.
    void refill_fast() {
        uint64_t w;
        __builtin_memcpy(&w, p_, 8);
        w = __builtin_bswap64(w);
        const int have = avail_ < 0 ? 0 : avail_;
        cache_ |= w >> have;
        p_ += (63 - have) >> 3;
        avail_ = have | 56;
    }

    // One codeword from the cache, the rice or exp-Golomb reading chosen
    // by a select rather than a branch (the choice is data-dependent and
    // mispredicts). The cache must be non-empty.
    bool code_select(const Codebook& cb, uint32_t& value) {
        const uint32_t r = cb.r, e = cb.e, s = cb.s;
        const uint32_t q = static_cast<uint32_t>(__builtin_clzll(cache_));
        const uint64_t top = cache_ << q;
        const uint32_t rice_len = q + 1 + r;
        const uint32_t rice = (q << r) + static_cast<uint32_t>(top >> (63 - r)) - (1u << r);
        int nbits = static_cast<int>(q + e) - static_cast<int>(s);
        nbits = nbits < 1 ? 1 : (nbits > 63 ? 63 : nbits);
        const uint32_t exp_len = q + static_cast<uint32_t>(nbits);
        const uint32_t exp = static_cast<uint32_t>((top >> (64 - nbits)) - (uint64_t(1) << e) + (uint64_t(s + 1) << r));
        const bool is_rice = q <= s;
        if (__builtin_expect(!is_rice && (q > 24 || static_cast<int>(exp_len) > avail_), 0))
            return code_cached(cb, value);
        value = is_rice ? rice : exp;
        consume(is_rice ? rice_len : exp_len);
        return true;
    }

    // True while a set bit is still to come.
    bool more() {
        refill();
        return cache_ != 0;
    }

    // One codeword with codebook byte cb. False for a code that cannot
    // occur (no set bit left, or longer than the cache can hold).
    bool code(const Codebook& cb, uint32_t& value) {
        refill();
        return code_cached(cb, value);
    }

    // The same without topping up the cache first: the caller knows enough
    // bits are cached for any code of a valid stream.
    bool code_cached(const Codebook& cb, uint32_t& value) {
        if (!cache_) return false;
        const uint32_t r = cb.r, e = cb.e, s = cb.s;
        const uint32_t q = static_cast<uint32_t>(__builtin_clzll(cache_));
        if (q <= s) {
            value = (q << r) + static_cast<uint32_t>((cache_ << q) >> (63 - r)) - (1u << r);
            consume(q + 1 + r);
            return true;
        }
        // No value below 2^32 has a longer prefix.
        if (q > 40) return false;
        const uint32_t nbits = q + e - s;
        uint64_t m;
        if (static_cast<int>(q + nbits) > avail_) {
            consume(q);
            refill();
            m = cache_ >> (64 - nbits);
            consume(nbits);
        } else {
            m = (cache_ << q) >> (64 - nbits);
            consume(q + nbits);
        }
        const uint64_t v = m - (uint64_t(1) << e) + (uint64_t(s + 1) << r);
        if (v > 0xFFFFFFFFull) return false;
        value = static_cast<uint32_t>(v);
        return true;
    }

    int avail() const { return avail_; }
    bool empty() const { return cache_ == 0; }

    // Sign bit, from the cache.
    uint32_t sign() {
        const uint32_t b = static_cast<uint32_t>(cache_ >> 63);
        consume(1);
        return b;
    }

private:
    void consume(uint32_t n) {
        cache_ <<= n;
        avail_ -= static_cast<int>(n);
    }

    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t cache_ = 0;
    int avail_ = 0;
};

}  // namespace

bool decode_component(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* offsets,
                      const uint8_t* scan) {
    if (!data || size <= 0) return size == 0;
    SliceBits bits(data, size);
    const int blocks = 1 << log2_blocks;

    // DC: the first absolute, the others as adaptive differences.
    uint32_t code;
    if (!bits.code(kCodebooks.first_dc, code)) return false;
    // Wrapping arithmetic: a damaged stream may run the DC anywhere.
    uint32_t dc = (code >> 1) ^ (0u - (code & 1));
    area[offsets[0]] = static_cast<int16_t>(static_cast<uint16_t>(dc));
    uint32_t index = 3;
    uint32_t negative = 0;
    for (int b = 1; b < blocks; ++b) {
        if (!bits.code(kCodebooks.dc[index], code)) return false;
        if (code == 0) {
            negative = 0;
            index = 0;
        } else {
            negative ^= code & 1;
            const uint32_t delta = (code >> 1) + (code & 1);
            dc += negative ? 0u - delta : delta;
            index = delta < 3 ? delta : 3;
        }
        area[offsets[b]] = static_cast<int16_t>(static_cast<uint16_t>(dc));
    }

    // AC: runs and levels interleaved over the blocks, position by position.
    const uint32_t limit = 64u << log2_blocks;
    const uint32_t mask = static_cast<uint32_t>(blocks - 1);
    uint32_t pos = mask;
    uint32_t prev_run = kRunStart, prev_level = kLevelStart;
    // A run code of a valid stream takes at most 23 bits, a level code 32
    // and its sign 1: 56 cached bits hold them. Far from the end of the
    // data the cache is topped up without a test once per coefficient.
    while (bits.far_from_end()) {
        bits.refill_fast();
        if (bits.empty()) return true;
        uint32_t run, level;
        if (!bits.code_select(kCodebooks.run[prev_run < 15 ? prev_run : 15], run)) return false;
        if (run >= limit - pos - 1) return false;  // past the last coefficient
        pos += run + 1;
        if (bits.empty() || !bits.code_select(kCodebooks.level[prev_level < 9 ? prev_level : 9], level)) {
            if (!bits.code(kCodebooks.level[prev_level < 9 ? prev_level : 9], level)) return false;
        }
        ++level;
        if (bits.avail() < 1) bits.refill();
        const uint32_t value = bits.sign() ? 0u - level : level;
        area[offsets[pos & mask] + scan[pos >> log2_blocks]] = static_cast<int16_t>(static_cast<uint16_t>(value));
        prev_run = run;
        prev_level = level;
    }
    while (bits.more()) {
        uint32_t run, level;
        if (!bits.code_cached(kCodebooks.run[prev_run < 15 ? prev_run : 15], run)) return false;
        if (run >= limit - pos - 1) return false;  // past the last coefficient
        pos += run + 1;
        if (bits.avail() < 33) bits.refill();
        if (!bits.code_cached(kCodebooks.level[prev_level < 9 ? prev_level : 9], level)) return false;
        ++level;
        if (bits.avail() < 1) bits.refill();
        const uint32_t value = bits.sign() ? 0u - level : level;
        area[offsets[pos & mask] + scan[pos >> log2_blocks]] = static_cast<int16_t>(static_cast<uint16_t>(value));
        prev_run = run;
        prev_level = level;
    }
    return true;
}

}  // namespace ProRes
