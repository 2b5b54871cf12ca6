#include "codecs/prores_quantise.h"

#include <tmmintrin.h>

namespace ProRes {
namespace ssse3 {

namespace {

// Eight values against one reciprocal each. |c| * r as a 32-bit product
// from its two 16-bit halves: m = 4 * high + ceil(low / 16384), which
// stays below 65536 for every 16-bit input.
inline __m128i quantise8(__m128i c, __m128i r) {
    const __m128i magnitude = _mm_abs_epi16(c);
    const __m128i hi = _mm_mulhi_epu16(magnitude, r);
    const __m128i lo = _mm_mullo_epi16(magnitude, r);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_rest = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(lo, _mm_set1_epi16(0x3FFF)), zero),
                                              _mm_set1_epi16(1));
    const __m128i m = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(hi, 2), _mm_srli_epi16(lo, 14)), low_rest);
    const __m128i even = _mm_and_si128(m, _mm_set1_epi16(static_cast<short>(0xFFFE)));
    const __m128i sign = _mm_srli_epi16(c, 15);
    return _mm_or_si128(even, _mm_andnot_si128(_mm_cmpeq_epi16(even, zero), sign));
}

}  // namespace

void quantise_component(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels) {
    if (blocks % 8) {
        // Slices of one macroblock: too narrow for whole vectors per position.
        quantise_component_ref(coefficients, recip_scan, blocks, levels);
        return;
    }
    for (int pos = 0; pos < 64; ++pos) {
        const __m128i r = _mm_set1_epi16(static_cast<short>(recip_scan[pos]));
        const int16_t* c = coefficients + pos * blocks;
        int16_t* out = levels + pos * blocks;
        for (int b = 0; b < blocks; b += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), quantise8(v, r));
        }
    }
}

}  // namespace ssse3
}  // namespace ProRes
