// The sample load both macroblock fetch kernels share (SSE4.1 and up).
#pragma once

#include <smmintrin.h>

#include <cstdint>

namespace ProRes {
namespace mb_load {

// Eight samples from p, centred to signed 12-bit range (wrapping).
template <int N>
__attribute__((always_inline)) inline __m128i load_centred(const uint8_t* p) {
    const __m128i bias = _mm_set1_epi16(-2048);
    if constexpr (N == 0) {
        const __m128i w = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm_add_epi16(_mm_slli_epi16(w, 4), bias);
    } else if constexpr (N == 2 || N == 3) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_add_epi16(_mm_slli_epi16(w, 2), bias);
    } else {
        return _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bias);
    }
}

}  // namespace mb_load
}  // namespace ProRes
