// Entropy decoding of one slice component (DC and AC coefficients) into a
// slice's coefficient area.
#pragma once

#include <cstdint>

namespace ProRes {

// Decodes the 2^log2_blocks blocks of one component from `size` bytes,
// one codeword at a time as the bitstream is written down (the reference
// for decode_component below). Block b of the component (macroblock order, then block order) lands at
// area + offsets[b], its coefficients placed through `scan` (scan position
// -> raster index). The area must be zero beforehand. A component that is
// empty or ends early leaves the rest zero; nothing is read or written
// outside the data and the blocks. Returns false when the data ran out or
// held an impossible code before the component's end.
bool decode_component_reference(const uint8_t* data, int size, int16_t* area, int log2_blocks,
                                const uint16_t* offsets, const uint8_t* scan);

// Where each coefficient of a component lands: places[pos] =
// offsets[pos & (blocks - 1)] + scan[pos >> log2_blocks] for the 64 <<
// log2_blocks positions (pos counts through the blocks at each scan
// position, as the AC codes do).
void coefficient_places(const uint16_t* offsets, const uint8_t* scan, int log2_blocks, uint16_t* places);

// decode_component_reference with the places precomputed (log2_blocks
// 0..5), reading common run/level/sign triples with one table lookup. It
// leaves exactly what the reference leaves, for any input.
bool decode_component(const uint8_t* data, int size, int16_t* area, int log2_blocks, const uint16_t* places);

// Three components (a slice's luma, Cb and Cr) at once, leaving exactly
// what three decode_component calls leave; ok[c] is component c's result.
// Their areas must not overlap.
struct ComponentJob {
    const uint8_t* data;
    int size;
    int16_t* area;
    int log2_blocks;
    const uint16_t* places;
};
void decode_components(const ComponentJob* jobs, bool* ok);

}  // namespace ProRes
