// One pass of the blur's running box over eight lines at once: position i
// of line k is in[i * stride + k]. Eight adjacent columns of a plane, or
// eight rows transposed into a buffer, share each load and store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

using box_pass8_fn = void (*)(const uint16_t* in, ptrdiff_t in_stride, uint16_t* out, ptrdiff_t out_stride,
                              unsigned int n, unsigned int radius);

void box_pass8(const uint16_t* in, ptrdiff_t in_stride, uint16_t* out, ptrdiff_t out_stride, unsigned int n,
               unsigned int radius);
void box_pass8_sse41(const uint16_t* in, ptrdiff_t in_stride, uint16_t* out, ptrdiff_t out_stride, unsigned int n,
                     unsigned int radius);

// Eight rows of n samples (row k at rows + k * row_stride) to n positions
// of eight lanes, and back.
using box_transpose8_fn = void (*)(uint16_t* rows, ptrdiff_t row_stride, uint16_t* lanes, unsigned int n);
void box_gather8(uint16_t* rows, ptrdiff_t row_stride, uint16_t* lanes, unsigned int n);
void box_scatter8(uint16_t* rows, ptrdiff_t row_stride, uint16_t* lanes, unsigned int n);
void box_gather8_sse41(uint16_t* rows, ptrdiff_t row_stride, uint16_t* lanes, unsigned int n);
void box_scatter8_sse41(uint16_t* rows, ptrdiff_t row_stride, uint16_t* lanes, unsigned int n);

// The half-sample mirror of position j into a line of n samples, repeated
// for lines shorter than the window.
inline unsigned int box_reflect(long long j, unsigned int n) {
    const long long period = 2LL * n;
    long long m = j % period;
    if (m < 0) m += period;
    return static_cast<unsigned int>(m < n ? m : period - 1 - m);
}

// Calls step(i, add, sub) for each position i of a line of n samples, where
// `add` enters the running window of radius r and `sub` leaves it; only the
// positions whose window reaches past an end are mirrored.
template <typename Step>
inline void box_slide(unsigned int n, unsigned int r, Step&& step) {
    const long long rr = r, len = n;
    const long long inner_begin = std::min(len, rr + 1);
    const long long inner_end = std::max(inner_begin, len - rr);
    long long i = 0;
    for (; i < inner_begin; ++i) step(i, box_reflect(i + rr, n), box_reflect(i - rr - 1, n));
    for (; i < inner_end; ++i) step(i, unsigned(i + rr), unsigned(i - rr - 1));
    for (; i < len; ++i) step(i, box_reflect(i + rr, n), box_reflect(i - rr - 1, n));
}
