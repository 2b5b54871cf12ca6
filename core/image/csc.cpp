/*
 * Converts between 16-bit planar Y'CbCr and RGB. Towards RGB, three words per pixel are written
 * interleaved into one plane. Towards Y'CbCr, three float planes are read and three word planes
 * written. create_csc_context fills a CSCContext with range constants, the matrix coefficients and
 * two kernel pointers per direction, one plain and one from csc_kernels(). csc_convert stores the
 * caller's plane pointers and pitches in the context and runs the second kernel if it is set,
 * otherwise the first. destroy_context frees the context.
 */
#include "image/csc.h"

#include "image/image_kernels.h"

#include <cstring>
#include <new>

namespace {

struct Matrix {
    float cr_to_r, cr_to_g, cb_to_g, cb_to_b, kr, kg, kb;
};

// cr_to_r = 2(1 - kr) and cb_to_b = 2(1 - kb). cr_to_g = -kr·cr_to_r / kg and cb_to_g =
// -kb·cb_to_b / kg. For BT.601, -0.299 x 1.402 / 0.587 gives -0.71414.
constexpr Matrix bt601 = {1.402f, -0.71413624f, -0.34413627f, 1.772f, 0.299f, 0.587f, 0.114f};
constexpr Matrix bt709 = {1.5748f, -0.46812427f, -0.18732426f, 1.8556f, 0.2126f, 0.7152f, 0.0722f};
constexpr Matrix bt2020 = {1.4746f, -0.5713532f, -0.16455314f, 1.8814f, 0.2627f, 0.678f, 0.0593f};

inline const uint16_t* src_row16(const CSCContext* c, int plane, unsigned int row) {
    // Pitches are in bytes, so rows are located through a byte pointer before the cast.
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(c->src[plane]) +
                                             size_t(row) * c->src_pitch[plane]);
}

inline const float* src_rowf(const CSCContext* c, int plane, unsigned int row) {
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(c->src[plane]) +
                                          size_t(row) * c->src_pitch[plane]);
}

inline uint16_t* dst_row16(const CSCContext* c, int plane, unsigned int row) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(c->dst[plane]) + size_t(row) * c->dst_pitch[plane]);
}

// 0..1 to 0..65535, truncating (the vector members round to nearest).
inline uint16_t unit_to_word(float v) {
    // The negated test sends both negatives and NaN to 0.
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    // Truncation means 0.5 gives 32767.
    return static_cast<uint16_t>(v * 65535.0f);
}

// Adds 0.5 and truncates, saturating to a word as the vector pack does.
inline uint16_t round_to_word(float v) {
    v += 0.5f;
    if (!(v > 0.0f)) return 0;
    // Checking before the cast keeps the float-to-integer conversion in range. Values from 65534.5
    // up saturate to 65535.
    if (v >= 65535.0f) return 65535;
    return static_cast<uint16_t>(v);
}

struct RgbConstants {
    float offset, span, zero, cspan;
};

inline RgbConstants rgb_constants(const CSCContext* c) {
    return {float(c->luma_offset), float(c->luma_span), float(c->chroma_zero), float(c->chroma_span)};
}

inline void yuv_to_rgb_pixel(const CSCContext* c, const RgbConstants& k, uint16_t yw, uint16_t cbw, uint16_t crw,
                             uint16_t* out) {
    // With limited range, luma words 256..3760 map to 0..1, and chroma 2048 ± 1792 maps to ±0.5.
    float y = (float(yw) - k.offset) / k.span;
    float cb = (float(cbw) - k.zero) / k.cspan;
    float cr = (float(crw) - k.zero) / k.cspan;
    float r = y + c->cr_to_r * cr;
    float g = y + c->cb_to_g * cb + c->cr_to_g * cr;
    float b = y + c->cb_to_b * cb;
    out[0] = unit_to_word(r);
    out[1] = unit_to_word(g);
    out[2] = unit_to_word(b);
}

inline uint16_t chroma_word(const CSCContext* c, float v) {
    // For example, with limited range 0.5 becomes 0.5 x 3584 + 2048 = 3840, and -0.5 becomes 256.
    // These are exactly the clamp bounds, luma_offset and chroma_limit.
    v = v * float(c->chroma_span) + float(c->chroma_zero);
    const float lo = float(c->luma_offset), hi = float(c->chroma_limit);
    if (!(v > lo)) v = lo;
    if (v > hi) v = hi;
    return round_to_word(v);
}

inline float luma_of(const CSCContext* c, float r, float g, float b) { return c->kr * r + c->kg * g + c->kb * b; }

inline uint16_t luma_word(const CSCContext* c, float y) {
    return round_to_word(y * float(c->luma_span) + float(c->luma_offset));
}

// Chroma sample i >> Shift serves pixel i: 0 for 4:4:4, 1 for 4:2:2.
template <unsigned Shift>
void planar_to_rgb(CSCContext* c) {
    const RgbConstants k = rgb_constants(c);
    for (unsigned int row = 0; row < c->rows; ++row) {
        const uint16_t* y = src_row16(c, 0, row);
        const uint16_t* cb = src_row16(c, 1, row);
        const uint16_t* cr = src_row16(c, 2, row);
        uint16_t* out = dst_row16(c, 0, row);
        for (unsigned int i = 0; i < c->width; ++i)
            yuv_to_rgb_pixel(c, k, y[i], cb[i >> Shift], cr[i >> Shift], out + 3 * size_t(i));
    }
}

// One row of the planes a conversion to Y'CbCr reads and writes.
struct ToYuvRow {
    const float *r, *g, *b;
    uint16_t *y, *cb, *cr;
};

inline ToYuvRow to_yuv_row(const CSCContext* c, unsigned int row) {
    return {src_rowf(c, 0, row), src_rowf(c, 1, row), src_rowf(c, 2, row),
            dst_row16(c, 0, row), dst_row16(c, 1, row), dst_row16(c, 2, row)};
}

}  // namespace

void yuv444_planar_to_rgb(CSCContext* c) { planar_to_rgb<0>(c); }

// Chroma sample k serves pixels 2k and 2k+1; with an odd width the last
// pixel uses its pair's sample alone, so nothing past the row is touched.
void yuv422_planar_to_rgb(CSCContext* c) { planar_to_rgb<1>(c); }

namespace RGB {

void rgb_to_yuv444(CSCContext* c) {
    for (unsigned int row = 0; row < c->rows; ++row) {
        const auto [r, g, b, y, cb, cr] = to_yuv_row(c, row);
        for (unsigned int i = 0; i < c->width; ++i) {
            float l = luma_of(c, r[i], g[i], b[i]);
            y[i] = luma_word(c, l);
            // These invert b = y + cb_to_b·cb and r = y + cr_to_r·cr for the pixel's own luma.
            cb[i] = chroma_word(c, (b[i] - l) / c->cb_to_b);
            cr[i] = chroma_word(c, (r[i] - l) / c->cr_to_r);
        }
    }
}

// Chroma from the means of each pair; an odd last pixel is its own pair.
void rgb_to_yuv422(CSCContext* c) {
    for (unsigned int row = 0; row < c->rows; ++row) {
        const auto [r, g, b, y, cb, cr] = to_yuv_row(c, row);
        for (unsigned int i = 0; i < c->width; i += 2) {
            // For example, width 5 ends with i = 4 and j = 4. Luma 4 is written once, and chroma
            // sample 2 comes from pixel 4 alone.
            unsigned int j = i + 1 < c->width ? i + 1 : i;
            float l0 = luma_of(c, r[i], g[i], b[i]);
            float l1 = luma_of(c, r[j], g[j], b[j]);
            y[i] = luma_word(c, l0);
            if (j != i) y[j] = luma_word(c, l1);
            // Chroma uses the mean of the pair's colours minus the mean of their lumas.
            float lm = (l0 + l1) / 2.0f;
            cb[i / 2] = chroma_word(c, ((b[i] + b[j]) / 2.0f - lm) / c->cb_to_b);
            cr[i / 2] = chroma_word(c, ((r[i] + r[j]) / 2.0f - lm) / c->cr_to_r);
        }
    }
}

}  // namespace RGB

void* create_csc_context(const CSCParams& p) {
    auto* c = new CSCContext;
    // Zeroing leaves every plane pointer and pitch at 0 until csc_convert sets them.
    std::memset(c, 0, sizeof *c);
    c->width = p.width;
    c->rows = p.rows;
    c->src_format = p.src_format;
    c->dst_format = p.dst_format;

    const bool full = p.full_range != 0;
    // These are 12-bit levels. Limited range puts luma at 256..3760 and chroma at 2048 ± 1792.
    // Full range uses 0..4095 for both.
    c->luma_offset = full ? 0 : 256;
    c->luma_span = full ? 4095 : 3504;
    c->chroma_zero = 2048;
    c->chroma_span = full ? 4095 : 3584;
    c->chroma_limit = full ? 4095 : 3840;

    // Matrix 0 selects BT.601, 2 selects BT.2020, and any other value selects BT.709.
    const Matrix& m = p.matrix == 0 ? bt601 : p.matrix == 2 ? bt2020 : bt709;
    c->cr_to_r = m.cr_to_r;
    c->cb_to_b = m.cb_to_b;
    c->cr_to_g = m.cr_to_g;
    c->cb_to_g = m.cb_to_g;
    c->kr = m.kr;
    c->kg = m.kg;
    c->kb = m.kb;

    const CscKernels& plain = csc_kernels(KernelLevel::plain);
    const CscKernels& best = csc_kernels();
    // Format 6 on either side selects the 4:2:2 kernels.
    if (p.src_format == 6 || p.dst_format == 6) {
        c->to_yuv[0] = plain.rgb_to_yuv422;
        c->to_yuv[1] = best.rgb_to_yuv422;
        c->to_rgb[0] = plain.yuv422_to_rgb;
        c->to_rgb[1] = best.yuv422_to_rgb;
    } else {
        c->to_yuv[0] = plain.rgb_to_yuv444;
        c->to_yuv[1] = best.rgb_to_yuv444;
        c->to_rgb[0] = plain.yuv444_to_rgb;
        c->to_rgb[1] = best.yuv444_to_rgb;
    }
    c->dst_count = 3;
    return c;
}

void csc_convert(void* context, const void** src, unsigned int* src_pitch, void** dst, unsigned int* dst_pitch,
                 unsigned int dst_count) {
    auto* c = static_cast<CSCContext*>(context);
    if (!c) return;
    c->src = src;
    c->src_pitch = src_pitch;
    c->dst_count = dst_count;
    // An RGB output is a single interleaved plane, so only the first pointer and pitch are taken.
    if (c->dst_format == 11) {
        c->dst[0] = dst[0];
        c->dst_pitch[0] = dst_pitch[0];
        (c->to_rgb[1] ? c->to_rgb[1] : c->to_rgb[0])(c);
    } else {
        // Y', Cb and Cr all need a place.
        if (dst_count < 3) return;
        // At most four pointers and pitches are copied, whatever dst_count says.
        unsigned int n = dst_count < 4 ? dst_count : 4;
        for (unsigned int i = 0; i < n; ++i) {
            c->dst[i] = dst[i];
            c->dst_pitch[i] = dst_pitch[i];
        }
        (c->to_yuv[1] ? c->to_yuv[1] : c->to_yuv[0])(c);
    }
}

void destroy_context(void* context) { delete static_cast<CSCContext*>(context); }
