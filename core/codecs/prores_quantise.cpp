#include "codecs/prores_quantise.h"

namespace ProRes {

void quantise_component_ref(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels) {
    for (int pos = 0; pos < 64; ++pos) {
        const uint32_t r = recip_scan[pos];
        for (int b = 0; b < blocks; ++b) {
            const int c = coefficients[pos * blocks + b];
            const uint32_t magnitude = static_cast<uint32_t>(c < 0 ? -c : c);
            const uint32_t m = (4u * magnitude * r + 65535u) >> 16;
            levels[pos * blocks + b] = m < 2 ? 0 : static_cast<int16_t>(((m >> 1) << 1) | (c < 0 ? 1u : 0u));
        }
    }
}

}  // namespace ProRes
