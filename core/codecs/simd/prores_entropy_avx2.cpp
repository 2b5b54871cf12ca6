// Code-table lookups eight at a time with AVX2 gathers.
#include <immintrin.h>

#include <array>

#include "codecs/prores_entropy.h"
#include "codecs/simd/pack_lanes.h"

namespace ProRes {
namespace avx {

uint32_t estimate(const uint32_t* entries, size_t count) {
    const int* table = reinterpret_cast<const int*>(codewords_lut);
    const __m256i mask = _mm256_set1_epi32(0x3FFFFFFF);
    __m256i sum = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i idx = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i)), mask);
        const __m256i words = _mm256_i32gather_epi32(table, idx, 4);
        sum = _mm256_add_epi32(sum, _mm256_srli_epi32(words, 16));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    for (; i < count; ++i) total += codewords_lut[entries[i] & 0x3FFFFFFF] >> 16;
    return total;
}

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
    const __m256i a = _mm256_permutevar8x32_epi32(low, index);
    const __m256i b = _mm256_permutevar8x32_epi32(high, index);
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
}

using prores_simd::pack_table;

}  // namespace

int collect_pairs(const int16_t* ac, int count, const uint32_t* run_rows, const uint32_t* level_rows,
                  uint32_t first_run, uint32_t first_level, uint32_t* out) {
    // The positions and values of the non-zero levels, packed eight lanes
    // at a time without a branch per value. Two slots come first: position
    // -1 (the run of the first pair counts from there) and a position
    // before it that makes the "previous run" of the first pair first_run;
    // the value slot before the first pair holds first_level likewise. Pair
    // p then finds its predecessor's at p - 1 and the codebooks come out
    // eight pairs at a time without a chain through the pairs.
    alignas(32) int32_t positions[kMaxPairs + 16];
    alignas(32) uint32_t values[kMaxPairs + 16];
    positions[0] = -2 - int32_t(first_run);
    positions[1] = -1;
    values[1] = first_level << 1;
    int32_t* position_out = positions + 2;
    uint32_t* value_out = values + 2;
    int n = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i v =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j)));
        const uint32_t mask =
            ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero)))) & 0xFFu;
        const __m256i pick = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(pack_table[mask])));
        const __m256i index = _mm256_add_epi32(lane, _mm256_set1_epi32(j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(position_out + n), _mm256_permutevar8x32_epi32(index, pick));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value_out + n), _mm256_permutevar8x32_epi32(v, pick));
        n += __builtin_popcount(mask);
    }
    for (; j < count; ++j)
        if (ac[j]) {
            position_out[n] = j;
            value_out[n] = static_cast<uint16_t>(ac[j]);
            ++n;
        }
    for (int k = 0; k < 8; ++k) {
        position_out[n + k] = 0;
        value_out[n + k] = 0;
    }

    alignas(32) uint32_t levels16[16] = {};
    for (int k = 0; k < 10; ++k) levels16[k] = level_rows[k];
    const __m256i run_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run_rows));
    const __m256i run_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run_rows + 8));
    const __m256i level_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels16));
    const __m256i level_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels16 + 8));
    const __m256i one = _mm256_set1_epi32(1);
    for (int p = 0; p < n; p += 8) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position_out + p));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position_out + p - 1));
        const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position_out + p - 2));
        const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value_out + p));
        const __m256i previous_value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(value_out + p - 1));
        const __m256i run = _mm256_sub_epi32(_mm256_sub_epi32(here, before), one);
        const __m256i previous_run = _mm256_sub_epi32(_mm256_sub_epi32(before, before2), one);
        const __m256i run_row = lookup16(run_low, run_high, _mm256_min_epu32(previous_run, _mm256_set1_epi32(15)));
        const __m256i level_row = lookup16(
            level_low, level_high, _mm256_min_epu32(_mm256_srli_epi32(previous_value, 1), _mm256_set1_epi32(9)));
        const __m256i run_entry = _mm256_add_epi32(run, run_row);
        const __m256i level_entry =
            _mm256_or_si256(_mm256_add_epi32(_mm256_sub_epi32(_mm256_srli_epi32(value, 1), one), level_row),
                            _mm256_slli_epi32(_mm256_and_si256(value, one), 30));
        // (run, level) pairs in order: unpack works within 128-bit halves.
        const __m256i lo = _mm256_unpacklo_epi32(run_entry, level_entry);  // pairs 0 1 | 4 5
        const __m256i hi = _mm256_unpackhi_epi32(run_entry, level_entry);  // pairs 2 3 | 6 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return n;
}

}  // namespace avx
}  // namespace ProRes
