// AVX2 twin of prores_idct_put_c: the SSE4.1 kernel's arithmetic on two
// blocks at once, one in each half of every register.
#include "codecs/prores_idct.h"

#include <immintrin.h>

namespace {

struct alignas(32) RowTables {
    // Per block row: weights of the pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7)
    // for output columns 0..3, in both halves.
    int16_t pairs[8][4][16];
    int32_t rounder[8][8];
};

// Built on the first call of the kernel, so only where AVX2 runs.
RowTables build_row_tables() {
    const ProresIdctTables& t = prores_idct_tables();
    RowTables rt{};
    static const int first[4] = {0, 4, 1, 5};
    for (int r = 0; r < 8; ++r) {
        for (int p = 0; p < 4; ++p)
            for (int n = 0; n < 4; ++n)
                for (int half = 0; half < 2; ++half) {
                    rt.pairs[r][p][8 * half + 2 * n] = t.row[r][first[p]][n];
                    rt.pairs[r][p][8 * half + 2 * n + 1] = t.row[r][first[p] + 2][n];
                }
        for (int n = 0; n < 8; ++n) rt.rounder[r][n] = t.rounder[r];
    }
    return rt;
}

inline __m256i row_pass(__m256i x, const RowTables& rt, int r) {
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9,
                                           12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i y = _mm256_shuffle_epi8(x, order);
    const __m256i* w = reinterpret_cast<const __m256i*>(rt.pairs[r]);
    __m256i even = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x00), _mm256_load_si256(w + 0)),
                                    _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x55), _mm256_load_si256(w + 1)));
    even = _mm256_add_epi32(even, _mm256_load_si256(reinterpret_cast<const __m256i*>(rt.rounder[r])));
    const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xAA), _mm256_load_si256(w + 2)),
                                         _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xFF), _mm256_load_si256(w + 3)));
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 14);
    const __m256i hi = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 14);
    return _mm256_shufflehi_epi16(_mm256_packs_epi32(lo, hi), 0x1B);
}

inline __m256i mulhi(__m256i a, int16_t c) { return _mm256_mulhrs_epi16(a, _mm256_set1_epi16(c)); }

// Blocks a and b (64 values each, adjacent) to samples: out[r] holds row r
// of a in its low half and of b in its high half. The blocks are zeroed.
inline void idct_pair(int16_t* a, const uint16_t* qmat, const RowTables& rt, __m256i out[8]) {
    __m256i R[8];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i lo = _mm256_set1_epi16(-2048), hi = _mm256_set1_epi16(2047), mid = _mm256_set1_epi16(2048);
    // Blocks whose coefficients all sit in the first row (flat and
    // horizontal detail only, most of the light profiles' blocks): the
    // other rows pass as zeros, so every column stage below leaves the first
    // row's values unchanged and each output row equals it.
    const auto load = [&](int at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)); };
    const __m256i rest = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(load(8), load(24)), _mm256_or_si256(load(40), load(48))),
        _mm256_or_si256(_mm256_or_si256(load(72), load(88)), _mm256_or_si256(load(104), load(112))));
    if (_mm256_testz_si256(rest, rest)) {
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 64)), 1);
        const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qmat)));
        const __m256i first = row_pass(_mm256_srai_epi16(_mm256_mullo_epi16(c, q), 1), rt, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 64), _mm_setzero_si128());
        __m256i vv = _mm256_srai_epi16(_mm256_adds_epi16(first, two), 2);
        vv = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(vv, lo), hi), mid);
        for (int r = 0; r < 8; ++r) out[r] = vv;
        return;
    }
    for (int r = 0; r < 8; ++r) {
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 64 + 8 * r)), 1);
        const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qmat + 8 * r)));
        R[r] = row_pass(_mm256_srai_epi16(_mm256_mullo_epi16(c, q), 1), rt, r);
    }
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a) + k, zero);
    for (int k = 4; k < 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a) + k, zero);

    const __m256i p = _mm256_adds_epi16(R[2], mulhi(R[6], prores_idct_tan2));
    const __m256i qq = _mm256_subs_epi16(mulhi(R[2], prores_idct_tan2), R[6]);
    const __m256i e0 = _mm256_adds_epi16(R[0], R[4]);
    const __m256i e1 = _mm256_subs_epi16(R[0], R[4]);
    const __m256i E0 = _mm256_adds_epi16(e0, p), E3 = _mm256_subs_epi16(e0, p);
    const __m256i E1 = _mm256_adds_epi16(e1, qq), E2 = _mm256_subs_epi16(e1, qq);

    const __m256i aa = _mm256_adds_epi16(R[1], mulhi(R[7], prores_idct_tan1));
    const __m256i bb = _mm256_subs_epi16(mulhi(R[1], prores_idct_tan1), R[7]);
    const __m256i c = _mm256_adds_epi16(R[3], _mm256_adds_epi16(R[5], mulhi(R[5], prores_idct_tan3m1)));
    const __m256i d = _mm256_subs_epi16(_mm256_adds_epi16(R[3], mulhi(R[3], prores_idct_tan3m1)), R[5]);
    const __m256i O0 = _mm256_adds_epi16(aa, c), O3 = _mm256_subs_epi16(bb, d);
    const __m256i u = _mm256_subs_epi16(aa, c), v = _mm256_adds_epi16(bb, d);
    const __m256i s1 = _mm256_adds_epi16(u, v), s2 = _mm256_subs_epi16(u, v);
    const __m256i O1 = _mm256_adds_epi16(s1, mulhi(s1, prores_idct_c4m1));
    const __m256i O2 = _mm256_adds_epi16(s2, mulhi(s2, prores_idct_c4m1));

    const __m256i y[8] = {_mm256_adds_epi16(E0, O0), _mm256_adds_epi16(E1, O1), _mm256_adds_epi16(E2, O2),
                          _mm256_adds_epi16(E3, O3), _mm256_subs_epi16(E3, O3), _mm256_subs_epi16(E2, O2),
                          _mm256_subs_epi16(E1, O1), _mm256_subs_epi16(E0, O0)};
    for (int r = 0; r < 8; ++r) {
        // As in the SSE4.1 kernel: the saturating add only differs where
        // both clamp to 2047.
        __m256i vv = _mm256_srai_epi16(_mm256_adds_epi16(y[r], two), 2);
        vv = _mm256_min_epi16(_mm256_max_epi16(vv, lo), hi);
        out[r] = _mm256_add_epi16(vv, mid);
    }
}

}  // namespace

void prores_idct_put_avx2(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                          ptrdiff_t pitch) {
    static const RowTables rt = build_row_tables();
    int i = 0;
    for (; i + 1 < count; i += 2) {
        __m256i out[8];
        idct_pair(blocks + 64 * i, qmat, rt, out);
        if (columns == 2) {
            // Side by side: one store per row covers both.
            uint8_t* d = dst + (i / 2) * 8 * pitch;
            for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + r * pitch), out[r]);
        } else {
            uint8_t* top = dst + i * 8 * pitch;
            uint8_t* bottom = top + 8 * pitch;
            for (int r = 0; r < 8; ++r) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(top + r * pitch), _mm256_castsi256_si128(out[r]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + r * pitch), _mm256_extracti128_si256(out[r], 1));
            }
        }
    }
    if (i < count)
        prores_idct_put_sse41(blocks + 64 * i, qmat, 1, 1, dst + (i % columns) * 16 + (i / columns) * 8 * pitch,
                              pitch);
}
