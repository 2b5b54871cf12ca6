// Full-macroblock fetch fused with the forward DCT: each block's rows are
// loaded, centred and transformed in registers. SSE4.1 for the byte to
// word widening of the 8-bit format; the rest is SSE2.
#include <smmintrin.h>

#include <cstddef>

#include "codecs/mb_fetch.h"
#include "codecs/simd/fdct_sse_inl.h"
#include "codecs/simd/mb_load_inl.h"

namespace ProRes {

namespace {

using mb_load::load_centred;

// One 8x8 block from rows row0.. and sample column col0 of a plane.
template <int N>
__attribute__((always_inline)) inline void block(const uint8_t* plane, int pitch, int row0, int col0, int16_t* dst) {
    constexpr int bytes = N == 0 ? 1 : 2;
    const uint8_t* p = plane + static_cast<ptrdiff_t>(row0) * pitch + col0 * bytes;
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load_centred<N>(p + static_cast<ptrdiff_t>(i) * pitch);
    fdct_registers(r);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    for (int i = 0; i < 8; ++i) _mm_store_si128(d + i, r[i]);
}

}  // namespace

namespace sse {

template <int N>
void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst) {
    block<N>(planes[0], pitches[0], 0, 0, dst);
    block<N>(planes[0], pitches[0], 0, 8, dst + 64);
    block<N>(planes[0], pitches[0], 8, 0, dst + 128);
    block<N>(planes[0], pitches[0], 8, 8, dst + 192);
    for (int c = 1; c <= 2; ++c) {
        int16_t* chroma = dst + (c == 1 ? 256 : 512);
        block<N>(planes[c], pitches[c], 0, 0, chroma);
        block<N>(planes[c], pitches[c], 8, 0, chroma + 64);
        if constexpr (N == 3 || N == 5) {
            block<N>(planes[c], pitches[c], 0, 8, chroma + 128);
            block<N>(planes[c], pitches[c], 8, 8, chroma + 192);
        }
    }
}

template void safe_1_16<0>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<2>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<3>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<4>(const uint8_t* const*, const int*, int16_t*);
template void safe_1_16<5>(const uint8_t* const*, const int*, int16_t*);

}  // namespace sse
}  // namespace ProRes
