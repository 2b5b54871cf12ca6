// Entropy decoding of one slice component (DC and AC coefficients) into a
// slice's coefficient area.
#pragma once

#include <cstdint>

namespace ProRes {

// Decodes the 2^log2_blocks blocks of one component from `size` bytes.
// Block b of the component (macroblock order, then block order) lands at
// area + offsets[b], its coefficients placed through `scan` (scan position
// -> raster index). The area must be zero beforehand. A component that is
// empty or ends early leaves the rest zero; nothing is read or written
// outside the data and the blocks. Returns false when the data ran out or
// held an impossible code before the component's end.
bool decode_component(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* offsets,
                      const uint8_t* scan);

}  // namespace ProRes
