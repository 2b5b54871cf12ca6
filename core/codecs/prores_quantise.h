// Quantisation of one slice component by reciprocal multiplication. The
// values are held in coding order: scan position first, then block, so
// value (pos, b) is at pos * blocks + b and the entropy coder reads them
// straight through. recip_scan holds the 64 reciprocals in scan order.
//
// Each value c becomes m = ceil(4 |c| r / 65536); the stored level is the
// magnitude floor(m / 2) in bits 15..1 and the sign in bit 0, or 0 when
// m < 2.
#pragma once

#include <cstdint>

namespace ProRes {

inline int16_t quantise_value(int c, uint32_t r) {
    const uint32_t magnitude = static_cast<uint32_t>(c < 0 ? -c : c);
    const uint32_t m = (4u * magnitude * r + 65535u) >> 16;
    return m < 2 ? 0 : static_cast<int16_t>(((m >> 1) << 1) | (c < 0 ? 1u : 0u));
}

void quantise_component_ref(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);

namespace ssse3 {
// Vector twin of quantise_component_ref; same results for every input.
void quantise_component(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);
}  // namespace ssse3

namespace avx2 {
// The same, sixteen values at a time.
void quantise_component(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);
// Bits of the run and level codes (sign bits included) of one component's
// AC values quantised at recip_scan, without storing the levels: the rate
// search's trial sizes. The coefficients start at the component's first
// value (the DC values, which are not counted); blocks 1..32.
uint32_t ac_bits(const int16_t* coefficients, const uint16_t* recip_scan, int blocks);
}  // namespace avx2

}  // namespace ProRes
