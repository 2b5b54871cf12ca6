// Dequantisation and inverse transform of ProRes 8x8 blocks.
//
// The transform is a fixed-point AP-922 IDCT: a row pass with 32-bit
// multiply-accumulates against prescaled cosine tables, then a column pass in
// saturating 16-bit arithmetic with tangent butterflies and rounding high
// multiplies. Every rounding is to nearest, so a flat block stays exactly
// flat and the result carries no bias (error at most one 12-bit step). The
// plain version reproduces the vector kernels bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks are 64 signed 16-bit values in raster order. On return each block
// holds 12-bit samples (0..4095) instead of coefficients.
using ProresIdctFn = void (*)(int16_t* blocks, const uint16_t* qmat, int count);

struct ProresIdctTables {
    // Row pass: row[r][k][n] is the weight of horizontal frequency k in
    // output column n for block row r (its column prescale folded in).
    int16_t row[8][8][8];
    int32_t rounder[8];
};
const ProresIdctTables& prores_idct_tables();

// The column-pass constants, Q15.
enum : int16_t {
    prores_idct_tan1 = 6518,      // tan(pi/16)
    prores_idct_tan2 = 13573,     // tan(2pi/16)
    prores_idct_tan3m1 = -10873,  // tan(3pi/16) - 1
    prores_idct_c4m1 = -9598,     // cos(pi/4) - 1
};

// The same transform with the samples written into a picture rather than
// back into the blocks, which are left zero for the next slice. Block i
// lands (i % columns) blocks right and (i / columns) blocks down from dst
// (columns 1 or 2), its 8 rows `pitch` bytes apart.
using ProresIdctPutFn = void (*)(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                                 ptrdiff_t pitch);

// A whole macroblock as a slice's area holds it: four luma blocks, then
// Cb's blocks from value 256 and Cr's from 512, `chroma_blocks` each (2:
// one above the other, 4: as luma). dst and pitches are per component, at
// the macroblock's top-left sample.
using ProresIdctPutMbFn = void (*)(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                                   uint8_t* const* dst, const ptrdiff_t* pitches);

// Plain references of the kernels below.
void prores_idct_c(int16_t* blocks, const uint16_t* qmat, int count);
void prores_idct_put_c(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                       ptrdiff_t pitch);
// Vector kernels (SSSE3/SSE4.1, AVX2: two blocks at a time), reached
// through transform_kernels() (prores_kernels.h).
void prores_idct_sse41(int16_t* blocks, const uint16_t* qmat, int count);
void prores_idct_put_sse41(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                           ptrdiff_t pitch);
void prores_idct_put_avx2(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                          ptrdiff_t pitch);
// Macroblock forms: the plain and SSE4.1 ones call their put kernel per
// component; the AVX2 one takes the whole macroblock in one call.
void prores_idct_put_mb_c(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                          uint8_t* const* dst, const ptrdiff_t* pitches);
void prores_idct_put_mb_sse41(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                              uint8_t* const* dst, const ptrdiff_t* pitches);
void prores_idct_put_mb_avx2(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                             uint8_t* const* dst, const ptrdiff_t* pitches);

// The column pass leaves four times the orthonormal IDCT; one rounding to
// the nearest sample (a truncation here would pull every sample down by a
// quarter step on average), limited to 12 bits.
inline int prores_sample_from_idct(int y) {
    int v = (y + 2) >> 2;
    v = v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
    return v + 2048;
}
