// AVX2 twin of prores_idct_put_c: the SSE4.1 kernel's samples, worked out
// for two blocks at once, one in each half of every register.
#include "codecs/prores_idct.h"

#include <immintrin.h>

namespace {

struct alignas(32) RowTables {
    // Per block row: weights of the pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7)
    // for output columns 0..3, in both halves.
    int16_t pairs[8][4][16];
    int32_t rounder[8][8];
};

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

// One block row of both blocks through the row pass. With kCols 4 the
// row's last four values are known zero: their products are left out,
// which leaves the 32-bit sums as they are.
template <int kCols>
__attribute__((always_inline)) inline __m256i row_pass(__m256i x, const RowTables& rt, int r) {
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9,
                                           12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i y = _mm256_shuffle_epi8(x, order);
    const __m256i* w = reinterpret_cast<const __m256i*>(rt.pairs[r]);
    const __m256i rounder = _mm256_load_si256(reinterpret_cast<const __m256i*>(rt.rounder[r]));
    __m256i even = _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x00), _mm256_load_si256(w + 0));
    __m256i odd = _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xAA), _mm256_load_si256(w + 2));
    if constexpr (kCols > 4) {
        even = _mm256_add_epi32(even, _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0x55), _mm256_load_si256(w + 1)));
        odd = _mm256_add_epi32(odd, _mm256_madd_epi16(_mm256_shuffle_epi32(y, 0xFF), _mm256_load_si256(w + 3)));
    }
    even = _mm256_add_epi32(even, rounder);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 14);
    const __m256i hi = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 14);
    return _mm256_shufflehi_epi16(_mm256_packs_epi32(lo, hi), 0x1B);
}

// A register that may be known to hold zeros. The row pass turns an
// all-zero row into zeros (its rounding term shifts out), and a saturating
// add or subtract of zero, or a rounding multiply of zero, changes nothing:
// so the column pass can leave out every step on a known zero and still
// give the same samples. The flags are constants once inlined.
struct Maybe {
    __m256i v;
    bool zero;
};
__attribute__((always_inline)) inline Maybe add(Maybe a, Maybe b) {
    if (b.zero) return a;
    if (a.zero) return b;
    return {_mm256_adds_epi16(a.v, b.v), false};
}
__attribute__((always_inline)) inline Maybe sub(Maybe a, Maybe b) {
    if (b.zero) return a;
    return {_mm256_subs_epi16(a.v, b.v), false};
}
__attribute__((always_inline)) inline Maybe mulhi(Maybe a, int16_t c) {
    if (a.zero) return a;
    return {_mm256_mulhrs_epi16(a.v, _mm256_set1_epi16(c)), false};
}

// prores_sample_from_idct on 16 lanes in three steps: a rounding multiply
// by 2^13 is (y + 2) >> 2, v; v + 30720 saturates at 32767 just where v
// reaches 2047, and an unsigned saturating subtract of 28672 gives
// v + 2048, or 0 where v is below -2048.
__attribute__((always_inline)) inline __m256i to_samples(__m256i y) {
    const __m256i v = _mm256_mulhrs_epi16(y, _mm256_set1_epi16(8192));
    return _mm256_subs_epu16(_mm256_adds_epi16(v, _mm256_set1_epi16(30720)), _mm256_set1_epi16(28672));
}

// Blocks a and b (64 values each, adjacent) to samples, where only their
// first kRows rows (and first kCols columns) can hold non-zero values:
// out[r] holds row r of a in its low half and of b in its high half. The
// blocks are zeroed.
template <int kRows, int kCols>
__attribute__((always_inline)) inline void idct_pair(int16_t* a, const uint16_t* qmat, const RowTables& rt,
                                                     __m256i out[8]) {
    const __m256i zero = _mm256_setzero_si256();
    Maybe R[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        if (r >= kRows) {
            R[r] = {zero, true};
            continue;
        }
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 64 + 8 * r)), 1);
        const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qmat + 8 * r)));
        R[r] = {row_pass<kCols>(_mm256_srai_epi16(_mm256_mullo_epi16(c, q), 1), rt, r), false};
    }
    // Rows past kRows are zero already.
    for (int k = 0; k < (kRows + 1) / 2; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a) + k, zero);
    for (int k = 4; k < 4 + (kRows + 1) / 2; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(a) + k, zero);

    const Maybe p = add(R[2], mulhi(R[6], prores_idct_tan2));
    const Maybe qq = sub(mulhi(R[2], prores_idct_tan2), R[6]);
    const Maybe e0 = add(R[0], R[4]);
    const Maybe e1 = sub(R[0], R[4]);
    const Maybe E0 = add(e0, p), E3 = sub(e0, p);
    const Maybe E1 = add(e1, qq), E2 = sub(e1, qq);

    const Maybe aa = add(R[1], mulhi(R[7], prores_idct_tan1));
    const Maybe bb = sub(mulhi(R[1], prores_idct_tan1), R[7]);
    const Maybe c = add(R[3], add(R[5], mulhi(R[5], prores_idct_tan3m1)));
    const Maybe d = sub(add(R[3], mulhi(R[3], prores_idct_tan3m1)), R[5]);
    const Maybe O0 = add(aa, c), O3 = sub(bb, d);
    const Maybe u = sub(aa, c), v = add(bb, d);
    const Maybe s1 = add(u, v), s2 = sub(u, v);
    const Maybe O1 = add(s1, mulhi(s1, prores_idct_c4m1));
    const Maybe O2 = add(s2, mulhi(s2, prores_idct_c4m1));

    const Maybe y[8] = {add(E0, O0), add(E1, O1), add(E2, O2), add(E3, O3),
                        sub(E3, O3), sub(E2, O2), sub(E1, O1), sub(E0, O0)};
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) out[r] = to_samples(y[r].v);
}

// The two blocks' rows into the picture: side by side (one store a row
// covers both) or one above the other.
__attribute__((always_inline)) inline void store_pair(const __m256i out[8], uint8_t* dst, ptrdiff_t pitch,
                                                      int columns) {
    if (columns == 2) {
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + r * pitch), out[r]);
    } else {
        uint8_t* bottom = dst + 8 * pitch;
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + r * pitch), _mm256_castsi256_si128(out[r]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + r * pitch), _mm256_extracti128_si256(out[r], 1));
        }
    }
}

// Blocks whose coefficients all sit in the first row (flat and horizontal
// detail only, most of the light profiles' blocks): every output row equals
// the first row's pass.
template <int kCols>
__attribute__((always_inline)) inline void idct_pair_first_row(int16_t* a, const uint16_t* qmat, const RowTables& rt,
                                                               __m256i out[8]) {
    const __m256i c = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 64)), 1);
    const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qmat)));
    const __m256i first = row_pass<kCols>(_mm256_srai_epi16(_mm256_mullo_epi16(c, q), 1), rt, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 64), _mm_setzero_si128());
    const __m256i v = to_samples(first);
    for (int r = 0; r < 8; ++r) out[r] = v;
}

// One way through a pair of blocks, stored at once so the rows stay in
// registers.
template <int kRows, int kCols>
__attribute__((noinline)) void put_pair(int16_t* a, const uint16_t* qmat, const RowTables& rt, uint8_t* dst,
                                        ptrdiff_t pitch, int columns) {
    __m256i out[8];
    if constexpr (kRows == 1)
        idct_pair_first_row<kCols>(a, qmat, rt, out);
    else
        idct_pair<kRows, kCols>(a, qmat, rt, out);
    store_pair(out, dst, pitch, columns);
}

template <int kCols>
__attribute__((always_inline)) inline void put_pair_rows(int16_t* a, const uint16_t* qmat, const RowTables& rt,
                                                         uint8_t* dst, ptrdiff_t pitch, int columns, __m256i r01,
                                                         __m256i r23, __m256i r47) {
    if (!_mm256_testz_si256(r47, r47)) return put_pair<8, kCols>(a, qmat, rt, dst, pitch, columns);
    if (!_mm256_testz_si256(r23, r23)) return put_pair<4, kCols>(a, qmat, rt, dst, pitch, columns);
    const __m256i row1 = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1);
    if (_mm256_testz_si256(r01, row1)) return put_pair<1, kCols>(a, qmat, rt, dst, pitch, columns);
    return put_pair<2, kCols>(a, qmat, rt, dst, pitch, columns);
}

// Picks the shortest way through a pair of blocks: light profiles leave
// most blocks with a few low rows only, often in the left four columns.
inline void put_pair_any(int16_t* a, const uint16_t* qmat, const RowTables& rt, uint8_t* dst, ptrdiff_t pitch,
                         int columns) {
    const auto load = [&](int at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)); };
    // Rows 0-1, 2-3 and 4-7 of both blocks.
    const __m256i r01 = _mm256_or_si256(load(0), load(64));
    const __m256i r23 = _mm256_or_si256(load(16), load(80));
    const __m256i r47 = _mm256_or_si256(_mm256_or_si256(load(32), load(96)), _mm256_or_si256(load(48), load(112)));
    // Values in columns 4-7 of any row.
    const __m256i right = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(r01, r23), r47);
    if (_mm256_testz_si256(any, right)) return put_pair_rows<4>(a, qmat, rt, dst, pitch, columns, r01, r23, r47);
    return put_pair_rows<8>(a, qmat, rt, dst, pitch, columns, r01, r23, r47);
}

}  // namespace

namespace {

// Built on the first call of a kernel, so only where AVX2 runs.
__attribute__((always_inline)) inline const RowTables& row_tables() {
    static const RowTables rt = build_row_tables();
    return rt;
}

}  // namespace

void prores_idct_put_avx2(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                          ptrdiff_t pitch) {
    const RowTables& rt = row_tables();
    int i = 0;
    for (; i + 1 < count; i += 2)
        put_pair_any(blocks + 64 * i, qmat, rt, dst + (columns == 2 ? (i / 2) * 8 * pitch : i * 8 * pitch), pitch,
                     columns);
    if (i < count)
        prores_idct_put_sse41(blocks + 64 * i, qmat, 1, 1, dst + (i % columns) * 16 + (i / columns) * 8 * pitch,
                              pitch);
}

void prores_idct_put_mb_avx2(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                             uint8_t* const* dst, const ptrdiff_t* pitches) {
    const RowTables& rt = row_tables();
    put_pair_any(mb, luma_q, rt, dst[0], pitches[0], 2);
    put_pair_any(mb + 128, luma_q, rt, dst[0] + 8 * pitches[0], pitches[0], 2);
    for (int c = 1; c < 3; ++c) {
        int16_t* blocks = mb + 256 * c;
        if (chroma_blocks == 2) {
            put_pair_any(blocks, chroma_q, rt, dst[c], pitches[c], 1);
        } else {
            put_pair_any(blocks, chroma_q, rt, dst[c], pitches[c], 2);
            put_pair_any(blocks + 128, chroma_q, rt, dst[c] + 8 * pitches[c], pitches[c], 2);
        }
    }
}
