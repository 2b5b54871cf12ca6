/*
 * Narrows picture planes into 8-bit staging rows. pixfmt groups the numeric colour-space codes by
 * chroma subsampling and bit depth. copy_plane_8 and copy_plane_16 walk the rows, asking
 * row_samples how many samples each row truly holds within the source's size, and stop at the
 * first row that holds none. 16-bit rows are shifted and clamped with SSE2 sixteen samples at a
 * time, with a zero-padded copy for the remainder.
 */
#include "plane_copy.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace pixfmt {
bool is_420_cs(int f) { return f == 2; }
bool is_422_cs(int f) { return f == 1 || f == 4 || f == 6; }
bool is_444_cs(int f) { return f == 0 || f == 3 || f == 5 || f == 7 || f == 8 || f == 9; }
// The shift is the number of bits a sample holds above 8: 2 for formats 3, 4 and 7, so a 10-bit
// 1023 becomes 255.
int bits_over_8(int f) {
    switch (f) {
    case 3: case 4: case 7: return 2;
    case 5: case 6: case 8: return 4;
    default: return 0;
    }
}
// Codes 0 to 9 each fall in exactly one of the three groups.
bool can_show(int f) { return is_420_cs(f) || is_422_cs(f) || is_444_cs(f); }
}  // namespace pixfmt

namespace {

// Samples of row r the source really holds, at most `cols`.
unsigned row_samples(const PlaneSource& src, unsigned r, unsigned cols, unsigned bytes_per_sample) {
    // A null buffer or a non-positive pitch yields no samples, so the copy stops at row 0.
    if (!src.data || src.pitch <= 0) return 0;
    size_t start = size_t(r) * size_t(src.pitch);
    if (start >= src.size) return 0;
    // The row is limited by both the pitch and the bytes left in the buffer. Example: size 100,
    // pitch 40, row 2 starts at 80, leaving 20 bytes, that is 10 two-byte samples.
    size_t avail = std::min(src.size - start, size_t(src.pitch)) / bytes_per_sample;
    return unsigned(std::min<size_t>(avail, cols));
}

}  // namespace

void copy_plane_8(const PlaneSource& src, uint8_t* dst, size_t dst_pitch, unsigned cols, unsigned rows) {
    for (unsigned r = 0; r < rows; ++r) {
        unsigned n = row_samples(src, r, cols, 1);
        // This row and all later ones are left as they were in dst.
        if (n == 0) break;
        std::memcpy(dst + r * dst_pitch, src.data + size_t(r) * size_t(src.pitch), n);
    }
}

void copy_plane_16(const PlaneSource& src, uint8_t* dst, size_t dst_pitch, unsigned cols, unsigned rows, int shift) {
    // The shift count is put in a register once, for every shift in every row.
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (unsigned r = 0; r < rows; ++r) {
        unsigned n = row_samples(src, r, cols, 2);
        if (n == 0) break;
        const uint8_t* in = src.data + size_t(r) * size_t(src.pitch);
        uint8_t* out = dst + r * dst_pitch;
        unsigned x = 0;
        for (; x + 16 <= n; x += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
            // Logical shift first, so words above 32767 cannot turn negative
            // in the signed saturating pack.
            a = _mm_srl_epi16(a, count);
            b = _mm_srl_epi16(b, count);
            // The min keeps each word at most 255 before the pack.
            a = _mm_min_epi16(a, _mm_set1_epi16(255));
            b = _mm_min_epi16(b, _mm_set1_epi16(255));
            // packus turns the sixteen words of a and b into sixteen bytes in order, a's eight
            // first.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
        }
        // The row's last group of fewer than 16 goes through a padded copy
        // so nothing is read or written past either row.
        if (x < n) {
            alignas(16) uint16_t tail[16] = {};
            // The tail is zeroed first, so words past n stay 0; only n - x bytes are stored back.
            std::memcpy(tail, in + 2 * x, size_t(n - x) * 2);
            __m128i a = _mm_srl_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)), count);
            __m128i b = _mm_srl_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(tail + 8)), count);
            a = _mm_min_epi16(a, _mm_set1_epi16(255));
            b = _mm_min_epi16(b, _mm_set1_epi16(255));
            alignas(16) uint8_t packed[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(a, b));
            std::memcpy(out + x, packed, n - x);
        }
    }
}
