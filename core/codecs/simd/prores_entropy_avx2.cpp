// Code-table lookups eight at a time with AVX2 gathers.
#include <immintrin.h>

#include "codecs/prores_entropy.h"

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
