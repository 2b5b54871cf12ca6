// The forward DCT on eight rows held in vector registers (SSE2 only), for
// the stand-alone transform and the fused fetch kernels alike, so both
// give the same coefficients bit for bit.
#pragma once

#include <emmintrin.h>

#include "codecs/fdct_constants.h"

namespace ProRes {
namespace fdct_sse_detail {

// Row-pass weights laid out for _mm_madd_epi16. Each word pair multiplies a broadcast (e0, e1) or
// (e2, e3) pair, so one madd gives four 32-bit dot products, one per output. Each member is 16
// bytes in a 16-aligned struct, so _mm_load_si128 can read every member.
struct alignas(16) RowTables {
    int16_t e01[8];  // weights on (e0, e1) for X0, X2, X4, X6
    int16_t e23[8];  // on (e2, e3)
    int16_t o01[8];  // on (o0, o1) for X1, X3, X5, X7
    int16_t o23[8];  // on (o2, o3)
};

// Interleaves row_matrices[t] so that words 2i and 2i + 1 hold output i's weights for one input
// pair. Being constexpr, the tables exist at compile time with no start-up constructor.
constexpr RowTables make_tables(int t) {
    const fdct::RowMatrix& m = fdct::row_matrices[t];
    RowTables r{};
    for (int i = 0; i < 4; ++i) {
        r.e01[2 * i] = m.even[i][0];
        r.e01[2 * i + 1] = m.even[i][1];
        r.e23[2 * i] = m.even[i][2];
        r.e23[2 * i + 1] = m.even[i][3];
        r.o01[2 * i] = m.odd[i][0];
        r.o01[2 * i + 1] = m.odd[i][1];
        r.o23[2 * i] = m.odd[i][2];
        r.o23[2 * i + 1] = m.odd[i][3];
    }
    return r;
}

// The eight rows map onto these four tables through fdct::table_of_row.
alignas(16) inline constexpr RowTables row_tables[4] = {make_tables(0), make_tables(1), make_tables(2),
                                                       make_tables(3)};

// Rounding of X0 (lane 0) and of the other outputs, per row.
struct alignas(16) Round {
    int32_t v[4];
};
// Indexed by row u rather than by table, so each row can round X0 differently even where two rows
// share weights.
alignas(16) inline constexpr Round round_lo[8] = {
    {{fdct::round_frw_row_l[0], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[1], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[2], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[3], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[4], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[5], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[6], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
    {{fdct::round_frw_row_l[7], fdct::round_frw_row_h, fdct::round_frw_row_h, fdct::round_frw_row_h}},
};

// Transforms one row. It splits the row into sums e_k = y[k] + y[7 - k] and differences o_k, forms
// four even and four odd outputs as 32-bit dot products, rounds them, shifts and packs back to
// words.
__attribute__((always_inline)) inline __m128i row_pass(__m128i y, int u) {
    const RowTables& t = row_tables[fdct::table_of_row[u]];
    // Reverse the eight words: y[7 - k] beside y[k].
    __m128i rev = _mm_shuffle_epi32(y, _MM_SHUFFLE(0, 1, 2, 3));
    // The dword shuffle alone leaves each word pair in order; swapping inside the pairs completes
    // the reversal, so lane 0 ends with y[7]. Only lanes 0..3 of e and o are used afterwards.
    rev = _mm_shufflelo_epi16(rev, _MM_SHUFFLE(2, 3, 0, 1));
    rev = _mm_shufflehi_epi16(rev, _MM_SHUFFLE(2, 3, 0, 1));
    // Saturating, so an overflowing sum clamps at the int16 limits instead of wrapping.
    const __m128i e = _mm_adds_epi16(y, rev);  // lanes 0..3: e0..e3
    const __m128i o = _mm_subs_epi16(y, rev);  // lanes 0..3: o0..o3
    // 0x00 copies dword 0 (e0, e1) into all four dwords and 0x55 copies dword 1 (e2, e3), pairing
    // them with every output's weights.
    const __m128i e01 = _mm_shuffle_epi32(e, 0x00);
    const __m128i e23 = _mm_shuffle_epi32(e, 0x55);
    const __m128i o01 = _mm_shuffle_epi32(o, 0x00);
    const __m128i o23 = _mm_shuffle_epi32(o, 0x55);
    const __m128i even = _mm_add_epi32(_mm_madd_epi16(e01, _mm_load_si128(reinterpret_cast<const __m128i*>(t.e01))),
                                       _mm_madd_epi16(e23, _mm_load_si128(reinterpret_cast<const __m128i*>(t.e23))));
    const __m128i odd = _mm_add_epi32(_mm_madd_epi16(o01, _mm_load_si128(reinterpret_cast<const __m128i*>(t.o01))),
                                      _mm_madd_epi16(o23, _mm_load_si128(reinterpret_cast<const __m128i*>(t.o23))));
    __m128i lo = _mm_unpacklo_epi32(even, odd);  // X0 X1 X2 X3
    __m128i hi = _mm_unpackhi_epi32(even, odd);  // X4 X5 X6 X7
    lo = _mm_add_epi32(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(round_lo[u].v)));
    hi = _mm_add_epi32(hi, _mm_set1_epi32(fdct::round_frw_row_h));
    // The arithmetic shift by 18 floors after the rounding constant is added; _mm_packs_epi32
    // saturates any result outside int16.
    return _mm_packs_epi32(_mm_srai_epi32(lo, 18), _mm_srai_epi32(hi, 18));
}

}  // namespace fdct_sse_detail

// Transforms the block held in r[0..7] (rows) in place.
__attribute__((always_inline)) inline void fdct_registers(__m128i r[8]) {
    using namespace fdct;
    // Column pass first. Each word lane carries one column through the same butterfly, so all
    // eight columns are transformed together before any row pass.
    const __m128i tg1 = _mm_set1_epi16(tg_1_16);
    const __m128i tg2 = _mm_set1_epi16(tg_2_16);
    const __m128i tg3 = _mm_set1_epi16(tg_3_16_minus1);
    const __m128i c4 = _mm_set1_epi16(half_cos_4_16);

    const __m128i a0 = _mm_adds_epi16(r[0], r[7]);
    const __m128i d0 = _mm_subs_epi16(r[0], r[7]);
    const __m128i a1 = _mm_adds_epi16(r[1], r[6]);
    const __m128i a2 = _mm_adds_epi16(r[2], r[5]);
    const __m128i a3 = _mm_adds_epi16(r[3], r[4]);
    const __m128i d3 = _mm_subs_epi16(r[3], r[4]);
    __m128i t6 = _mm_subs_epi16(r[1], r[6]);
    __m128i t5 = _mm_subs_epi16(r[2], r[5]);
    t6 = _mm_add_epi16(t6, t6);  // wraps
    t5 = _mm_add_epi16(t5, t5);
    // _mm_mulhi_epi16 keeps only the high 16 bits of each 32-bit product, so m is (t6 - t5) * c4
    // >> 16, rounded toward minus infinity.
    const __m128i m = _mm_mulhi_epi16(_mm_subs_epi16(t6, t5), c4);
    const __m128i n = _mm_mulhi_epi16(_mm_adds_epi16(t5, t6), c4);
    const __m128i tp03 = _mm_adds_epi16(a0, a3);
    const __m128i tm03 = _mm_subs_epi16(a0, a3);
    const __m128i tp12 = _mm_adds_epi16(a1, a2);
    const __m128i tm12 = _mm_subs_epi16(a1, a2);
    const __m128i p = _mm_adds_epi16(d3, m);
    const __m128i q = _mm_subs_epi16(d3, m);
    const __m128i s = _mm_subs_epi16(d0, n);
    const __m128i d0n = _mm_adds_epi16(d0, n);

    const __m128i y0 = _mm_adds_epi16(tp03, tp12);
    const __m128i y4 = _mm_subs_epi16(tp03, tp12);
    const __m128i y2 = _mm_adds_epi16(_mm_mulhi_epi16(tm12, tg2), tm03);
    const __m128i y6 = _mm_subs_epi16(_mm_mulhi_epi16(tm03, tg2), tm12);
    const __m128i y1 = _mm_adds_epi16(_mm_mulhi_epi16(p, tg1), d0n);
    const __m128i y7 = _mm_subs_epi16(_mm_mulhi_epi16(d0n, tg1), p);
    // g and h are q and s scaled by (tg3 + 65536) / 65536. The added q and s supply the whole
    // part, which a 16-bit constant cannot hold.
    const __m128i g = _mm_adds_epi16(_mm_mulhi_epi16(q, tg3), q);
    const __m128i h = _mm_adds_epi16(_mm_mulhi_epi16(s, tg3), s);
    const __m128i y3 = _mm_subs_epi16(s, g);
    const __m128i y5 = _mm_adds_epi16(h, q);

    // Each r[u] now holds one vertical frequency across all columns. The row passes take u because
    // their weights and X0 rounding depend on it.
    r[0] = fdct_sse_detail::row_pass(y0, 0);
    r[1] = fdct_sse_detail::row_pass(y1, 1);
    r[2] = fdct_sse_detail::row_pass(y2, 2);
    r[3] = fdct_sse_detail::row_pass(y3, 3);
    r[4] = fdct_sse_detail::row_pass(y4, 4);
    r[5] = fdct_sse_detail::row_pass(y5, 5);
    r[6] = fdct_sse_detail::row_pass(y6, 6);
    r[7] = fdct_sse_detail::row_pass(y7, 7);
}

}  // namespace ProRes
