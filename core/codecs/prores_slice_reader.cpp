#include "codecs/prores_slice_reader.h"

#include "codecs/prores_entropy.h"

#include <array>
#include <cstdint>
#include <vector>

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
        // A code filling all 64 cached bits takes the careful path: the
        // cache cannot be shifted by its own width.
        if (__builtin_expect(!is_rice && (q > 24 || static_cast<int>(exp_len) > avail_ - (avail_ >> 6)), 0))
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
            consume_wide(q + 1 + r);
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
            consume_wide(nbits);
        } else {
            m = (cache_ << q) >> (64 - nbits);
            consume_wide(q + nbits);
        }
        const uint64_t v = m - (uint64_t(1) << e) + (uint64_t(s + 1) << r);
        if (v > 0xFFFFFFFFull) return false;
        value = static_cast<uint32_t>(v);
        return true;
    }

    int avail() const { return avail_; }
    bool empty() const { return cache_ == 0; }

    // The reader's position and cache, for a loop that keeps them in
    // registers and hands them back before calling anything else here.
    struct Window {
        const uint8_t* p;
        uint64_t cache;
        int avail;
    };
    Window window() const { return {p_, cache_, avail_}; }
    void set_window(const Window& w) {
        p_ = w.p;
        cache_ = w.cache;
        avail_ = w.avail;
    }
    const uint8_t* end() const { return end_; }

    // The next n bits (1..32) without consuming them; the caller knows
    // they are cached.
    uint32_t peek(int n) const { return static_cast<uint32_t>(cache_ >> (64 - n)); }
    void skip(uint32_t n) { consume(n); }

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
    // The same for n up to 64: a damaged code can use every cached bit.
    void consume_wide(uint32_t n) {
        cache_ = n >= 64 ? 0 : cache_ << n;
        avail_ -= static_cast<int>(n);
    }

    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t cache_ = 0;
    int avail_ = 0;
};

// Pairs in one step: a run code, a level code and a sign bit that together
// fit in the next kPeekBits bits are read with a single table lookup. The
// table has one row per pair of codebooks in use (the previous run picks
// one, the previous level the other); a row is indexed by the next
// kPeekBits bits. An entry holds the pair's bit count, the run, the
// signed level, and the row of the pair that follows. A pair whose run
// code fits but not the rest has a bit count of 0, its run, the run
// code's length in place of the level, and the class of the next run
// code in place of the row; a pair whose run code does not fit has 0.
// The table is built for two widths: kPeekBits, and kWidePeekBits for
// sparse components (the light profiles), whose long runs make more pairs
// too long for kPeekBits; dense ones read faster from the smaller table.
// A lane's row is kept for kPeekBits whichever table it reads.
template <int P>
struct Layout {
    static constexpr uint32_t len_mask = 15;
    static constexpr uint32_t run_mask = (1u << (P - 4)) - 1;
    static constexpr int level_shift = P + 6;
    static constexpr uint32_t row_mask = 63u << P;
};
constexpr int kPeekBits = 10;
constexpr int kWidePeekBits = 11;
constexpr uint32_t kLenMask = Layout<kPeekBits>::len_mask;
constexpr uint32_t kRunMask = Layout<kPeekBits>::run_mask;
constexpr int kLevelShift = Layout<kPeekBits>::level_shift;
constexpr uint32_t kRowMask = Layout<kPeekBits>::row_mask;

// Codebook classes: each distinct codebook the previous run (or level)
// can select is one class.
struct Classes {
    uint8_t run_class[16];
    uint8_t level_class[10];
    uint8_t run_codebook[16];
    uint8_t level_codebook[10];
    int runs = 0;
    int levels = 0;
};
constexpr Classes make_classes() {
    Classes c{};
    for (int i = 0; i < 16; ++i) {
        const uint8_t cb = run_to_codebook[size_t(i)];
        int k = 0;
        while (k < c.runs && c.run_codebook[k] != cb) ++k;
        if (k == c.runs) c.run_codebook[c.runs++] = cb;
        c.run_class[i] = static_cast<uint8_t>(k);
    }
    for (int i = 0; i < 10; ++i) {
        const uint8_t cb = level_to_codebook[i];
        int k = 0;
        while (k < c.levels && c.level_codebook[k] != cb) ++k;
        if (k == c.levels) c.level_codebook[c.levels++] = cb;
        c.level_class[i] = static_cast<uint8_t>(k);
    }
    return c;
}
constexpr Classes kClasses = make_classes();
constexpr int kStates = kClasses.runs * kClasses.levels;
static_assert(kStates <= 64, "the state field holds 6 bits");

constexpr uint32_t state_of(uint32_t previous_run, uint32_t previous_level) {
    return uint32_t(kClasses.run_class[previous_run < 15 ? previous_run : 15]) * uint32_t(kClasses.levels) +
           kClasses.level_class[previous_level < 9 ? previous_level : 9];
}
inline const Codebook& run_codebook(uint32_t state) {
    static constexpr auto books = [] {
        std::array<Codebook, 16> t{};
        for (int i = 0; i < kClasses.runs; ++i) t[size_t(i)] = split(kClasses.run_codebook[i]);
        return t;
    }();
    return books[state / uint32_t(kClasses.levels)];
}
inline const Codebook& level_codebook(uint32_t state) {
    static constexpr auto books = [] {
        std::array<Codebook, 16> t{};
        for (int i = 0; i < kClasses.levels; ++i) t[size_t(i)] = split(kClasses.level_codebook[i]);
        return t;
    }();
    return books[state % uint32_t(kClasses.levels)];
}

// One codeword of `bits` (left-aligned) from bit `used` on, by the same
// rule as SliceBits; false when it does not end within `width` bits.
bool table_code(uint64_t bits, uint32_t& used, const Codebook& cb, uint32_t& value, uint32_t width) {
    const uint64_t c = bits << used;
    if (!c) return false;
    const uint32_t q = static_cast<uint32_t>(__builtin_clzll(c));
    uint32_t length;
    if (q <= cb.s) {
        length = q + 1 + cb.r;
        value = (q << cb.r) + static_cast<uint32_t>((c << q) >> (63 - cb.r)) - (1u << cb.r);
    } else {
        const uint32_t nbits = q + cb.e - cb.s;
        length = q + nbits;
        if (length > width) return false;
        const uint64_t m = (c << q) >> (64 - nbits);
        value = static_cast<uint32_t>(m - (uint64_t(1) << cb.e) + (uint64_t(cb.s + 1) << cb.r));
    }
    if (used + length > width) return false;
    used += length;
    return true;
}

// A run code, a level code and a sign from bit `used` on, under the
// codebooks of `state`, within `width` bits and with the run at most
// `run_mask`. Returns 0 when the run does not fit, 1 when only the run does
// (`used` then ends it), 2 for the whole pair (`used` ends the sign).
int table_pair(uint64_t bits, uint32_t& used, uint32_t state, uint32_t width, uint32_t run_mask, uint32_t& run,
               uint32_t& level, int32_t& value) {
    if (!table_code(bits, used, run_codebook(state), run, width) || run > run_mask) return 0;
    uint32_t at = used;
    if (!table_code(bits, at, level_codebook(state), level, width) || at + 1 > width) return 1;
    const bool negative = (bits << at) >> 63;
    used = at + 1;
    ++level;
    value = negative ? -int32_t(level) : int32_t(level);
    return 2;
}

// Level and sign in one step, after a run read from the pair table: per
// level codebook class, the next P bits give the bit count (0: it does not
// fit), the class of the next level code and the signed level.
constexpr uint32_t kLevelLenMask = 15;
constexpr int kLevelClassShift = 4;
constexpr int kSignedLevelShift = 7;

// The pair and level tables of width P. They are arrays at fixed
// addresses, so the loops need no register to find them, and are filled
// once, on first use (ready<Tables<P>>()).
template <int P>
struct Tables {
    static uint32_t pairs[size_t(kStates) << P];
    static uint16_t levels[size_t(kClasses.levels) << P];
    static void fill();
};
template <int P>
uint32_t Tables<P>::pairs[size_t(kStates) << P];
template <int P>
uint16_t Tables<P>::levels[size_t(kClasses.levels) << P];

template <int P>
void Tables<P>::fill() {
    using L = Layout<P>;
    for (uint32_t state = 0; state < uint32_t(kStates); ++state) {
        for (uint32_t i = 0; i < (1u << P); ++i) {
            const uint64_t bits = uint64_t(i) << (64 - P);
            uint32_t used = 0, run, level;
            int32_t value;
            uint32_t& t = pairs[(size_t(state) << P) + i];
            t = 0;
            const int got = table_pair(bits, used, state, P, L::run_mask, run, level, value);
            if (got == 0) continue;
            if (got == 1) {
                // The run alone: its length where the level goes, and the
                // class its run picks for the next run code.
                t = (run << 4) | (uint32_t(kClasses.run_class[run < 15 ? run : 15]) << P) | (used << L::level_shift);
                continue;
            }
            t = used | (run << 4) | (state_of(run, level) << P) | (static_cast<uint32_t>(value) << L::level_shift);
        }
    }
    for (int c = 0; c < kClasses.levels; ++c) {
        const Codebook cb = split(kClasses.level_codebook[c]);
        for (uint32_t i = 0; i < (1u << P); ++i) {
            const uint64_t bits = uint64_t(i) << (64 - P);
            uint32_t used = 0, level;
            uint16_t& t = levels[(size_t(c) << P) + i];
            t = 0;
            if (!table_code(bits, used, cb, level, P) || used + 1 > uint32_t(P)) continue;
            ++level;
            if (level > 255) continue;
            const bool negative = (bits << used) >> 63;
            const int32_t value = negative ? -int32_t(level) : int32_t(level);
            t = static_cast<uint16_t>((used + 1) |
                                      (uint32_t(kClasses.level_class[level < 9 ? level : 9]) << kLevelClassShift) |
                                      (static_cast<uint32_t>(value) << kSignedLevelShift));
        }
    }
}

// Fills a table on first use, once, whichever thread comes first.
template <class Table>
inline void ready() {
    static const bool filled = (Table::fill(), true);
    (void)filled;
}

// Two pairs in one step for dense components: per row and the next
// kPeekBits bits, both the pair there and the one after it when both fit
// (else the first alone, or 0 when the pair table does not hold it whole).
// Entry: bits 0..5 the bit count, 10..15 the row of the pair that
// follows, 16..23 and 24..31 the byte steps through places of the first
// and second pair (0 for none), 32..47 and 48..63 their signed levels (a
// lone pair's level twice, so that the second store repeats the first).
struct TwoPairs {
    static uint64_t pairs[size_t(kStates) << kPeekBits];
    static void fill() {
        for (uint32_t state = 0; state < uint32_t(kStates); ++state)
            for (uint32_t i = 0; i < (1u << kPeekBits); ++i) {
                const uint64_t bits = uint64_t(i) << (64 - kPeekBits);
                uint64_t& t = pairs[(size_t(state) << kPeekBits) + i];
                t = 0;
                uint32_t used = 0, run, level;
                int32_t value;
                uint32_t row = state;
                uint64_t steps[2] = {0, 0};
                int32_t values[2] = {0, 0};
                int n = 0;
                for (; n < 2; ++n) {
                    uint32_t at = used;
                    if (table_pair(bits, at, row, kPeekBits, kRunMask, run, level, value) < 2) break;
                    used = at;
                    steps[n] = 2 * (run + 1);
                    values[n] = value;
                    row = state_of(run, level);
                }
                if (n == 0) continue;
                if (n == 1) values[1] = values[0];
                t = used | (uint64_t(row) << kPeekBits) | (steps[0] << 16) | (steps[1] << 24) |
                    (uint64_t(static_cast<uint16_t>(values[0])) << 32) |
                    (uint64_t(static_cast<uint16_t>(values[1])) << 48);
            }
    }
};
uint64_t TwoPairs::pairs[size_t(kStates) << kPeekBits];

// The length of the run code of each run the pair table holds (below 64),
// per run codebook class: 64 entries a class.
const uint8_t* pair_run_lengths() {
    static const std::vector<uint8_t> lengths = [] {
        std::vector<uint8_t> t(size_t(kClasses.runs) * 64, 0);
        for (int c = 0; c < kClasses.runs; ++c) {
            const Codebook cb = split(kClasses.run_codebook[c]);
            for (uint32_t run = 0; run < 64; ++run) {
                uint32_t length;
                if (run < (uint32_t(cb.s) + 1) << cb.r) {
                    length = (run >> cb.r) + 1 + cb.r;
                } else {
                    // Exp-Golomb of order e on run - ((s + 1) << r) + (1 << e).
                    const uint32_t v = run - ((uint32_t(cb.s) + 1) << cb.r) + (1u << cb.e);
                    const uint32_t bits = 32 - uint32_t(__builtin_clz(v));
                    length = 2 * bits - cb.e + cb.s;  // q = bits - e + s zeros, then the bits
                }
                t[size_t(c) * 64 + run] = uint8_t(length);
            }
        }
        return t;
    }();
    return lengths.data();
}

// DC: the first absolute, the others as adaptive differences.
// Inlined so the reader can stay in registers in the callers.
__attribute__((always_inline)) inline bool decode_dc(SliceBits& bits, int16_t* area, int blocks,
                                                     const uint16_t* offsets) {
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
    return true;
}

}  // namespace

bool decode_component_reference(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* offsets,
                      const uint8_t* scan) {
    if (!data || size <= 0) return size == 0;
    SliceBits bits(data, size);
    const int blocks = 1 << log2_blocks;

    if (!decode_dc(bits, area, blocks, offsets)) return false;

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

namespace {

// DC differences in one step: a code of the codebook the previous
// difference picks, when it ends within the next kDcPeekBits bits, is
// read with one lookup. Entry: the code's length (0: it does not fit),
// the codebook of the next difference, and the code.
constexpr int kDcPeekBits = 10;
constexpr uint32_t kDcLenMask = 15;
constexpr int kDcCodeShift = 6;

std::array<uint16_t, (4u << kDcPeekBits)> make_dc_table() {
    std::array<uint16_t, (4u << kDcPeekBits)> t{};
    for (uint32_t index = 0; index < 4; ++index)
        for (uint32_t i = 0; i < (1u << kDcPeekBits); ++i) {
            uint32_t used = 0, code;
            const uint64_t bits = uint64_t(i) << (64 - kDcPeekBits);
            if (!table_code(bits, used, kCodebooks.dc[index], code, kDcPeekBits)) continue;
            if (code >= (1u << (16 - kDcCodeShift))) continue;
            const uint32_t delta = (code >> 1) + (code & 1);
            const uint32_t next = code == 0 ? 0 : (delta < 3 ? delta : 3);
            t[(index << kDcPeekBits) + i] = static_cast<uint16_t>(used | (next << 4) | (code << kDcCodeShift));
        }
    return t;
}
const std::array<uint16_t, (4u << kDcPeekBits)> kDcTable = make_dc_table();

enum class Step { stop_bad, stop_end, next };

// One pair code by code, as the reference's loop far from the end does it
// (the cache was just topped up). Kept out of line: it is rare, and the
// caller's loop keeps the reader in registers.
struct SlowResult {
    Step step;
    uint32_t pos;
    uint32_t row;
};
__attribute__((noinline)) SlowResult slow_pair(SliceBits& bits, int16_t* area, const uint16_t* places,
                                               uint32_t limit, uint32_t pos, uint32_t row) {
    if (bits.empty()) return {Step::stop_end, pos, row};
    const uint32_t state = row >> kPeekBits;
    uint32_t run, level;
    if (!bits.code_select(run_codebook(state), run)) return {Step::stop_bad, pos, row};
    if (run >= limit - pos - 1) return {Step::stop_bad, pos, row};  // past the last coefficient
    pos += run + 1;
    if (bits.empty() || !bits.code_select(level_codebook(state), level)) {
        if (!bits.code(level_codebook(state), level)) return {Step::stop_bad, pos, row};
    }
    ++level;
    if (bits.avail() < 1) bits.refill();
    const uint32_t value = bits.sign() ? 0u - level : level;
    area[places[pos]] = static_cast<int16_t>(static_cast<uint16_t>(value));
    return {Step::next, pos, state_of(run, level) << kPeekBits};
}

// One component's AC decoding, resumable: the table loop far from the end
// of the data, then the last bytes. Several components can share a loop
// (their codes depend on nothing outside them), so the processor works on
// one while it waits for another's table lookup.
struct AcLane {
    enum State { dc, table_loop, tail, done };
    SliceBits bits;
    const uint8_t* start;
    int16_t* area;
    const uint16_t* places;
    uintptr_t places_end;  // the address of places + limit
    uintptr_t last_word;   // the address of the last 8 bytes (reader's end - 8)
    uint32_t limit;
    uint32_t pos;
    uint32_t row;
    State state;
    bool ok;
    // The DC differences still to read (state dc): the places of their
    // blocks, and the running value, codebook and sign.
    const uint16_t* dc_at = nullptr;
    const uint16_t* dc_end = nullptr;
    uint32_t dc_value = 0;
    uint32_t dc_index = 3;
    uint32_t dc_negative = 0;
    // Reading the copy of the last bytes below, followed by zeros.
    bool padded = false;
    // The last (fewer than 8) bytes and room for kPadding zeros after them.
    static constexpr int kPadding = 16;
    alignas(8) uint8_t pad[8 + kPadding];

    AcLane(SliceBits b, const uint8_t* data, int16_t* a, const uint16_t* p, int log2_blocks)
        : bits(b),
          start(data),
          area(a),
          places(p),
          places_end(reinterpret_cast<uintptr_t>(p) + (64u << log2_blocks) * sizeof(uint16_t)),
          last_word(reinterpret_cast<uintptr_t>(b.end()) - 8),
          limit(64u << log2_blocks),
          pos((1u << log2_blocks) - 1),
          row(state_of(kRunStart, kLevelStart) << kPeekBits),
          state(table_loop),
          ok(true) {}
    static AcLane finished(bool ok) {
        AcLane l(SliceBits(nullptr, 0), nullptr, nullptr, nullptr, 0);
        l.state = done;
        l.ok = ok;
        return l;
    }
};

// Whether the table loop may finish a component from a zero-padded copy of
// its last bytes: the reader there reads zeros past the end as the
// code-by-code reading does, and ends where that one ends, unless a run of
// 33 or more zero bits comes before a set bit (that reading then stops at
// a cache of zeros, or fails where the padded one would read on). Three
// zero bytes in a row are in any such run; from 9 bytes before `p` on,
// they cover all that is still cached or unread.
bool may_pad(const uint8_t* start, const uint8_t* p, const uint8_t* end) {
    const uint8_t* from = p - start > 9 ? p - 9 : start;
    while (end > from && end[-1] == 0) --end;
    int zeros = 0;
    for (const uint8_t* q = from; q < end; ++q) {
        zeros = *q ? 0 : zeros + 1;
        if (zeros == 3) return false;
    }
    return true;
}

// The table loop of one lane keeps its reader, its place and the next
// table index in Regs, which is never address-taken so that it can live
// in registers; the rare paths save it into the lane, work on the lane
// and load it back. The same decisions as decode_component_reference,
// pair by pair: the cache is topped up before each pair exactly as there,
// and a pair the table does not hold takes the same code-by-code steps.
struct Regs {
    uint64_t cache;
    uint64_t avail;  // 0..63
    const uint8_t* p;
    // The address of places[pos], as a number: a damaged run may take it
    // past the end of places, where a pointer may not go.
    uintptr_t at;
    uint32_t index;      // row + the next kPeekBits bits
};

inline uint16_t place(const Regs& r) { return *reinterpret_cast<const uint16_t*>(r.at); }

template <int P>
__attribute__((always_inline)) inline void save(AcLane& l, const Regs& r) {
    l.bits.set_window({r.p, r.cache, static_cast<int>(r.avail)});
    l.pos = static_cast<uint32_t>((r.at - reinterpret_cast<uintptr_t>(l.places)) / sizeof(uint16_t));
    l.row = (r.index >> P) << kPeekBits;
}
// The lane's reader was topped up.
template <int P>
__attribute__((always_inline)) inline void load(const AcLane& l, Regs& r) {
    const SliceBits::Window w = l.bits.window();
    r.cache = w.cache;
    r.avail = static_cast<uint64_t>(w.avail);
    r.p = w.p;
    r.at = reinterpret_cast<uintptr_t>(l.places + l.pos);
    r.index = (l.row >> kPeekBits) << P | static_cast<uint32_t>(w.cache >> (64 - P));
}

// At the last 8 bytes (the lane's reader saved in it): goes on in the
// padded copy where that reads alike; false when the lane leaves the
// table loop (done, or on to its tail).
__attribute__((noinline)) bool leave_or_pad(AcLane& l) {
    if (l.padded) {
        // Everything cached or unread now lies in the zeros after the
        // copy: no set bit is left.
        l.state = AcLane::done;
        l.ok = true;
        return false;
    }
    SliceBits::Window w = l.bits.window();
    const uint8_t* end = l.bits.end();
    if (!may_pad(l.start, w.p, end)) {
        l.state = AcLane::tail;
        return false;
    }
    const int n = static_cast<int>(end - w.p);
    __builtin_memset(l.pad, 0, sizeof l.pad);
    __builtin_memcpy(l.pad, w.p, static_cast<size_t>(n));
    l.bits = SliceBits(l.pad, n + AcLane::kPadding);
    l.last_word = reinterpret_cast<uintptr_t>(l.bits.end()) - 8;
    l.padded = true;
    w.p = l.pad;
    l.bits.set_window(w);
    return true;
}

// The top of each pair of the reference's loop, on the lane: leaves (or
// goes on in the padded copy) at the last 8 bytes, else tops the cache
// up. False when the lane leaves the loop.
bool top_up(AcLane& l) {
    SliceBits::Window w = l.bits.window();
    // refill_fast treats a negative count as none.
    if (w.avail < 0) w.avail = 0;
    l.bits.set_window(w);
    if (l.bits.end() - w.p < 8 && !leave_or_pad(l)) return false;
    l.bits.refill_fast();
    return true;
}

// A pair the table does not hold, the lane saved at its top; false when
// the lane leaves the loop.
__attribute__((noinline)) bool slow_step(AcLane& l) {
    const SlowResult s = slow_pair(l.bits, l.area, l.places, l.limit, l.pos, l.row);
    if (s.step != Step::next) {
        l.state = AcLane::done;
        l.ok = s.step == Step::stop_end;
        return false;
    }
    l.pos = s.pos;
    l.row = s.row;
    return top_up(l);
}

// The level and sign of a pair whose run came from the pair table, code
// by code as the reference reads them (the lane saved with the run read
// and counted); then the top of the next pair. False when the lane leaves
// the loop.
__attribute__((noinline)) bool level_step(AcLane& l, uint32_t run, uint32_t state) {
    SliceBits& bits = l.bits;
    uint32_t level;
    if (bits.empty() || !bits.code_select(level_codebook(state), level)) {
        if (!bits.code(level_codebook(state), level)) {
            l.state = AcLane::done;
            l.ok = false;
            return false;
        }
    }
    ++level;
    if (bits.avail() < 1) bits.refill();
    const uint32_t value = bits.sign() ? 0u - level : level;
    l.area[l.places[l.pos]] = static_cast<int16_t>(static_cast<uint16_t>(value));
    l.row = state_of(run, level) << kPeekBits;
    return top_up(l);
}

// Takes a lane into registers, topped up for its first pair; false when it
// leaves the loop right away.
template <int P>
__attribute__((always_inline)) inline bool enter(AcLane& l, Regs& r) {
    if (!top_up(l)) return false;
    load<P>(l, r);
    return true;
}

// One pair; the reader was topped up for it. False when the lane leaves
// the loop (its state then says why, and the lane holds its reader).
// The end of a pair: the check for the last 8 bytes and the refill that
// the reference makes at the top of the next one. False when the lane
// leaves the loop.
template <int P>
__attribute__((always_inline)) inline bool next_pair(AcLane& l, Regs& r) {
    if (__builtin_expect(reinterpret_cast<uintptr_t>(r.p) > l.last_word, 0)) {
        save<P>(l, r);
        if (!leave_or_pad(l)) return false;
        r.p = l.bits.window().p;
    }
    // SliceBits::refill_fast on the registers ((63 - avail) >> 3 bytes
    // taken in, avail being 0..63 here).
    uint64_t word;
    __builtin_memcpy(&word, r.p, 8);
    word = __builtin_bswap64(word);
    r.cache |= word >> r.avail;
    r.p += 7 - (r.avail >> 3);
    r.avail |= 56;
    return true;
}

// A pair the table holds in part or not at all.
template <int P>
__attribute__((always_inline)) inline bool rare_step(AcLane& l, Regs& r, uint32_t e) {
    using L = Layout<P>;
    if (e == 0) {
        // Not even the run: code by code.
        save<P>(l, r);
        if (!slow_step(l)) return false;
        load<P>(l, r);
        return true;
    }
    // The run from the table, the level from the level table.
    r.at += (((e >> 4) & L::run_mask) + 1) * sizeof(uint16_t);
    if (r.at >= l.places_end) {  // past the last coefficient
        l.state = AcLane::done;
        l.ok = false;
        return false;
    }
    const uint32_t run_length = e >> L::level_shift;
    const uint32_t state = r.index >> P;
    r.cache <<= run_length;
    r.avail -= run_length;
    const uint32_t v = Tables<P>::levels[(state % uint32_t(kClasses.levels)) << P |
                                   static_cast<uint32_t>(r.cache >> (64 - P))];
    if (v == 0) {
        save<P>(l, r);
        if (!level_step(l, (e >> 4) & L::run_mask, state)) return false;
        load<P>(l, r);
        return true;
    }
    l.area[place(r)] = static_cast<int16_t>(static_cast<int16_t>(v) >> kSignedLevelShift);
    r.cache <<= v & kLevelLenMask;
    r.avail -= v & kLevelLenMask;
    r.index = ((e & L::row_mask) >> P) * uint32_t(kClasses.levels) + ((v >> kLevelClassShift) & 7);
    r.index = r.index << P | static_cast<uint32_t>(r.cache >> (64 - P));
    return next_pair<P>(l, r);
}

// One pair; the reader was topped up for it. False when the lane leaves
// the loop (its state then says why, and the lane holds its reader).
template <int P>
__attribute__((always_inline)) inline bool table_step(AcLane& l, Regs& r) {
    using L = Layout<P>;
    const uint32_t e = Tables<P>::pairs[r.index];
    if (__builtin_expect((e & L::len_mask) == 0, 0)) return rare_step<P>(l, r, e);
    r.at += (((e >> 4) & L::run_mask) + 1) * sizeof(uint16_t);
    if (__builtin_expect(r.at >= l.places_end, 0)) {  // past the last coefficient
        l.state = AcLane::done;
        l.ok = false;
        return false;
    }
    l.area[place(r)] = static_cast<int16_t>(static_cast<int32_t>(e) >> L::level_shift);
    const uint32_t length = e & L::len_mask;
    r.cache <<= length;
    r.avail -= length;
    // At least 46 bits are left: the next index needs no refill, so its
    // lookup does not wait for the refill's load.
    r.index = (e & L::row_mask) | static_cast<uint32_t>(r.cache >> (64 - P));
    return next_pair<P>(l, r);
}

// Up to two pairs in one step (dense components, kPeekBits). Far from
// the end the reference tops the cache up before the second pair as
// before the first: skipping that refill changes nothing read (the cache
// holds at least 46 bits), and the check for the last 8 bytes it makes
// there, and the one before the pair after, agree with each other while
// the reader is two bytes further from them. Nearer, and for pairs the
// table does not hold whole, one pair at a time.
__attribute__((always_inline)) inline bool two_step(AcLane& l, Regs& r) {
    if (__builtin_expect(reinterpret_cast<uintptr_t>(r.p) + 2 > l.last_word, 0)) return table_step<kPeekBits>(l, r);
    const uint64_t e = TwoPairs::pairs[r.index];
    if (__builtin_expect(e == 0, 0)) return table_step<kPeekBits>(l, r);
    r.at += (e >> 16) & 0xFF;
    if (__builtin_expect(r.at >= l.places_end, 0)) {  // past the last coefficient
        l.state = AcLane::done;
        l.ok = false;
        return false;
    }
    l.area[place(r)] = static_cast<int16_t>(static_cast<uint16_t>(e >> 32));
    r.at += (e >> 24) & 0xFF;
    if (__builtin_expect(r.at >= l.places_end, 0)) {
        l.state = AcLane::done;
        l.ok = false;
        return false;
    }
    l.area[place(r)] = static_cast<int16_t>(static_cast<uint16_t>(e >> 48));
    const uint32_t length = static_cast<uint32_t>(e) & 63;
    r.cache <<= length;
    r.avail -= length;
    r.index = (static_cast<uint32_t>(e) & kRowMask) | static_cast<uint32_t>(r.cache >> (64 - kPeekBits));
    return next_pair<kPeekBits>(l, r);
}

// The last bytes (all of a short component, as in narrow slices). The
// cache holds at least 33 bits of the stream here, or all of it: the table
// reads the next pair from it as the codes below would, and the reader
// then takes the same steps as they do (the run code, a refill where they
// refill, the level code, the sign), so it ends up exactly where the
// code-by-code reading would.
bool decode_tail(SliceBits& bits, int16_t* area, const uint16_t* places, uint32_t limit, uint32_t pos,
                 uint32_t row) {
    ready<Tables<kPeekBits>>();
    const uint32_t* table = Tables<kPeekBits>::pairs;
    const uint8_t* const run_lengths = pair_run_lengths();
    while (bits.more()) {
        const uint32_t e = table[row + bits.peek(kPeekBits)];
        if (__builtin_expect((e & kLenMask) != 0, 1)) {
            const uint32_t run = (e >> 4) & kRunMask;
            pos += run + 1;
            if (pos >= limit) return false;  // past the last coefficient
            const uint32_t run_length = run_lengths[((row >> kPeekBits) / uint32_t(kClasses.levels)) * 64 + run];
            bits.skip(run_length);
            if (bits.avail() < 33) bits.refill();
            bits.skip((e & kLenMask) - run_length - 1);
            if (bits.avail() < 1) bits.refill();
            bits.skip(1);
            area[places[pos]] = static_cast<int16_t>(static_cast<int32_t>(e) >> kLevelShift);
            row = e & kRowMask;
            continue;
        }
        const uint32_t state = row >> kPeekBits;
        uint32_t run, level;
        if (!bits.code_cached(run_codebook(state), run)) return false;
        if (run >= limit - pos - 1) return false;
        pos += run + 1;
        if (bits.avail() < 33) bits.refill();
        if (!bits.code_cached(level_codebook(state), level)) return false;
        ++level;
        if (bits.avail() < 1) bits.refill();
        const uint32_t value = bits.sign() ? 0u - level : level;
        area[places[pos]] = static_cast<int16_t>(static_cast<uint16_t>(value));
        row = state_of(run, level) << kPeekBits;
    }
    return true;
}

// Runs one lane to its end.
template <int P, bool Two>
__attribute__((always_inline)) inline bool step(AcLane& l, Regs& r) {
    return Two ? two_step(l, r) : table_step<P>(l, r);
}

template <int P, bool Two>
bool finish(AcLane& l) {
    if (l.state == AcLane::table_loop) {
        ready<Tables<P>>();
        if (Two) ready<TwoPairs>();
        Regs r;
        if (enter<P>(l, r))
            while (step<P, Two>(l, r)) {
            }
    }
    if (l.state == AcLane::tail) {
        l.ok = decode_tail(l.bits, l.area, l.places, l.limit, l.pos, l.row);
        l.state = AcLane::done;
    }
    return l.ok;
}

// Two lanes' table loops side by side until one of them leaves its loop.
template <int P, bool Two>
void side_by_side(AcLane& a, AcLane& b) {
    if (a.state != AcLane::table_loop || b.state != AcLane::table_loop) return;
    ready<Tables<P>>();
    if (Two) ready<TwoPairs>();
    Regs ra, rb;
    if (!enter<P>(a, ra)) return;
    if (!enter<P>(b, rb)) return;  // a holds its reader, topped up
    // Until one leaves; the other then gets its registers back.
    for (;;) {
        if (!step<P, Two>(a, ra)) {
            save<P>(b, rb);
            return;
        }
        if (!step<P, Two>(b, rb)) {
            save<P>(a, ra);
            return;
        }
    }
}

// A lane with its first DC read (absolute); the differences follow.
AcLane start_lane(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* places) {
    if (!data || size <= 0) return AcLane::finished(size == 0);
    if (log2_blocks < 0 || log2_blocks > 5) return AcLane::finished(false);
    SliceBits bits(data, size);
    uint32_t code;
    if (!bits.code(kCodebooks.first_dc, code)) return AcLane::finished(false);
    // Wrapping arithmetic: a damaged stream may run the DC anywhere. The
    // DC of block b sits at scan position 0 of it: places[b].
    const uint32_t dc = (code >> 1) ^ (0u - (code & 1));
    area[places[0]] = static_cast<int16_t>(static_cast<uint16_t>(dc));
    AcLane l(bits, data, area, places, log2_blocks);
    if (log2_blocks > 0) {
        l.state = AcLane::dc;
        l.dc_at = places + 1;
        l.dc_end = places + (1 << log2_blocks);
        l.dc_value = dc;
    }
    return l;
}

// The DC differences of a lane, as decode_dc reads them (the reader topped
// up before each code as there), with one lookup a code. The reader and
// codebook stay in registers as in the table loop; the running values,
// off the chain of lookups, stay in the lane.
struct DcRegs {
    uint64_t cache;
    int avail;
    const uint8_t* p;
    uint32_t index;
};
__attribute__((always_inline)) inline void dc_save(AcLane& l, const DcRegs& r) {
    l.bits.set_window({r.p, r.cache, r.avail});
    l.dc_index = r.index;
}
__attribute__((always_inline)) inline void dc_load(const AcLane& l, DcRegs& r) {
    const SliceBits::Window w = l.bits.window();
    r.cache = w.cache;
    r.avail = w.avail;
    r.p = w.p;
    r.index = l.dc_index;
}

// The code the table does not hold, or the refill near the end, on the
// lane; false for a code that cannot occur.
__attribute__((noinline)) void dc_refill(AcLane& l) { l.bits.refill(); }
__attribute__((noinline)) bool dc_code(AcLane& l, uint32_t& code) {
    return l.bits.code_cached(kCodebooks.dc[l.dc_index], code);
}

// One difference; false when the lane's DC is over (its state then says
// whether it goes on to the AC codes, and the lane holds its reader).
__attribute__((always_inline)) inline bool dc_step(AcLane& l, DcRegs& r) {
    // SliceBits::refill.
    if (r.avail <= 32) {
        if (__builtin_expect(l.bits.end() - r.p >= 8, 1)) {
            uint64_t word;
            __builtin_memcpy(&word, r.p, 8);
            word = __builtin_bswap64(word);
            const int have = r.avail < 0 ? 0 : r.avail;
            r.cache |= word >> have;
            r.p += (63 - have) >> 3;
            r.avail = have | 56;
        } else {
            dc_save(l, r);
            dc_refill(l);
            dc_load(l, r);
        }
    }
    uint32_t code;
    const uint32_t e = kDcTable[(r.index << kDcPeekBits) | static_cast<uint32_t>(r.cache >> (64 - kDcPeekBits))];
    if (__builtin_expect(e != 0, 1)) {
        r.cache <<= e & kDcLenMask;
        r.avail -= static_cast<int>(e & kDcLenMask);
        code = e >> kDcCodeShift;
        r.index = (e >> 4) & 3;
    } else {
        dc_save(l, r);
        if (!dc_code(l, code)) {
            l.state = AcLane::done;
            l.ok = false;
            return false;
        }
        dc_load(l, r);
        const uint32_t delta = (code >> 1) + (code & 1);
        r.index = code == 0 ? 0 : (delta < 3 ? delta : 3);
    }
    // As decode_dc, without branches (the signs follow the picture): a
    // zero difference clears the sign, an odd one flips it.
    const uint32_t negative = (l.dc_negative ^ (code & 1)) & (0u - static_cast<uint32_t>(code != 0));
    const uint32_t delta = (code >> 1) + (code & 1);
    l.dc_negative = negative;
    l.dc_value += (delta ^ (0u - negative)) + negative;
    l.area[*l.dc_at] = static_cast<int16_t>(static_cast<uint16_t>(l.dc_value));
    if (++l.dc_at == l.dc_end) {
        dc_save(l, r);
        l.state = AcLane::table_loop;
        return false;
    }
    return true;
}

void dc_finish(AcLane& l) {
    if (l.state != AcLane::dc) return;
    DcRegs r;
    dc_load(l, r);
    while (dc_step(l, r)) {
    }
}

// Two lanes' DC differences side by side until one of them is done.
void dc_side_by_side(AcLane& a, AcLane& b) {
    if (a.state != AcLane::dc || b.state != AcLane::dc) return;
    DcRegs ra, rb;
    dc_load(a, ra);
    dc_load(b, rb);
    for (;;) {
        if (!dc_step(a, ra)) {
            dc_save(b, rb);
            return;
        }
        if (!dc_step(b, rb)) {
            dc_save(a, ra);
            return;
        }
    }
}

}  // namespace

void coefficient_places(const uint16_t* offsets, const uint8_t* scan, int log2_blocks, uint16_t* places) {
    const uint32_t mask = (1u << log2_blocks) - 1;
    for (uint32_t pos = 0; pos < (64u << log2_blocks); ++pos)
        places[pos] = static_cast<uint16_t>(offsets[pos & mask] + scan[pos >> log2_blocks]);
}

namespace {

// Fewer bits a block than this make a component sparse (see Layout).
constexpr int kSparseBitsPerBlock = 80;

template <int P, bool Two>
void decode_ac(AcLane* lanes) {
    // The first two together; the one still in its loop then goes on
    // beside the third.
    side_by_side<P, Two>(lanes[0], lanes[1]);
    side_by_side<P, Two>(lanes[0].state == AcLane::table_loop ? lanes[0] : lanes[1], lanes[2]);
    for (int c = 0; c < 3; ++c) finish<P, Two>(lanes[c]);
}

}  // namespace

bool decode_component(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* places) {
    AcLane lane = start_lane(data, size, area, log2_blocks, places);
    dc_finish(lane);
    if (int64_t(size) * 8 < int64_t(kSparseBitsPerBlock) << (log2_blocks & 31))
        return finish<kWidePeekBits, false>(lane);
    return finish<kPeekBits, true>(lane);
}

void decode_components(const ComponentJob* jobs, bool* ok) {
    AcLane lanes[3] = {start_lane(jobs[0].data, jobs[0].size, jobs[0].area, jobs[0].log2_blocks, jobs[0].places),
                       start_lane(jobs[1].data, jobs[1].size, jobs[1].area, jobs[1].log2_blocks, jobs[1].places),
                       start_lane(jobs[2].data, jobs[2].size, jobs[2].area, jobs[2].log2_blocks, jobs[2].places)};
    // The DC differences likewise: the first two together, then the one
    // not yet done beside the third.
    dc_side_by_side(lanes[0], lanes[1]);
    dc_side_by_side(lanes[0].state == AcLane::dc ? lanes[0] : lanes[1], lanes[2]);
    for (AcLane& l : lanes) dc_finish(l);
    int64_t bits = 0, sparse_bits = 0;
    for (int c = 0; c < 3; ++c) {
        bits += int64_t(jobs[c].size > 0 ? jobs[c].size : 0) * 8;
        sparse_bits += int64_t(kSparseBitsPerBlock) << (jobs[c].log2_blocks & 31);
    }
    if (bits < sparse_bits)
        decode_ac<kWidePeekBits, false>(lanes);
    else
        decode_ac<kPeekBits, true>(lanes);
    for (int c = 0; c < 3; ++c) ok[c] = lanes[c].ok;
}

}  // namespace ProRes
