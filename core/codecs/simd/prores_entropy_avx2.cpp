// Code-table lookups eight at a time with AVX2 gathers.
#include <immintrin.h>

#include <array>

#include "codecs/prores_entropy.h"
#include "codecs/simd/pack_lanes.h"

namespace ProRes {
namespace avx {

// Each entry's low 30 bits index codewords_lut and the upper 16 bits of every looked-up word are
// added up; the 0x3FFFFFFF mask clears bits 30 and 31, so a level entry from collect_pairs with
// bit 30 set indexes the same word as without it. The total wraps modulo 2^32.
uint32_t estimate(const uint32_t* entries, size_t count) {
    const int* table = reinterpret_cast<const int*>(codewords_lut);
    const __m256i mask = _mm256_set1_epi32(0x3FFFFFFF);
    __m256i sum = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i idx = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i)), mask);
        // Scale 4 steps the gather through 32-bit table words, one per lane.
        const __m256i words = _mm256_i32gather_epi32(table, idx, 4);
        sum = _mm256_add_epi32(sum, _mm256_srli_epi32(words, 16));
    }
    // Horizontal sum: fold the upper 128 bits onto the lower, then add the swapped 64-bit halves,
    // then adjacent lanes, leaving the sum of all eight lanes in lane 0.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    // The last count % 8 entries, with the same mask, so the result matches an all-vector pass.
    for (; i < count; ++i) total += codewords_lut[entries[i] & 0x3FFFFFFF] >> 16;
    return total;
}

// Same lookup as estimate, but each entry's whole table word is written to out[i] instead of
// summed.
void encode(const uint32_t* entries, uint32_t* out, size_t count) {
    const int* table = reinterpret_cast<const int*>(codewords_lut);
    const __m256i mask = _mm256_set1_epi32(0x3FFFFFFF);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i idx = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i)), mask);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(table, idx, 4));
    }
    for (; i < count; ++i) out[i] = codewords_lut[entries[i] & 0x3FFFFFFF];
}

}  // namespace avx
}  // namespace ProRes

namespace ProRes {
namespace avx {

namespace {

// Eight table entries picked by eight indices 0..15.
inline __m256i lookup16(__m256i low, __m256i high, __m256i index) {
    // The permute uses only the low three bits of each index, so both tables give entry index & 7.
    // The blend then takes the high table where the index exceeds 7: index 11 picks high[3], table
    // entry 11.
    const __m256i a = _mm256_permutevar8x32_epi32(low, index);
    const __m256i b = _mm256_permutevar8x32_epi32(high, index);
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
}

using prores_simd::NonZeroLevels;

}  // namespace

// Returns n, the count of non-zero ac values, and writes two words per pair: run_rows[min(previous
// run, 15)] plus the run, and level_rows[min(previous value >> 1, 9)] plus (value >> 1) - 1, with
// bit 0 of value moved to bit 30. Value 7 gives 2 plus its row, with bit 30 set.
int collect_pairs(const int16_t* ac, int count, const uint32_t* run_rows, const uint32_t* level_rows,
                  uint32_t first_run, uint32_t first_level, uint32_t* out) {
    static_assert(NonZeroLevels::kMax >= kMaxPairs, "room for every level");
    NonZeroLevels z(first_run, first_level);
    int n = 0;
    int j = 0;
    for (; j + 8 <= count; j += 8) n = z.pack(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j)), j);
    for (; j < count; ++j) n = z.add(n, j, ac[j]);
    // close comes before any group() read.
    z.close(n);

    // level_rows holds ten rows. Copying them into a zeroed 16-word array lets two 8-word loads
    // cover it, and the clamp to 9 keeps entries 10..15 from ever being picked. run_rows is loaded
    // directly as 16 words.
    alignas(32) uint32_t levels16[16] = {};
    for (int k = 0; k < 10; ++k) levels16[k] = level_rows[k];
    const __m256i run_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run_rows));
    const __m256i run_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run_rows + 8));
    const __m256i level_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels16));
    const __m256i level_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels16 + 8));
    const __m256i one = _mm256_set1_epi32(1);
    for (int p = 0; p < n; p += 8) {
        const NonZeroLevels::Group g = z.group(p);
        const __m256i run_row = lookup16(run_low, run_high, _mm256_min_epu32(g.previous_run, _mm256_set1_epi32(15)));
        const __m256i level_row = lookup16(
            level_low, level_high, _mm256_min_epu32(_mm256_srli_epi32(g.previous_value, 1), _mm256_set1_epi32(9)));
        const __m256i run_entry = _mm256_add_epi32(g.run, run_row);
        const __m256i level_entry =
            _mm256_or_si256(_mm256_add_epi32(_mm256_sub_epi32(_mm256_srli_epi32(g.value, 1), one), level_row),
                            _mm256_slli_epi32(_mm256_and_si256(g.value, one), 30));
        // (run, level) pairs in order: unpack works within 128-bit halves.
        const __m256i lo = _mm256_unpacklo_epi32(run_entry, level_entry);  // pairs 0 1 | 4 5
        const __m256i hi = _mm256_unpackhi_epi32(run_entry, level_entry);  // pairs 2 3 | 6 7
        // Permute 0x20 joins the low halves (pairs 0 to 3) and 0x31 the high halves (pairs 4 to
        // 7). Each group writes 16 words even when fewer than eight pairs remain, so out needs
        // room for n rounded up to a multiple of 8 pairs.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return n;
}

}  // namespace avx
}  // namespace ProRes
