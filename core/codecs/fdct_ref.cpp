/*
 * A scalar forward 8x8 DCT that repeats, step by step, the 16-bit saturating and wrapping
 * arithmetic of the vector kernel. The column pass applies a butterfly with high-half multiplies
 * by the tangent and cosine constants and writes 16-bit results into mid. The row pass splits each
 * mid row into even and odd sums and forms the eight outputs as 4-term dot products with that
 * row's weight matrix. Each output then gets a rounding term, a shift right by 18 and saturation.
 * All of src is read before any of dst is written, so the transform also works in place, as
 * transform_macroblock uses it.
 */
#include "codecs/fdct.h"

#include "codecs/fdct_constants.h"

namespace ProRes {

namespace {

// Clamps to -32768..32767, matching the saturating 16-bit adds and subtracts of the vector code.
int16_t sat(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
int16_t adds(int16_t a, int16_t b) { return sat(int32_t(a) + b); }
int16_t subs(int16_t a, int16_t b) { return sat(int32_t(a) - b); }
// Doubles the value modulo 2^16 without saturation; for example, 20000 becomes 40000 - 65536 =
// -25536.
int16_t twice_wrap(int16_t a) { return static_cast<int16_t>(static_cast<uint16_t>(a) << 1); }
// Keeps the high 16 bits of the product, and the arithmetic shift rounds toward minus infinity;
// for example, mulhi(-1, 23170) = -1.
int16_t mulhi(int16_t a, int16_t c) { return static_cast<int16_t>((int32_t(a) * c) >> 16); }

}  // namespace

void fdct_ref(const int16_t* src, int16_t* dst) {
    using namespace fdct;
    int16_t mid[64];
    for (int x = 0; x < 8; ++x) {
        const int16_t r0 = src[x], r1 = src[8 + x], r2 = src[16 + x], r3 = src[24 + x];
        const int16_t r4 = src[32 + x], r5 = src[40 + x], r6 = src[48 + x], r7 = src[56 + x];
        const int16_t a0 = adds(r0, r7), d0 = subs(r0, r7), a1 = adds(r1, r6);
        const int16_t a2 = adds(r2, r5), a3 = adds(r3, r4), d3 = subs(r3, r4);
        // The differences are doubled before the high-half multiply by the halved cosine constant,
        // which restores the scale that the halving removed.
        const int16_t t6 = twice_wrap(subs(r1, r6)), t5 = twice_wrap(subs(r2, r5));
        const int16_t m = mulhi(subs(t6, t5), half_cos_4_16);
        const int16_t n = mulhi(adds(t5, t6), half_cos_4_16);
        const int16_t tp03 = adds(a0, a3), tm03 = subs(a0, a3);
        const int16_t tp12 = adds(a1, a2), tm12 = subs(a1, a2);
        const int16_t p = adds(d3, m), q = subs(d3, m), s = subs(d0, n), d0n = adds(d0, n);
        mid[x] = adds(tp03, tp12);
        mid[32 + x] = subs(tp03, tp12);
        mid[16 + x] = adds(mulhi(tm12, tg_2_16), tm03);
        mid[48 + x] = subs(mulhi(tm03, tg_2_16), tm12);
        mid[8 + x] = adds(mulhi(p, tg_1_16), d0n);
        mid[56 + x] = subs(mulhi(d0n, tg_1_16), p);
        // The constant is the tangent less one, so adding the operand back supplies the missing
        // whole. A tangent above one half cannot fit in int16 as a fraction of 65536.
        const int16_t g = adds(mulhi(q, tg_3_16_minus1), q);
        const int16_t h = adds(mulhi(s, tg_3_16_minus1), s);
        mid[24 + x] = subs(s, g);
        mid[40 + x] = adds(h, q);
    }
    for (int u = 0; u < 8; ++u) {
        const int16_t* y = mid + 8 * u;
        int16_t e[4], o[4];
        for (int k = 0; k < 4; ++k) {
            e[k] = adds(y[k], y[7 - k]);
            o[k] = subs(y[k], y[7 - k]);
        }
        // Rows 0 and 4 use table 0, rows 1 and 7 table 1, rows 2 and 6 table 2, and rows 3 and 5
        // table 3.
        const RowMatrix& rm = row_matrices[table_of_row[u]];
        for (int v = 0; v < 8; ++v) {
            const int16_t* w = (v & 1) ? rm.odd[v >> 1] : rm.even[v >> 1];
            const int16_t* in = (v & 1) ? o : e;
            // Wrapping 32-bit sums, as the multiply-add instructions do.
            uint32_t sum = 0;
            // The products are summed in uint32_t, so an overflow wraps the way the multiply-add
            // instructions do, without signed overflow in C++.
            for (int k = 0; k < 4; ++k) sum += static_cast<uint32_t>(int32_t(w[k]) * in[k]);
            // round_frw_row_h is 2^17, half of the 2^18 divisor, so it rounds to nearest. Only
            // output 0 of each row takes that row's own rounding term.
            sum += static_cast<uint32_t>(v == 0 ? round_frw_row_l[u] : round_frw_row_h);
            dst[8 * u + v] = sat(static_cast<int32_t>(sum) >> 18);
        }
    }
}

}  // namespace ProRes
