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

void quantise_component_ref(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);

namespace ssse3 {
// Vector twin of quantise_component_ref; same results for every input.
void quantise_component(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);
}  // namespace ssse3

}  // namespace ProRes
