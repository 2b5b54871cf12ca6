// Forward 8x8 DCT of the ProRes encoder: fixed point, half the scale of
// the orthonormal DCT-II, output in natural (raster) order.
#pragma once

#include <cstdint>

namespace ProRes {

// Vector transform; src and dst 16-byte aligned, may be the same block.
void fdct_sse(const int16_t* src, int16_t* dst);
// Plain twin of fdct_sse, bit for bit the same arithmetic.
void fdct_ref(const int16_t* src, int16_t* dst);

}  // namespace ProRes
