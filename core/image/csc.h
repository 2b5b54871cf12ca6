// Colour-space conversion between 12-bit Y'CbCr planes (formats 5 and 6)
// and RGB: interleaved 16-bit RGB (format 11) out, planar float RGB(A)
// (formats 12 and 13) in. BT.601, BT.709 and BT.2020, full or video range.
#pragma once

#include <cstdint>

struct CSCParams {
    uint32_t matrix;      // 0 BT.601, 2 BT.2020, anything else BT.709
    uint32_t width;       // pixels per row
    uint32_t rows;        // rows per csc_convert call
    uint32_t src_format;  // 5, 6, 12 or 13
    uint32_t dst_format;  // 11, or 5 or 6
    uint32_t full_range;  // nonzero: full range; 0: video range
};

struct CSCContext;
using csc_member = void (*)(CSCContext*);

struct CSCContext {
    unsigned int width;
    unsigned int rows;
    unsigned int src_format;
    unsigned int dst_format;

    // Range constants.
    int luma_offset;
    int luma_span;
    int chroma_zero;
    int chroma_span;
    int chroma_limit;

    // Colour-difference factors, then the luma weights.
    float cr_to_r;
    float cb_to_b;
    float cr_to_g;
    float cb_to_g;
    float kr;
    float kg;
    float kb;

    // {plain, best}: the plain member and the current level's (image_kernels.h).
    csc_member to_yuv[2];
    csc_member to_rgb[2];

    // Arguments of the current call.
    const void* const* src;
    const unsigned int* src_pitch;
    unsigned int dst_count;
    void* dst[4];
    unsigned int dst_pitch[4];
};

// A prepared context; throws std::bad_alloc when memory is exhausted.
void* create_csc_context(const CSCParams& params);
// Converts `rows` rows of `width` pixels. With destination format 11 the
// first destination plane receives interleaved R, G, B words; otherwise
// up to four destination planes receive Y', Cb, Cr.
void csc_convert(void* context, const void** src, unsigned int* src_pitch, void** dst, unsigned int* dst_pitch,
                 unsigned int dst_count);
void destroy_context(void* context);

// The members, exposed so that tests can hold the vector ones against the
// plain ones. Plain members convert any width; vector members convert
// groups of 8 pixels and hand the rest of each row to the plain member.
void yuv444_planar_to_rgb(CSCContext* c);
void yuv422_planar_to_rgb(CSCContext* c);
void yuv444_16bit_planar_to_rgb_sse(CSCContext* c);
void yuv422_16bit_planar_to_rgb_sse(CSCContext* c);

namespace RGB {
void rgb_to_yuv444(CSCContext* c);
void rgb_to_yuv422(CSCContext* c);
void rgb_to_yuv444_16bit_sse(CSCContext* c);
void rgb_to_yuv422_16bit_sse_norm_chroma(CSCContext* c);
}  // namespace RGB
