// Constant tables of the ProRes bitstream shared by the encoder and the
// decoder: coefficient scans, quantisation matrices by profile, the
// encoder's reciprocal quantiser tables and the slice quantiser index.
#pragma once

#include <cstdint>

namespace ProRes {

// Scan position -> raster index (8 * row + column) inside an 8x8 block.
extern const uint8_t progressive_scan[64];
// Field pictures use this one.
extern const uint8_t interlaced_scan[64];
inline const uint8_t* scan_for(int field) { return field ? interlaced_scan : progressive_scan; }

namespace QuantMatrix {
// Five 64-byte matrices each, raster order, matrix set s at byte 64 * s.
extern const uint8_t Luma[5 * 64];
extern const uint8_t Chroma[5 * 64];
// Byte offset of a profile's set (profiles 0..5) inside Luma and Chroma.
extern const uint32_t index[6];
}  // namespace QuantMatrix

// Reciprocal quantiser tables: entry for matrix set m (0..4), scale s
// (1..255) and raster coefficient i at m * 16320 + (s - 1) * 64 + i; 0 where
// the matrix value is 63, else min(32767, 2 * floor(32768 / (q * s))).
constexpr int kRecipScales = 255;
constexpr int kRecipSetStride = kRecipScales * 64;  // 16320
extern const uint16_t* const quant_recip_luma;
extern const uint16_t* const quant_recip_chroma;
// Row of 64 reciprocals for one set and scale (scale clamped to 1..255,
// set to 0..4).
const uint16_t* quant_recip_row(bool chroma, int set, int scale);
// The kRecipSetStride reciprocals of one 64-byte matrix (any matrix, such
// as a stored frame's own), by the rule above.
void build_reciprocals(const uint8_t* matrix, uint16_t* out);

// The slice header stores a quantiser index 1..224, not always the scale:
// indices up to 128 are the scale itself, 129..224 stand for
// 128 + 4 * (index - 128). Scales above 128 must be multiples of 4.
inline int scale_from_qindex(int index) {
    if (index < 1) return 1;
    if (index <= 128) return index;
    if (index > 224) index = 224;
    return 128 + 4 * (index - 128);
}
// The largest scale not above `scale` that the header can carry
// (1..512), so an encoder never quantises finer than it signals.
inline int representable_scale(int scale) {
    if (scale < 1) return 1;
    if (scale <= 128) return scale;
    if (scale > 512) scale = 512;
    return scale & ~3;
}
// Index for a representable scale (see representable_scale).
inline int qindex_from_scale(int scale) {
    scale = representable_scale(scale);
    return scale <= 128 ? scale : 128 + (scale - 128) / 4;
}

}  // namespace ProRes
