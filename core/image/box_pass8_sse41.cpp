/*
 * SSE4.1 forms of the eight-lane box pass and transposes. Gather and scatter move whole 8x8 blocks
 * of words through a register transpose, and hand any leftover positions to the scalar box_gather8
 * and box_scatter8. The pass keeps the eight 32-bit accumulators in two registers, lanes 0–3 in lo
 * and 4–7 in hi. It follows box_pass8's arithmetic step for step, including the weight, the
 * rounding bias and wrapping subtraction, so both give the same words.
 */
#include "image/box_pass8.h"

#include <smmintrin.h>

#include <algorithm>

namespace {

inline __m128i load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Zero-extends words 0–3 or words 4–7 to 32-bit lanes, so sums of up to 65536 samples cannot
// overflow.
inline __m128i low4(__m128i v) { return _mm_cvtepu16_epi32(v); }
inline __m128i high4(__m128i v) { return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)); }

// Transposes an 8x8 block of words held in eight registers.
inline void transpose8(__m128i v[8]) {
    // Three unpack stages, at 16, 32 and 64 bits. After them, register k holds word k of each of
    // the eight input registers in order.
    __m128i b[8], c[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        b[2 * i + 1] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    c[0] = _mm_unpacklo_epi32(b[0], b[2]);
    c[1] = _mm_unpackhi_epi32(b[0], b[2]);
    c[2] = _mm_unpacklo_epi32(b[1], b[3]);
    c[3] = _mm_unpackhi_epi32(b[1], b[3]);
    c[4] = _mm_unpacklo_epi32(b[4], b[6]);
    c[5] = _mm_unpackhi_epi32(b[4], b[6]);
    c[6] = _mm_unpacklo_epi32(b[5], b[7]);
    c[7] = _mm_unpackhi_epi32(b[5], b[7]);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = _mm_unpacklo_epi64(c[i], c[i + 4]);
        v[2 * i + 1] = _mm_unpackhi_epi64(c[i], c[i + 4]);
    }
}

}  // namespace

void box_gather8_sse41(uint16_t* rows, ptrdiff_t rs, uint16_t* lanes, unsigned int n) {
    const unsigned int blocks = n / 8;
    for (unsigned int b = 0; b < blocks; ++b) {
        __m128i v[8];
        // Block b is columns 8b to 8b+7 of all eight rows. After the transpose it fills positions
        // 8b to 8b+7, eight lanes each, starting at lanes + 64b.
        for (int k = 0; k < 8; ++k) v[k] = load8(rows + ptrdiff_t(k) * rs + 8 * ptrdiff_t(b));
        transpose8(v);
        for (int k = 0; k < 8; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 64 * size_t(b) + 8 * size_t(k)), v[k]);
    }
    // With n = 20 there are two blocks. The four remaining positions go to box_gather8, starting
    // at column 16 and lanes + 128.
    if (blocks * 8 < n) box_gather8(rows + 8 * ptrdiff_t(blocks), rs, lanes + 64 * size_t(blocks), n - blocks * 8);
}

void box_scatter8_sse41(uint16_t* rows, ptrdiff_t rs, uint16_t* lanes, unsigned int n) {
    const unsigned int blocks = n / 8;
    for (unsigned int b = 0; b < blocks; ++b) {
        __m128i v[8];
        // The inverse of gather: it reads eight positions of eight lanes and writes them back as
        // columns 8b to 8b+7 of the eight rows.
        for (int k = 0; k < 8; ++k) v[k] = load8(lanes + 64 * size_t(b) + 8 * size_t(k));
        transpose8(v);
        for (int k = 0; k < 8; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + ptrdiff_t(k) * rs + 8 * ptrdiff_t(b)), v[k]);
    }
    if (blocks * 8 < n) box_scatter8(rows + 8 * ptrdiff_t(blocks), rs, lanes + 64 * size_t(blocks), n - blocks * 8);
}

void box_pass8_sse41(const uint16_t* in, ptrdiff_t is, uint16_t* out, ptrdiff_t os, unsigned int n, unsigned int r) {
    if (n == 0) return;
    // The weight has the same formula as the scalar pass.
    const __m128i weight = _mm_set1_epi32(int((65536u + r) / (2u * r + 1u)));
    const long long rr = r;
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (long long j = -1 - rr; j <= rr - 1; ++j) {
        const __m128i x = load8(in + ptrdiff_t(box_reflect(j, n)) * is);
        lo = _mm_add_epi32(lo, low4(x));
        hi = _mm_add_epi32(hi, high4(x));
    }
    const __m128i half = _mm_set1_epi32(32768);
    // mullo keeps the low 32 bits of each product, matching the scalar uint32 arithmetic.
    lo = _mm_add_epi32(_mm_mullo_epi32(lo, weight), half);
    hi = _mm_add_epi32(_mm_mullo_epi32(hi, weight), half);
    auto step = [&](long long i, unsigned int add, unsigned int sub) {
        const __m128i a = load8(in + ptrdiff_t(add) * is);
        const __m128i s = load8(in + ptrdiff_t(sub) * is);
        // The 32-bit subtraction wraps when a leaving sample is larger, just as the scalar cast
        // does.
        lo = _mm_add_epi32(lo, _mm_mullo_epi32(_mm_sub_epi32(low4(a), low4(s)), weight));
        hi = _mm_add_epi32(hi, _mm_mullo_epi32(_mm_sub_epi32(high4(a), high4(s)), weight));
        // acc >> 16 never exceeds 0xFFFF, so the signed pack keeps it whole.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * os),
                         _mm_packus_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16)));
    };
    box_slide(n, r, step);
}
