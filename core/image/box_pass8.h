// One pass of the blur's running box over eight lines at once: position i
// of line k is in[i * stride + k]. Eight adjacent columns of a plane, or
// eight rows transposed into a buffer, share each load and store.
#pragma once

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
