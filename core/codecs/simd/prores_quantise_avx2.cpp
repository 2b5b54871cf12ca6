// The encoder's quantiser sixteen values at a time, and the trial-size
// count that quantises and sizes a component's codes in one pass without
// writing levels or code lists.
#include "codecs/prores_entropy.h"
#include "codecs/prores_quantise.h"
#include "codecs/simd/pack_lanes.h"

#include <immintrin.h>

#include <array>

namespace ProRes {
namespace avx2 {

namespace {

// The ssse3 kernel's arithmetic (see there) on sixteen lanes.
inline __m256i quantise16(__m256i c, __m256i r) {
    const __m256i magnitude = _mm256_abs_epi16(c);
    const __m256i hi = _mm256_mulhi_epu16(magnitude, r);
    const __m256i lo = _mm256_mullo_epi16(magnitude, r);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low_rest = _mm256_andnot_si256(
        _mm256_cmpeq_epi16(_mm256_and_si256(lo, _mm256_set1_epi16(0x3FFF)), zero), _mm256_set1_epi16(1));
    const __m256i m = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(hi, 2), _mm256_srli_epi16(lo, 14)), low_rest);
    const __m256i even = _mm256_and_si256(m, _mm256_set1_epi16(static_cast<short>(0xFFFE)));
    const __m256i sign = _mm256_srli_epi16(c, 15);
    return _mm256_or_si256(even, _mm256_andnot_si256(_mm256_cmpeq_epi16(even, zero), sign));
}

inline __m128i quantise8(__m128i c, __m128i r) {
    return _mm256_castsi256_si128(quantise16(_mm256_castsi128_si256(c), _mm256_castsi128_si256(r)));
}

using prores_simd::NonZeroLevels;

// Codebook bytes by previous run (0..15) and previous magnitude (0..9).
constexpr std::array<uint8_t, 16> run_books() {
    std::array<uint8_t, 16> t{};
    for (int i = 0; i < 16; ++i) t[size_t(i)] = run_to_codebook[size_t(i)];
    return t;
}
constexpr std::array<uint8_t, 16> level_books() {
    std::array<uint8_t, 16> t{};
    for (int i = 0; i < 16; ++i) t[size_t(i)] = level_to_codebook[i < 9 ? i : 9];
    return t;
}
constexpr std::array<uint8_t, 16> run_book_table = run_books();
constexpr std::array<uint8_t, 16> level_book_table = level_books();

// Code length of value n with codebook byte cb per lane (prores_entropy.h):
// (n >> r) + 1 + r below (s + 1) << r, else 2 floor(log2 m) - e + s + 2
// with m = n - ((s + 1) << r) + 2^e; m < 2^24, so its float exponent is
// exact.
inline __m256i code_lengths(__m256i n, __m256i cb) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i r = _mm256_srli_epi32(cb, 5);
    const __m256i e = _mm256_and_si256(_mm256_srli_epi32(cb, 2), _mm256_set1_epi32(7));
    const __m256i s = _mm256_and_si256(cb, _mm256_set1_epi32(3));
    const __m256i limit = _mm256_sllv_epi32(_mm256_add_epi32(s, one), r);
    const __m256i small = _mm256_add_epi32(_mm256_add_epi32(_mm256_srlv_epi32(n, r), one), r);
    const __m256i m = _mm256_add_epi32(_mm256_sub_epi32(n, limit), _mm256_sllv_epi32(one, e));
    const __m256i lg =
        _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(m)), 23), _mm256_set1_epi32(127));
    const __m256i large =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_add_epi32(lg, lg), e), _mm256_add_epi32(s, _mm256_set1_epi32(2)));
    return _mm256_blendv_epi8(large, small, _mm256_cmpgt_epi32(limit, n));
}

// Codebook byte of each lane's index 0..15.
inline __m256i books(__m256i table, __m256i index) {
    return _mm256_and_si256(_mm256_shuffle_epi8(table, index), _mm256_set1_epi32(0xFF));
}

}  // namespace

void quantise_component(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels) {
    if (blocks % 16) {
        ssse3::quantise_component(coefficients, recip_scan, blocks, levels);
        return;
    }
    for (int pos = 0; pos < 64; ++pos) {
        const __m256i r = _mm256_set1_epi16(static_cast<short>(recip_scan[pos]));
        const int16_t* c = coefficients + pos * blocks;
        int16_t* out = levels + pos * blocks;
        for (int b = 0; b < blocks; b += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + b));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), quantise16(v, r));
        }
    }
}

uint32_t ac_bits(const int16_t* coefficients, const uint16_t* recip_scan, int blocks) {
    // The non-zero levels packed as the pair collector packs them, with
    // the first pair's previous run kRunStart and previous magnitude
    // kLevelStart.
    NonZeroLevels z(kRunStart, kLevelStart);
    int n = 0;
    const int16_t* ac = coefficients + blocks;
    const int count = 63 * blocks;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int j = 0;
    if (blocks % 8 == 0) {
        // Eight values share a scan position and so a reciprocal.
        for (int pos = 1; pos < 64; ++pos) {
            const __m256i r = _mm256_set1_epi16(static_cast<short>(recip_scan[pos]));
            const int end = j + blocks;
            for (; j + 16 <= end; j += 16) {
                const __m256i q = quantise16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ac + j)), r);
                n = z.pack(n, _mm256_castsi256_si128(q), j);
                n = z.pack(n, _mm256_extracti128_si256(q, 1), j + 8);
            }
            if (j < end) {
                const __m128i q = quantise8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j)),
                                            _mm256_castsi256_si128(r));
                n = z.pack(n, q, j);
                j += 8;
            }
        }
    } else {
        // Narrow components: each value's reciprocal laid out beside it.
        alignas(16) uint16_t recips[63 * 32];
        for (int pos = 1, k = 0; pos < 64; ++pos)
            for (int b = 0; b < blocks; ++b) recips[k++] = recip_scan[pos];
        for (; j + 8 <= count; j += 8)
            n = z.pack(n,
                       quantise8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(recips + j))),
                       j);
        for (; j < count; ++j) n = z.add(n, j, quantise_value(ac[j], recips[j]));
    }
    z.close(n);

    const __m256i run_table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run_book_table.data())));
    const __m256i level_table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(level_book_table.data())));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i fifteen = _mm256_set1_epi32(15);
    const __m256i nine = _mm256_set1_epi32(9);
    // Padding lanes past the last pair count nothing: their value and run
    // give lengths, which the mask drops.
    const __m256i pairs = _mm256_set1_epi32(n);
    __m256i sum = _mm256_setzero_si256();
    for (int p = 0; p < n; p += 8) {
        const NonZeroLevels::Group g = z.group(p);
        const __m256i run_book = books(run_table, _mm256_min_epu32(g.previous_run, fifteen));
        const __m256i level_book = books(level_table, _mm256_min_epu32(_mm256_srli_epi32(g.previous_value, 1), nine));
        const __m256i level = _mm256_sub_epi32(_mm256_srli_epi32(g.value, 1), one);
        const __m256i length = _mm256_add_epi32(
            _mm256_add_epi32(code_lengths(g.run, run_book), code_lengths(level, level_book)), one);
        const __m256i valid = _mm256_cmpgt_epi32(pairs, _mm256_add_epi32(lane, _mm256_set1_epi32(p)));
        sum = _mm256_add_epi32(sum, _mm256_and_si256(length, valid));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace avx2
}  // namespace ProRes
