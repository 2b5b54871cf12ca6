/*
 * Portable forms of the eight-lane running-box pass and of the transposes between eight rows and
 * the interleaved lane layout. They use the same box_reflect and box_slide as the single-line
 * pass, so every lane gets the same arithmetic as box_pass.
 */
#include "image/box_pass8.h"

#include <algorithm>

void box_pass8(const uint16_t* in, ptrdiff_t is, uint16_t* out, ptrdiff_t os, unsigned int n, unsigned int r) {
    if (n == 0) return;
    const uint32_t weight = (65536u + r) / (2u * r + 1u);
    const long long rr = r;
    uint32_t acc[8] = {};
    // The window around position -1 is summed through box_reflect for every length, so lines
    // shorter than the radius are mirrored repeatedly.
    for (long long j = -1 - rr; j <= rr - 1; ++j) {
        const uint16_t* x = in + ptrdiff_t(box_reflect(j, n)) * is;
        for (int k = 0; k < 8; ++k) acc[k] += x[k];
    }
    // The same 32768 rounding bias is used as in the single-line pass.
    for (int k = 0; k < 8; ++k) acc[k] = acc[k] * weight + 32768u;
    auto step = [&](long long i, unsigned int add, unsigned int sub) {
        const uint16_t* a = in + ptrdiff_t(add) * is;
        const uint16_t* s = in + ptrdiff_t(sub) * is;
        uint16_t* o = out + i * os;
        for (int k = 0; k < 8; ++k) {
            acc[k] += uint32_t(int32_t(a[k]) - int32_t(s[k])) * weight;
            o[k] = uint16_t(acc[k] >> 16);
        }
    };
    box_slide(n, r, step);
}

void box_gather8(uint16_t* rows, ptrdiff_t rs, uint16_t* lanes, unsigned int n) {
    // Lane k of position i takes sample i of row k. box_scatter8 below is the exact inverse.
    for (unsigned int k = 0; k < 8; ++k) {
        const uint16_t* row = rows + ptrdiff_t(k) * rs;
        for (unsigned int i = 0; i < n; ++i) lanes[8 * size_t(i) + k] = row[i];
    }
}

void box_scatter8(uint16_t* rows, ptrdiff_t rs, uint16_t* lanes, unsigned int n) {
    for (unsigned int k = 0; k < 8; ++k) {
        uint16_t* row = rows + ptrdiff_t(k) * rs;
        for (unsigned int i = 0; i < n; ++i) row[i] = lanes[8 * size_t(i) + k];
    }
}
