// Vector members of the colour-space conversion: groups of 8 pixels on
// four float lanes; the rest of each row goes to the plain member.
#include "image/csc.h"

#include <smmintrin.h>

namespace {

// Gives the start of a source row as the plane base plus row times that plane's byte pitch. The
// multiply is done in size_t, so a large pitch times a large row does not wrap in unsigned int.
inline const uint8_t* src_row(const CSCContext* c, int plane, unsigned int row) {
    return static_cast<const uint8_t*>(c->src[plane]) + size_t(row) * c->src_pitch[plane];
}

// Gives the start of a destination row the same way; the members here address only destination
// planes 0 to 2.
inline uint8_t* dst_row(const CSCContext* c, int plane, unsigned int row) {
    return static_cast<uint8_t*>(c->dst[plane]) + size_t(row) * c->dst_pitch[plane];
}

// Runs the plain member over the last width % 8 pixels of every row.
void tail_to_rgb(CSCContext* c, csc_member plain, unsigned int done, unsigned int chroma_done) {
    // When the width is a multiple of 8, the vector loop has covered every pixel and the plain
    // member is not called.
    if (done >= c->width) return;
    // Works on a copy, so the caller's width and plane pointers are left as they were; only the
    // width, the sources and destination 0 change in the copy.
    CSCContext t = *c;
    t.width = c->width - done;
    // Offsets are in bytes, two per 16-bit sample; chroma moves by chroma_done, which for 4:2:2 is
    // half of done. The pitches stay shared, so the plain member walks the same rows.
    const void* src[3] = {static_cast<const uint8_t*>(c->src[0]) + size_t(done) * 2,
                          static_cast<const uint8_t*>(c->src[1]) + size_t(chroma_done) * 2,
                          static_cast<const uint8_t*>(c->src[2]) + size_t(chroma_done) * 2};
    t.src = src;
    // Each pixel is three 16-bit words, or 6 bytes, so done = 16 starts the tail at byte 96.
    t.dst[0] = static_cast<uint8_t*>(c->dst[0]) + size_t(done) * 6;
    plain(&t);
}

// Works like tail_to_rgb in the other direction: float sources move four bytes per pixel, and
// 16-bit destinations move two bytes per sample, with chroma moved by chroma_done.
void tail_to_yuv(CSCContext* c, csc_member plain, unsigned int done, unsigned int chroma_done) {
    if (done >= c->width) return;
    CSCContext t = *c;
    t.width = c->width - done;
    const void* src[3] = {static_cast<const uint8_t*>(c->src[0]) + size_t(done) * 4,
                          static_cast<const uint8_t*>(c->src[1]) + size_t(done) * 4,
                          static_cast<const uint8_t*>(c->src[2]) + size_t(done) * 4};
    t.src = src;
    t.dst[0] = static_cast<uint8_t*>(c->dst[0]) + size_t(done) * 2;
    t.dst[1] = static_cast<uint8_t*>(c->dst[1]) + size_t(chroma_done) * 2;
    t.dst[2] = static_cast<uint8_t*>(c->dst[2]) + size_t(chroma_done) * 2;
    plain(&t);
}

// Holds the per-call constants, each broadcast to four lanes once per member call instead of once
// per pixel.
struct ToRgb {
    __m128 offset, span, zero, cspan, cr_r, cb_g, cr_g, cb_b, one, scale;
    explicit ToRgb(const CSCContext* c)
        : offset(_mm_set1_ps(float(c->luma_offset))), span(_mm_set1_ps(float(c->luma_span))),
          zero(_mm_set1_ps(float(c->chroma_zero))), cspan(_mm_set1_ps(float(c->chroma_span))),
          cr_r(_mm_set1_ps(c->cr_to_r)), cb_g(_mm_set1_ps(c->cb_to_g)), cr_g(_mm_set1_ps(c->cr_to_g)),
          cb_b(_mm_set1_ps(c->cb_to_b)), one(_mm_set1_ps(1.0f)), scale(_mm_set1_ps(65535.0f)) {}

    // Clamps a normalised value to [0, 1] and scales it to 0..65535. The conversion rounds by the
    // current rounding mode, which is nearest-even by default, so 0.5 gives 32767.5 and then
    // 32768.
    __m128i word(__m128 v) const {
        v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), one);
        return _mm_cvtps_epi32(_mm_mul_ps(v, scale));
    }

    // Four pixels from 32-bit lanes of Y', Cb, Cr.
    void four(__m128i yi, __m128i cbi, __m128i cri, __m128i& r, __m128i& g, __m128i& b) const {
        // Luma becomes (Y' - luma_offset) / luma_span and each chroma becomes (C - chroma_zero) /
        // chroma_span. The colour-difference factors therefore work on unit ranges in both full
        // and video range.
        __m128 y = _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(yi), offset), span);
        __m128 cb = _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(cbi), zero), cspan);
        __m128 cr = _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(cri), zero), cspan);
        // R takes only Cr, B takes only Cb, and G takes both. Every result passes through word, so
        // values outside the gamut saturate at 0 or 65535.
        r = word(_mm_add_ps(y, _mm_mul_ps(cr_r, cr)));
        g = word(_mm_add_ps(_mm_add_ps(y, _mm_mul_ps(cb_g, cb)), _mm_mul_ps(cr_g, cr)));
        b = word(_mm_add_ps(y, _mm_mul_ps(cb_b, cb)));
    }

    // Eight pixels from 16-bit lanes, stored as 24 interleaved words.
    void eight(__m128i y, __m128i cb, __m128i cr, uint8_t* out) const;
};

// Holds byte-shuffle masks that interleave three 8-word R, G and B registers into 24 words in the
// order R0 G0 B0 R1 and so on, spread over three output registers.
struct InterleaveMasks {
    __m128i m[3][3];  // [output register][channel]
    InterleaveMasks() {
        for (int k = 0; k < 3; ++k) {
            for (int ch = 0; ch < 3; ++ch) {
                alignas(16) int8_t bytes[16];
                // Word t of output register k is overall word j = 8k + t, which holds channel j %
                // 3 of pixel j / 3. For example, k = 1 and t = 0 give j = 8, the B of pixel 2,
                // taken from bytes 4 and 5 of the B register. The other channels' masks put -128
                // in that place; its set top bit makes pshufb write zero, so the three shuffles
                // can be ORed.
                for (int t = 0; t < 8; ++t) {
                    int j = 8 * k + t;
                    bool mine = j % 3 == ch;
                    bytes[2 * t] = mine ? int8_t(2 * (j / 3)) : int8_t(-128);
                    bytes[2 * t + 1] = mine ? int8_t(2 * (j / 3) + 1) : int8_t(-128);
                }
                m[k][ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
            }
        }
    }
};

// The table is built once, on first use, as a function-local static.
const InterleaveMasks& masks() {
    static const InterleaveMasks table;
    return table;
}

void ToRgb::eight(__m128i y, __m128i cb, __m128i cr, uint8_t* out) const {
    __m128i r0, g0, b0, r1, g1, b1;
    // Widens the low four 16-bit lanes to 32 bits, and then the high four after an 8-byte shift,
    // because four works on four float lanes.
    four(_mm_cvtepu16_epi32(y), _mm_cvtepu16_epi32(cb), _mm_cvtepu16_epi32(cr), r0, g0, b0);
    four(_mm_cvtepu16_epi32(_mm_srli_si128(y, 8)), _mm_cvtepu16_epi32(_mm_srli_si128(cb, 8)),
         _mm_cvtepu16_epi32(_mm_srli_si128(cr, 8)), r1, g1, b1);
    // Packs the two halves back into eight 16-bit words with unsigned saturation; word has already
    // limited every value to 0..65535.
    const __m128i r = _mm_packus_epi32(r0, r1);
    const __m128i g = _mm_packus_epi32(g0, g1);
    const __m128i b = _mm_packus_epi32(b0, b1);
    const InterleaveMasks& im = masks();
    for (int k = 0; k < 3; ++k) {
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, im.m[k][0]), _mm_shuffle_epi8(g, im.m[k][1])),
                                 _mm_shuffle_epi8(b, im.m[k][2]));
        // Writes three unaligned 16-byte stores, 48 bytes in all, which is eight pixels of three
        // words each.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
    }
}

struct ToYuv {
    // The chroma inverses undo the cb_to_b and cr_to_r factors of the RGB direction, and lo and hi
    // bound every chroma word.
    __m128 kr, kg, kb, inv_cb_b, inv_cr_r, span, offset, cspan, zero, lo, hi, half;
    explicit ToYuv(const CSCContext* c)
        : kr(_mm_set1_ps(c->kr)), kg(_mm_set1_ps(c->kg)), kb(_mm_set1_ps(c->kb)),
          inv_cb_b(_mm_set1_ps(1.0f / c->cb_to_b)), inv_cr_r(_mm_set1_ps(1.0f / c->cr_to_r)),
          span(_mm_set1_ps(float(c->luma_span))), offset(_mm_set1_ps(float(c->luma_offset))),
          cspan(_mm_set1_ps(float(c->chroma_span))), zero(_mm_set1_ps(float(c->chroma_zero))),
          lo(_mm_set1_ps(float(c->luma_offset))), hi(_mm_set1_ps(float(c->chroma_limit))), half(_mm_set1_ps(0.5f)) {}

    __m128 luma(__m128 r, __m128 g, __m128 b) const {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(kr, r), _mm_mul_ps(kg, g)), _mm_mul_ps(kb, b));
    }
    // Computes Y * luma_span + luma_offset, rounded. It is not clamped here; the later pack only
    // saturates it to 0..65535.
    __m128i luma_word(__m128 y) const { return _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(y, span), offset)); }
    __m128i chroma_word(__m128 v) const {
        // Computes C * chroma_span + chroma_zero and clamps it to [luma_offset, chroma_limit]
        // before rounding.
        v = _mm_add_ps(_mm_mul_ps(v, cspan), zero);
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
    }
};

}  // namespace

namespace {

// Half: 4:2:2 chroma, one sample for each two pixels, else 4:4:4.
template <bool Half>
void planar_to_rgb_sse(CSCContext* c, csc_member plain) {
    // Counts whole groups of 8 pixels: width 1918 gives 239 groups, which cover 1912 pixels, and
    // leaves a tail of 6.
    const ToRgb k(c);
    const unsigned int groups = c->width / 8;
    for (unsigned int row = 0; row < c->rows; ++row) {
        const uint8_t* y = src_row(c, 0, row);
        const uint8_t* cb = src_row(c, 1, row);
        const uint8_t* cr = src_row(c, 2, row);
        uint8_t* out = dst_row(c, 0, row);
        for (unsigned int g = 0; g < groups; ++g) {
            // Loads 16 bytes of luma, eight 16-bit samples, starting at byte 16 * g.
            __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * size_t(g)));
            if (Half) {
                // For 4:2:2, each group reads four chroma samples (8 bytes). Unpacking a register
                // with itself repeats each sample, so pixels 2k and 2k+1 share chroma sample k.
                __m128i cbv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 8 * size_t(g)));
                __m128i crv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + 8 * size_t(g)));
                k.eight(yv, _mm_unpacklo_epi16(cbv, cbv), _mm_unpacklo_epi16(crv, crv), out + 48 * size_t(g));
            } else {
                // For 4:4:4, each group reads eight chroma samples, laid out like luma.
                __m128i cbv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 16 * size_t(g)));
                __m128i crv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 16 * size_t(g)));
                k.eight(yv, cbv, crv, out + 48 * size_t(g));
            }
        }
    }
    // After every row is done, a single call of the plain member converts the tails of all rows.
    // For 4:2:2 the chroma has advanced only half as far as the luma.
    tail_to_rgb(c, plain, groups * 8, Half ? groups * 4 : groups * 8);
}

// One row of the planes a conversion to Y'CbCr reads and writes.
struct ToYuvRow {
    const float *r, *g, *b;
    uint8_t *y, *cb, *cr;
};

// Binds float planes 0, 1 and 2 as R, G and B, and 16-bit planes 0, 1 and 2 as Y', Cb and Cr, each
// plane at its own pitch.
inline ToYuvRow to_yuv_row(const CSCContext* c, unsigned int row) {
    return {reinterpret_cast<const float*>(src_row(c, 0, row)), reinterpret_cast<const float*>(src_row(c, 1, row)),
            reinterpret_cast<const float*>(src_row(c, 2, row)), dst_row(c, 0, row), dst_row(c, 1, row),
            dst_row(c, 2, row)};
}

}  // namespace

// The 4:4:4 and 4:2:2 entry points differ only in the chroma layout and in the plain member that
// finishes each row.
void yuv444_16bit_planar_to_rgb_sse(CSCContext* c) { planar_to_rgb_sse<false>(c, yuv444_planar_to_rgb); }

void yuv422_16bit_planar_to_rgb_sse(CSCContext* c) { planar_to_rgb_sse<true>(c, yuv422_planar_to_rgb); }

namespace RGB {

void rgb_to_yuv444_16bit_sse(CSCContext* c) {
    const ToYuv k(c);
    const unsigned int groups = c->width / 8;
    for (unsigned int row = 0; row < c->rows; ++row) {
        const auto [r, g, b, y, cb, cr] = to_yuv_row(c, row);
        for (unsigned int n = 0; n < groups; ++n) {
            __m128i yw[2], cbw[2], crw[2];
            // Handles two halves of four pixels each; i is the float index, so group 3, half 1
            // starts at pixel 28.
            for (int h = 0; h < 2; ++h) {
                const size_t i = 8 * size_t(n) + 4 * h;
                __m128 rv = _mm_loadu_ps(r + i), gv = _mm_loadu_ps(g + i), bv = _mm_loadu_ps(b + i);
                __m128 l = k.luma(rv, gv, bv);
                yw[h] = k.luma_word(l);
                // Computes Cb = (B - Y) / cb_to_b and Cr = (R - Y) / cr_to_r from the unscaled
                // luma, before range scaling.
                cbw[h] = k.chroma_word(_mm_mul_ps(_mm_sub_ps(bv, l), k.inv_cb_b));
                crw[h] = k.chroma_word(_mm_mul_ps(_mm_sub_ps(rv, l), k.inv_cr_r));
            }
            // Packs with unsigned saturation; each destination moves 16 bytes, eight samples, per
            // group.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * size_t(n)), _mm_packus_epi32(yw[0], yw[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + 16 * size_t(n)), _mm_packus_epi32(cbw[0], cbw[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + 16 * size_t(n)), _mm_packus_epi32(crw[0], crw[1]));
        }
    }
    tail_to_yuv(c, rgb_to_yuv444, groups * 8, groups * 8);
}

void rgb_to_yuv422_16bit_sse_norm_chroma(CSCContext* c) {
    const ToYuv k(c);
    const unsigned int groups = c->width / 8;
    for (unsigned int row = 0; row < c->rows; ++row) {
        const auto [r, g, b, y, cb, cr] = to_yuv_row(c, row);
        for (unsigned int n = 0; n < groups; ++n) {
            // Each group covers eight pixels; luma gets a sample for all eight and chroma gets
            // four.
            const size_t i = 8 * size_t(n);
            __m128 r0 = _mm_loadu_ps(r + i), r1 = _mm_loadu_ps(r + i + 4);
            __m128 g0 = _mm_loadu_ps(g + i), g1 = _mm_loadu_ps(g + i + 4);
            __m128 b0 = _mm_loadu_ps(b + i), b1 = _mm_loadu_ps(b + i + 4);
            __m128 l0 = k.luma(r0, g0, b0), l1 = k.luma(r1, g1, b1);
            // The offset is 2 * i because each luma sample takes two bytes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * i),
                             _mm_packus_epi32(k.luma_word(l0), k.luma_word(l1)));
            // Pair means: hadd sums neighbours 2k and 2k+1.
            __m128 lm = _mm_mul_ps(_mm_hadd_ps(l0, l1), k.half);
            __m128 bm = _mm_mul_ps(_mm_hadd_ps(b0, b1), k.half);
            __m128 rm = _mm_mul_ps(_mm_hadd_ps(r0, r1), k.half);
            // Chroma comes from the means of luma, B and R over each pixel pair; lanes 0 and 1
            // come from l0 and lanes 2 and 3 from l1, so pixels 6 and 7 give lane 3.
            __m128i cbw = k.chroma_word(_mm_mul_ps(_mm_sub_ps(bm, lm), k.inv_cb_b));
            __m128i crw = k.chroma_word(_mm_mul_ps(_mm_sub_ps(rm, lm), k.inv_cr_r));
            // Packing a register with itself places the four words in its low 8 bytes, and storel
            // writes only those. The four chroma samples land at byte i, which is sample 4n.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + i), _mm_packus_epi32(cbw, cbw));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + i), _mm_packus_epi32(crw, crw));
        }
    }
    // The chroma tail starts at sample groups * 4, half of the luma position.
    tail_to_yuv(c, rgb_to_yuv422, groups * 8, groups * 4);
}

}  // namespace RGB
