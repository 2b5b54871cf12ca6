// Macroblock fetch: reads one 16x16 macroblock of the source, centres it
// on zero and (for whole macroblocks) transforms it, into a 1536-byte
// buffer of twelve 8x8 blocks: luma 0..3, Cb 4..7, Cr 8..11. A 4:2:2
// macroblock uses blocks 0..5, 8 and 9; 4:4:4 uses all twelve, the chroma
// blocks in column order (top-left, bottom-left, top-right, bottom-right).
//
// Source formats: 0 8-bit planar 4:2:2, 2 10-bit 4:2:2, 3 10-bit 4:4:4,
// 4 12-bit 4:2:2, 5 12-bit 4:4:4 (16-bit little-endian words), 7 packed
// 8-bit 4:2:2 (Cb Y0 Cr Y1 per pixel pair, plane 0 only).
#pragma once

#include <cstdint>

namespace ProRes {

constexpr int kMacroblockBytes = 1536;
constexpr int kMacroblockValues = 768;

using EdgeFetch = void (*)(const uint8_t* const* planes, const int* pitches, int16_t* dst, int w, int h);
using WholeFetch = void (*)(const uint8_t* const* planes, const int* pitches, int16_t* dst);
using NextMacroblock = void (*)(const uint8_t** planes);

// General kernel: zero-fills dst and copies the centred samples of the
// w x h picture area left from the macroblock's corner (w, h may exceed
// 16 or be <= 0); no transform. 4:2:2 formats round an odd w up to even.
template <int N> void unsafe_1_N(const uint8_t* const* planes, const int* pitches, int16_t* dst, int w, int h);
// Steps the plane pointers one macroblock to the right.
template <int N> void cs_next_mb(const uint8_t** planes);
// Bytes that one macroblock spans in a plane.
template <int N> int cs_mb_width(int plane);

namespace sse {
// Full-macroblock kernel (N = 0, 2, 3, 4, 5): fetch, centre and transform
// a macroblock wholly inside the picture. Every row start must be 16-byte
// aligned. Equals unsafe_1_N<N>(16, 16) followed by fdct_sse per block.
template <int N> void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst);
}  // namespace sse

namespace avx2 {
// The same, two blocks at a time; the same coefficients.
template <int N> void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst);
}  // namespace avx2

namespace ref {
// Plain twin of sse::safe_1_16 (general fetch then fdct_ref); also serves
// the packed format, which has no vector kernel.
template <int N> void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst);
}  // namespace ref

// The kernel set of one source format, chosen once by the slice encoder.
struct MBFetchOps {
    int format;
    EdgeFetch edge;
    WholeFetch whole;
    NextMacroblock next;
    int bytes_per_mb[3];
    int chroma_blocks;  // per component and macroblock: 2 or 4
    int planes;         // planes read: 3, or 1 for packed
    void (*fdct)(const int16_t* src, int16_t* dst);  // transform after `edge`
};
// The kernel set of a format and level comes from mb_fetch_ops
// (prores_kernels.h).

// Transforms in place the blocks of a macroblock that the format uses
// (0..5, 8, 9 for 4:2:2; all twelve for 4:4:4), after `edge`.
void transform_macroblock(const MBFetchOps& ops, int16_t* mb);

// Fetches and transforms the `mbs` macroblocks of a slice whose top-left
// pixel is (x0, y0) in a width x height picture into dst (1536 bytes per
// macroblock): whole macroblocks through `whole`, those reaching past the
// right or bottom edge through `edge` and the stand-alone transform, with
// zero (the middle of the range) beyond the picture. `planes` point at the
// picture's top-left sample.
void fetch_slice(const MBFetchOps& ops, const uint8_t* const* planes, const int* pitches, int width, int height,
                 int x0, int y0, int mbs, int16_t* dst);

}  // namespace ProRes
