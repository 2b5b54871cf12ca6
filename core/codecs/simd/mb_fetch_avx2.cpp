// Full-macroblock fetch fused with the forward DCT, two blocks at once: each
// 128-bit lane holds one block and every step is the SSE kernel's
// (fdct_sse_inl.h) on its own lane, so the coefficients are the same bit
// for bit.
#include <immintrin.h>

#include <cstddef>

#include "codecs/mb_fetch.h"
#include "codecs/simd/fdct_sse_inl.h"
#include "codecs/simd/mb_load_inl.h"

namespace ProRes {

namespace {

using fdct_sse_detail::round_lo;
using fdct_sse_detail::row_tables;

// Loads 16 bytes into both 128-bit lanes, so every per-lane SSE table applies unchanged to both
// blocks. p must be 16-byte aligned, as row_tables and round_lo are.
inline __m256i both(const void* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// The AVX2 shuffles, madd, unpacks and pack used here all act within each 128-bit lane. Each half
// therefore computes exactly the SSE row_pass on its own block, and no step crosses lanes.
__attribute__((always_inline)) inline __m256i row_pass(__m256i y, int u) {
    const fdct_sse_detail::RowTables& t = row_tables[fdct::table_of_row[u]];
    __m256i rev = _mm256_shuffle_epi32(y, _MM_SHUFFLE(0, 1, 2, 3));
    rev = _mm256_shufflelo_epi16(rev, _MM_SHUFFLE(2, 3, 0, 1));
    rev = _mm256_shufflehi_epi16(rev, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256i e = _mm256_adds_epi16(y, rev);
    const __m256i o = _mm256_subs_epi16(y, rev);
    const __m256i even = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(e, 0x00), both(t.e01)),
                                          _mm256_madd_epi16(_mm256_shuffle_epi32(e, 0x55), both(t.e23)));
    const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(o, 0x00), both(t.o01)),
                                         _mm256_madd_epi16(_mm256_shuffle_epi32(o, 0x55), both(t.o23)));
    __m256i lo = _mm256_unpacklo_epi32(even, odd);
    __m256i hi = _mm256_unpackhi_epi32(even, odd);
    lo = _mm256_add_epi32(lo, both(round_lo[u].v));
    hi = _mm256_add_epi32(hi, _mm256_set1_epi32(fdct::round_frw_row_h));
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 18), _mm256_srai_epi32(hi, 18));
}

// Mirrors the SSE fdct_registers step for step at 256 bits. A change to one must be made to the
// other, or the two fetch paths stop giving the same coefficients.
__attribute__((always_inline)) inline void fdct_registers(__m256i r[8]) {
    using namespace fdct;
    const __m256i tg1 = _mm256_set1_epi16(tg_1_16);
    const __m256i tg2 = _mm256_set1_epi16(tg_2_16);
    const __m256i tg3 = _mm256_set1_epi16(tg_3_16_minus1);
    const __m256i c4 = _mm256_set1_epi16(half_cos_4_16);

    const __m256i a0 = _mm256_adds_epi16(r[0], r[7]);
    const __m256i d0 = _mm256_subs_epi16(r[0], r[7]);
    const __m256i a1 = _mm256_adds_epi16(r[1], r[6]);
    const __m256i a2 = _mm256_adds_epi16(r[2], r[5]);
    const __m256i a3 = _mm256_adds_epi16(r[3], r[4]);
    const __m256i d3 = _mm256_subs_epi16(r[3], r[4]);
    __m256i t6 = _mm256_subs_epi16(r[1], r[6]);
    __m256i t5 = _mm256_subs_epi16(r[2], r[5]);
    t6 = _mm256_add_epi16(t6, t6);
    t5 = _mm256_add_epi16(t5, t5);
    const __m256i m = _mm256_mulhi_epi16(_mm256_subs_epi16(t6, t5), c4);
    const __m256i n = _mm256_mulhi_epi16(_mm256_adds_epi16(t5, t6), c4);
    const __m256i tp03 = _mm256_adds_epi16(a0, a3);
    const __m256i tm03 = _mm256_subs_epi16(a0, a3);
    const __m256i tp12 = _mm256_adds_epi16(a1, a2);
    const __m256i tm12 = _mm256_subs_epi16(a1, a2);
    const __m256i p = _mm256_adds_epi16(d3, m);
    const __m256i q = _mm256_subs_epi16(d3, m);
    const __m256i s = _mm256_subs_epi16(d0, n);
    const __m256i d0n = _mm256_adds_epi16(d0, n);

    const __m256i y0 = _mm256_adds_epi16(tp03, tp12);
    const __m256i y4 = _mm256_subs_epi16(tp03, tp12);
    const __m256i y2 = _mm256_adds_epi16(_mm256_mulhi_epi16(tm12, tg2), tm03);
    const __m256i y6 = _mm256_subs_epi16(_mm256_mulhi_epi16(tm03, tg2), tm12);
    const __m256i y1 = _mm256_adds_epi16(_mm256_mulhi_epi16(p, tg1), d0n);
    const __m256i y7 = _mm256_subs_epi16(_mm256_mulhi_epi16(d0n, tg1), p);
    const __m256i g = _mm256_adds_epi16(_mm256_mulhi_epi16(q, tg3), q);
    const __m256i h = _mm256_adds_epi16(_mm256_mulhi_epi16(s, tg3), s);
    const __m256i y3 = _mm256_subs_epi16(s, g);
    const __m256i y5 = _mm256_adds_epi16(h, q);

    r[0] = row_pass(y0, 0);
    r[1] = row_pass(y1, 1);
    r[2] = row_pass(y2, 2);
    r[3] = row_pass(y3, 3);
    r[4] = row_pass(y4, 4);
    r[5] = row_pass(y5, 5);
    r[6] = row_pass(y6, 6);
    r[7] = row_pass(y7, 7);
}

using mb_load::load_centred;

// Two 8x8 blocks of a plane, their top-left samples at (row_a, col_a) and
// (row_b, col_b), transformed side by side into dst_a and dst_b.
template <int N>
__attribute__((always_inline)) inline void block_pair(const uint8_t* plane, int pitch, int row_a, int col_a,
                                                      int row_b, int col_b, int16_t* dst_a, int16_t* dst_b) {
    // N == 0 is the only format with one byte per sample; every other N reads 16 bytes per row in
    // load_centred.
    constexpr int bytes = N == 0 ? 1 : 2;
    // The row is widened to ptrdiff_t before multiplying, so row * pitch is not computed in int.
    const uint8_t* a = plane + static_cast<ptrdiff_t>(row_a) * pitch + col_a * bytes;
    const uint8_t* b = plane + static_cast<ptrdiff_t>(row_b) * pitch + col_b * bytes;
    __m256i r[8];
    // _mm256_set_m128i puts its second argument in the low lane, so block a is lane 0 and block b
    // is lane 1. The stores below read them back in that order.
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_set_m128i(load_centred<N>(b + static_cast<ptrdiff_t>(i) * pitch),
                                load_centred<N>(a + static_cast<ptrdiff_t>(i) * pitch));
    fdct_registers(r);
    // dst_a and dst_b must be 16-byte aligned for _mm_store_si128; each receives 64 coefficients,
    // row by row.
    __m128i* da = reinterpret_cast<__m128i*>(dst_a);
    __m128i* db = reinterpret_cast<__m128i*>(dst_b);
    for (int i = 0; i < 8; ++i) {
        _mm_store_si128(da + i, _mm256_castsi256_si128(r[i]));
        _mm_store_si128(db + i, _mm256_extracti128_si256(r[i], 1));
    }
}

}  // namespace

namespace avx2 {

template <int N>
void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst) {
    block_pair<N>(planes[0], pitches[0], 0, 0, 0, 8, dst, dst + 64);
    block_pair<N>(planes[0], pitches[0], 8, 0, 8, 8, dst + 128, dst + 192);
    for (int c = 1; c <= 2; ++c) {
        // Chroma regions start at 256 and 512 whatever N is. For N 0, 2 and 4 each plane writes
        // only its first 128 coefficients and leaves the next 128 untouched.
        int16_t* chroma = dst + (c == 1 ? 256 : 512);
        block_pair<N>(planes[c], pitches[c], 0, 0, 8, 0, chroma, chroma + 64);
        if constexpr (N == 3 || N == 5) block_pair<N>(planes[c], pitches[c], 0, 8, 8, 8, chroma + 128, chroma + 192);
    }
}

// Only N = 0, 2, 3, 4 and 5 are instantiated, each emitted in this translation unit.
template void safe_1_16<0>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<2>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<3>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<4>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<5>(const uint8_t* const*, const int*, int16_t*);

}  // namespace avx2
}  // namespace ProRes
