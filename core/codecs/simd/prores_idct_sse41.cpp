// SSE4.1 twin of prores_idct_c: same arithmetic, eight lanes at a time.
#include "codecs/prores_idct.h"

#include <smmintrin.h>
#include <tmmintrin.h>

namespace {

// Weights laid out for _mm_madd_epi16: each 32-bit lane multiplies one interleaved pair of row
// values by its two weights, giving one partial sum per output column 0..3.
struct alignas(16) RowTables {
    // Per block row: weights of the pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7)
    // for output columns 0..3.
    int16_t pairs[8][4][8];
    // The row's rounding term, repeated once per lane so it can be added as a vector.
    int32_t rounder[8][4];
};

RowTables build_row_tables() {
    const ProresIdctTables& t = prores_idct_tables();
    RowTables rt{};
    static const int first[4] = {0, 4, 1, 5};
    for (int r = 0; r < 8; ++r) {
        for (int p = 0; p < 4; ++p) {
            for (int n = 0; n < 4; ++n) {
                // Slot 2n holds input column first[p]'s weight for output n and slot 2n+1 that of
                // column first[p] + 2. For p = 2 these are columns 1 and 3.
                rt.pairs[r][p][2 * n] = t.row[r][first[p]][n];
                rt.pairs[r][p][2 * n + 1] = t.row[r][first[p] + 2][n];
            }
        }
        for (int n = 0; n < 4; ++n) rt.rounder[r][n] = t.rounder[r];
    }
    return rt;
}

inline __m128i row_pass(__m128i x, const RowTables& rt, int r) {
    const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    // Reorders the words to x0 x2 x4 x6 x1 x3 x5 x7, so that 32-bit lanes 0 to 3 hold the pairs
    // (x0,x2), (x4,x6), (x1,x3) and (x5,x7) that the weight rows expect.
    const __m128i y = _mm_shuffle_epi8(x, order);
    const __m128i* w = reinterpret_cast<const __m128i*>(rt.pairs[r]);
    __m128i even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(y, 0x00), _mm_load_si128(w + 0)),
                                 _mm_madd_epi16(_mm_shuffle_epi32(y, 0x55), _mm_load_si128(w + 1)));
    even = _mm_add_epi32(even, _mm_load_si128(reinterpret_cast<const __m128i*>(rt.rounder[r])));
    const __m128i odd = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(y, 0xAA), _mm_load_si128(w + 2)),
                                      _mm_madd_epi16(_mm_shuffle_epi32(y, 0xFF), _mm_load_si128(w + 3)));
    // even + odd gives outputs 0 to 3 and even - odd gives outputs 7 down to 4. The pack saturates
    // both to 16 bits, and shuffle 0x1B reverses the upper four words so the row reads 0 to 7.
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(even, odd), 14);
    const __m128i hi = _mm_srai_epi32(_mm_sub_epi32(even, odd), 14);
    return _mm_shufflehi_epi16(_mm_packs_epi32(lo, hi), 0x1B);
}

// _mm_mulhrs_epi16 gives (a * c + 16384) >> 15, a rounded multiply by c / 32768.
inline __m128i mulhi(__m128i a, int16_t c) { return _mm_mulhrs_epi16(a, _mm_set1_epi16(c)); }

// The samples of one block, row by row.
inline void idct_rows(const int16_t* blk, const __m128i* q, const RowTables& rt, __m128i out[8]) {
    const __m128i* b = reinterpret_cast<const __m128i*>(blk);
    __m128i R[8];
    for (int r = 0; r < 8; ++r) {
        // Dequantise: the low 16 bits of coefficient times row r of qmat, halved with an
        // arithmetic shift.
        const __m128i x = _mm_srai_epi16(_mm_mullo_epi16(_mm_loadu_si128(b + r), _mm_loadu_si128(q + r)), 1);
        R[r] = row_pass(x, rt, r);
    }
    // Column pass on whole rows with saturating 16-bit arithmetic: rows 0, 2, 4 and 6 form the
    // even part, rows 1, 3, 5 and 7 the odd part.
    const __m128i p = _mm_adds_epi16(R[2], mulhi(R[6], prores_idct_tan2));
    const __m128i qq = _mm_subs_epi16(mulhi(R[2], prores_idct_tan2), R[6]);
    const __m128i e0 = _mm_adds_epi16(R[0], R[4]);
    const __m128i e1 = _mm_subs_epi16(R[0], R[4]);
    const __m128i E0 = _mm_adds_epi16(e0, p), E3 = _mm_subs_epi16(e0, p);
    const __m128i E1 = _mm_adds_epi16(e1, qq), E2 = _mm_subs_epi16(e1, qq);

    const __m128i a = _mm_adds_epi16(R[1], mulhi(R[7], prores_idct_tan1));
    const __m128i bb = _mm_subs_epi16(mulhi(R[1], prores_idct_tan1), R[7]);
    const __m128i c = _mm_adds_epi16(R[3], _mm_adds_epi16(R[5], mulhi(R[5], prores_idct_tan3m1)));
    const __m128i d = _mm_subs_epi16(_mm_adds_epi16(R[3], mulhi(R[3], prores_idct_tan3m1)), R[5]);
    const __m128i O0 = _mm_adds_epi16(a, c), O3 = _mm_subs_epi16(bb, d);
    const __m128i u = _mm_subs_epi16(a, c), v = _mm_adds_epi16(bb, d);
    const __m128i s1 = _mm_adds_epi16(u, v), s2 = _mm_subs_epi16(u, v);
    // s plus mulhi(s, c) scales s by 1 + c / 32768, which lets a factor above one use a 16-bit
    // constant. tan3m1 is used the same way.
    const __m128i O1 = _mm_adds_epi16(s1, mulhi(s1, prores_idct_c4m1));
    const __m128i O2 = _mm_adds_epi16(s2, mulhi(s2, prores_idct_c4m1));

    // Outputs mirror: y[k] = E + O for k < 4 and y[7 - k] = E - O.
    const __m128i y[8] = {_mm_adds_epi16(E0, O0), _mm_adds_epi16(E1, O1), _mm_adds_epi16(E2, O2),
                          _mm_adds_epi16(E3, O3), _mm_subs_epi16(E3, O3), _mm_subs_epi16(E2, O2),
                          _mm_subs_epi16(E1, O1), _mm_subs_epi16(E0, O0)};
    const __m128i two = _mm_set1_epi16(2);
    const __m128i lo = _mm_set1_epi16(-2048), hi = _mm_set1_epi16(2047), mid = _mm_set1_epi16(2048);
    for (int r = 0; r < 8; ++r) {
        // adds saturates where the plain version does not: y + 2 only
        // differs at 32766/32767, which clamp to 2047 either way.
        __m128i vv = _mm_srai_epi16(_mm_adds_epi16(y[r], two), 2);
        // Clamp to -2048..2047, then shift to 0..4095. For example, y = 100 gives (102 >> 2) +
        // 2048 = 2073, and y = -9000 clamps to -2048 and gives 0.
        vv = _mm_min_epi16(_mm_max_epi16(vv, lo), hi);
        out[r] = _mm_add_epi16(vv, mid);
    }
}

const RowTables& row_tables() {
    // Built once, on the first call.
    static const RowTables rt = build_row_tables();
    return rt;
}

}  // namespace

// Replaces each of the count blocks' coefficients in place with its 16-bit samples, with one qmat
// shared by all blocks.
void prores_idct_sse41(int16_t* blocks, const uint16_t* qmat, int count) {
    const RowTables& rt = row_tables();
    const __m128i* q = reinterpret_cast<const __m128i*>(qmat);
    for (int i = 0; i < count; ++i) {
        __m128i out[8];
        idct_rows(blocks + 64 * i, q, rt, out);
        __m128i* b = reinterpret_cast<__m128i*>(blocks + 64 * i);
        for (int r = 0; r < 8; ++r) _mm_storeu_si128(b + r, out[r]);
    }
}

void prores_idct_put_sse41(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                           ptrdiff_t pitch) {
    const RowTables& rt = row_tables();
    const __m128i* q = reinterpret_cast<const __m128i*>(qmat);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        __m128i out[8];
        idct_rows(blocks + 64 * i, q, rt, out);
        __m128i* b = reinterpret_cast<__m128i*>(blocks + 64 * i);
        // The coefficients are zeroed only after idct_rows has read them.
        for (int r = 0; r < 8; ++r) _mm_storeu_si128(b + r, zero);
        // Block i goes to column i % columns and block row i / columns. Each sample row is 16
        // bytes wide (eight 16-bit samples), so with columns 2, block 3 lands at dst + 16 + 8 *
        // pitch.
        uint8_t* d = dst + (i % columns) * 16 + (i / columns) * 8 * pitch;
        for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + r * pitch), out[r]);
    }
}
