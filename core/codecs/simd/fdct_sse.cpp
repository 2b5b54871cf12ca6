// SSE2 is part of every x86-64 processor, so this needs no extra flags.
#include "codecs/fdct.h"
#include "codecs/simd/fdct_sse_inl.h"

namespace ProRes {

void fdct_sse(const int16_t* src, int16_t* dst) {
    __m128i r[8];
    const __m128i* s = reinterpret_cast<const __m128i*>(src);
    for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(s + i);
    fdct_registers(r);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    for (int i = 0; i < 8; ++i) _mm_store_si128(d + i, r[i]);
}

}  // namespace ProRes
