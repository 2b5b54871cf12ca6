/*
 * Quantises one slice component, reading each scan position's reciprocal once and applying it to
 * that position's value in every block.
 */
#include "codecs/prores_quantise.h"

namespace ProRes {

void quantise_component_ref(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels) {
    for (int pos = 0; pos < 64; ++pos) {
        const uint32_t r = recip_scan[pos];
        for (int b = 0; b < blocks; ++b) levels[pos * blocks + b] = quantise_value(coefficients[pos * blocks + b], r);
    }
}

}  // namespace ProRes
