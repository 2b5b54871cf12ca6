// Narrowing of picture planes to the 8-bit staging rows the video item
// uploads. Qt-free, so it is tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixfmt {
bool is_420_cs(int format);
bool is_422_cs(int format);
bool is_444_cs(int format);
// The right shift that narrows a sample to 8 bits; 0 for 8-bit formats.
int bits_over_8(int format);
// The planar Y'CbCr formats the video item can show (0..9). Interleaved
// RGB (11) and float RGB(A) (12, 13) are not among them.
bool can_show(int format);
}  // namespace pixfmt

// One plane of a sample as the copy sees it: the copy never reads past
// `size` bytes, whatever the pitch claims.
struct PlaneSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int pitch = 0;
};

// Copies `rows` rows of `cols` samples into dst (rows of `dst_pitch`
// bytes). 8-bit planes are copied; 16-bit planes are shifted right by
// `shift` and saturated to 0..255. Rows or samples the source does not hold
// are left as they were.
void copy_plane_8(const PlaneSource& src, uint8_t* dst, size_t dst_pitch, unsigned cols, unsigned rows);
void copy_plane_16(const PlaneSource& src, uint8_t* dst, size_t dst_pitch, unsigned cols, unsigned rows, int shift);
