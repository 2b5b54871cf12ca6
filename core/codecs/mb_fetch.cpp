/*
 * Gathers picture samples into macroblocks of centred 16-bit values and transforms them, for six
 * formats: 0, 2, 3, 4, 5 and 7. unsafe_1_N copies a possibly partial 16x16 area into the block
 * layout and leaves the rest zero. The safe_1_16 kernels fetch a whole macroblock and transform
 * it, and cs_next_mb steps the plane pointers one macroblock to the right. make_ops bundles these
 * into plain, SSE and AVX2 tables, which mb_fetch_ops selects by level and format. fetch_slice
 * walks a row of macroblocks, picking the whole or the edge path for each one.
 */
#include "codecs/mb_fetch.h"

#include <cstddef>
#include <cstring>

#include "codecs/fdct.h"
#include "codecs/prores_kernels.h"
#include "runtime/kernel_table.h"

namespace ProRes {

namespace {

// memcpy reads a 16-bit sample at any alignment, in host byte order.
inline uint16_t word_at(const uint8_t* p, int index) {
    uint16_t v;
    std::memcpy(&v, p + 2 * index, 2);
    return v;
}

// Centred value of a sample, formed modulo 2^16 like the vector code.
template <int N>
inline int16_t centre(uint32_t x) {
    // The shift brings every format to 12 bits before 2048 is subtracted. For example, 8-bit 255
    // gives 4080 - 2048 = 2032, and 0 gives -2048.
    constexpr uint32_t shift = (N == 0 || N == 7) ? 4 : (N == 2 || N == 3) ? 2 : 0;
    return static_cast<int16_t>(static_cast<uint16_t>((x << shift) - 2048u));
}

// Value index of (row, column) of a 16x16 luma area in the macroblock.
inline int luma_at(int r, int c) { return 64 * ((r >> 3) * 2 + (c >> 3)) + 8 * (r & 7) + (c & 7); }
// 4:2:2 chroma: 8 columns, block `first` (rows 0..7) and first + 1.
inline int chroma422_at(int first, int r, int c) { return 64 * (first + (r >> 3)) + 8 * (r & 7) + c; }
// 4:4:4 chroma: blocks in column order from `first`.
inline int chroma444_at(int first, int r, int c) {
    // For example, (r 3, c 12) from first = 4 gives 64 * 6 + 24 + 4 = 412, which is row 3, column
    // 4 of block 6. Blocks first and first + 1 form the left column of the area, and first + 2 and
    // first + 3 the right.
    return 64 * (first + (c >> 3) * 2 + (r >> 3)) + 8 * (r & 7) + (c & 7);
}

template <int N>
constexpr bool is444() {
    return N == 3 || N == 5;
}

}  // namespace

// The whole macroblock is cleared first, so samples outside w x h and blocks the format does not
// use are 0, the centred value. Only up to 16 x 16 samples are read.
template <int N>
void unsafe_1_N(const uint8_t* const* planes, const int* pitches, int16_t* dst, int w, int h) {
    std::memset(dst, 0, kMacroblockBytes);
    if (w < 1 || h < 1) return;
    const int H = h < 16 ? h : 16;
    if constexpr (is444<N>()) {
        const int W = w < 16 ? w : 16;
        for (int r = 0; r < H; ++r) {
            const uint8_t* y = planes[0] + static_cast<ptrdiff_t>(r) * pitches[0];
            const uint8_t* cb = planes[1] + static_cast<ptrdiff_t>(r) * pitches[1];
            const uint8_t* cr = planes[2] + static_cast<ptrdiff_t>(r) * pitches[2];
            for (int c = 0; c < W; ++c) {
                dst[luma_at(r, c)] = centre<N>(word_at(y, c));
                dst[chroma444_at(4, r, c)] = centre<N>(word_at(cb, c));
                dst[chroma444_at(8, r, c)] = centre<N>(word_at(cr, c));
            }
        }
    } else {
        int W = w < 16 ? w : 16;
        W += W & 1;  // luma columns come in pairs, one pair per chroma sample
        for (int r = 0; r < H; ++r) {
            // Each packed group of 4 bytes holds two pixels in the order Cb, Y, Cr, Y. For
            // example, c = 2 reads Cb from byte 4, luma column 2 from byte 5, Cr from byte 6 and
            // luma column 3 from byte 7.
            if constexpr (N == 7) {
                const uint8_t* row = planes[0] + static_cast<ptrdiff_t>(r) * pitches[0];
                for (int c = 0; c < W; c += 2) {
                    dst[chroma422_at(4, r, c / 2)] = centre<N>(row[2 * c]);
                    dst[luma_at(r, c)] = centre<N>(row[2 * c + 1]);
                    dst[chroma422_at(8, r, c / 2)] = centre<N>(row[2 * c + 2]);
                    dst[luma_at(r, c + 1)] = centre<N>(row[2 * c + 3]);
                }
            } else {
                const uint8_t* y = planes[0] + static_cast<ptrdiff_t>(r) * pitches[0];
                const uint8_t* cb = planes[1] + static_cast<ptrdiff_t>(r) * pitches[1];
                const uint8_t* cr = planes[2] + static_cast<ptrdiff_t>(r) * pitches[2];
                // Only format 0 has byte samples in planar form; formats 2 and 4 read 16-bit
                // words.
                for (int c = 0; c < W; ++c) dst[luma_at(r, c)] = centre<N>(N == 0 ? y[c] : word_at(y, c));
                for (int c = 0; c < W / 2; ++c) {
                    dst[chroma422_at(4, r, c)] = centre<N>(N == 0 ? cb[c] : word_at(cb, c));
                    dst[chroma422_at(8, r, c)] = centre<N>(N == 0 ? cr[c] : word_at(cr, c));
                }
            }
        }
    }
}

// The bytes one macroblock spans in each plane: 16 and 8 for format 0, 32 and 16 for 16-bit 4:2:2,
// and 32 otherwise, which covers 16-bit 4:4:4 and the 16 two-byte pixels of format 7.
template <int N>
int cs_mb_width(int plane) {
    if constexpr (N == 0) return plane == 0 ? 16 : 8;
    if constexpr (N == 2 || N == 4) return plane == 0 ? 32 : 16;
    return 32;
}

template <int N>
void cs_next_mb(const uint8_t** planes) {
    // Only plane 0 exists for the packed format, so planes 1 and 2 are left as they are.
    if constexpr (N == 7) {
        planes[0] += 32;
    } else {
        planes[0] += cs_mb_width<N>(0);
        planes[1] += cs_mb_width<N>(1);
        planes[2] += cs_mb_width<N>(2);
    }
}

namespace {
// The general fetch at 16 x 16 then the transform, through a scratch
// buffer so that, like the vector kernels, blocks the format does not use
// keep their contents.
template <int N, bool Vector>
void whole_via_edge(const uint8_t* const* planes, const int* pitches, int16_t* dst) {
    // A scratch block aligned to 16 bytes, as fdct_sse requires, which the fetch clears and fills.
    alignas(16) int16_t mb[kMacroblockValues];
    unsafe_1_N<N>(planes, pitches, mb, 16, 16);
    const int chroma = is444<N>() ? 4 : 2;
    auto transform = Vector ? &fdct_sse : &fdct_ref;
    for (int b = 0; b < 4; ++b) transform(mb + 64 * b, dst + 64 * b);
    for (int k = 0; k < chroma; ++k) {
        transform(mb + 64 * (4 + k), dst + 64 * (4 + k));
        transform(mb + 64 * (8 + k), dst + 64 * (8 + k));
    }
}
}  // namespace

namespace ref {
// The plain whole-macroblock fetch: a full 16 x 16 edge fetch followed by fdct_ref.
template <int N>
void safe_1_16(const uint8_t* const* planes, const int* pitches, int16_t* dst) {
    whole_via_edge<N, false>(planes, pitches, dst);
}
}  // namespace ref

// Instantiates the plain members for the six formats in use; formats 1 and 6 have none.
#define PRORES_FETCH_INSTANTIATE(N)                                                                         \
    template void unsafe_1_N<N>(const uint8_t* const*, const int*, int16_t*, int, int);                    \
    template void cs_next_mb<N>(const uint8_t**);                                                           \
    template int cs_mb_width<N>(int);                                                                       \
    template void ref::safe_1_16<N>(const uint8_t* const*, const int*, int16_t*);
PRORES_FETCH_INSTANTIATE(0)
PRORES_FETCH_INSTANTIATE(2)
PRORES_FETCH_INSTANTIATE(3)
PRORES_FETCH_INSTANTIATE(4)
PRORES_FETCH_INSTANTIATE(5)
PRORES_FETCH_INSTANTIATE(7)
#undef PRORES_FETCH_INSTANTIATE

namespace {

// Level 0 plain, 1 SSE, 2 AVX2.
template <int N>
constexpr MBFetchOps make_ops(int level) {
    // Both arms of the conditional are compiled, so (N == 7 ? 0 : N) keeps format 7 from naming a
    // vector kernel that has no instantiation. Level 2 takes the AVX2 whole fetch but still uses
    // fdct_sse, and the packed format gets zero byte steps for planes 1 and 2.
    const bool vector = level > 0;
    return MBFetchOps{N,
                      &unsafe_1_N<N>,
                      // The packed format has no fused kernel.
                      N == 7 ? (vector ? &whole_via_edge<7, true> : &ref::safe_1_16<7>)
                             : (level > 1 ? &avx2::safe_1_16<(N == 7 ? 0 : N)>
                                : vector  ? &sse::safe_1_16<(N == 7 ? 0 : N)>
                                          : &ref::safe_1_16<N>),
                      &cs_next_mb<N>,
                      {cs_mb_width<N>(0), N == 7 ? 0 : cs_mb_width<N>(1), N == 7 ? 0 : cs_mb_width<N>(2)},
                      is444<N>() ? 4 : 2,
                      N == 7 ? 1 : 3,
                      vector ? &fdct_sse : &fdct_ref};
}

// The entry order must match the slots given by format_slot.
const MBFetchOps kAvx2Ops[6] = {make_ops<0>(2), make_ops<2>(2), make_ops<3>(2),
                                make_ops<4>(2), make_ops<5>(2), make_ops<7>(2)};
const MBFetchOps kVectorOps[6] = {make_ops<0>(1), make_ops<2>(1), make_ops<3>(1),
                                  make_ops<4>(1), make_ops<5>(1), make_ops<7>(1)};
const MBFetchOps kPlainOps[6] = {make_ops<0>(0), make_ops<2>(0), make_ops<3>(0),
                                 make_ops<4>(0), make_ops<5>(0), make_ops<7>(0)};

struct FetchKernels {
    const MBFetchOps* ops;  // six formats
};

FetchKernels fill_fetch(KernelLevel level) {
    // Any level at or above AVX2 gets the AVX2 table.
    return {level >= KernelLevel::avx2 ? kAvx2Ops : level >= KernelLevel::sse41 ? kVectorOps : kPlainOps};
}

// Formats not listed, including 1, 6 and 7, all map to slot 5, the packed format's ops.
int format_slot(int format) {
    int slot = 5;
    switch (format) {
    case 0: slot = 0; break;
    case 2: slot = 1; break;
    case 3: slot = 2; break;
    case 4: slot = 3; break;
    case 5: slot = 4; break;
    default: break;
    }
    return slot;
}

}  // namespace

// The first overload picks the table for the given level; the second uses the one kernel_tables
// reports as current.
const MBFetchOps& mb_fetch_ops(int format, KernelLevel level) { return kernel_tables<fill_fetch>().at(level).ops[format_slot(format)]; }
const MBFetchOps& mb_fetch_ops(int format) { return kernel_tables<fill_fetch>().current().ops[format_slot(format)]; }

// The blocks are transformed in place, which holds for both fdct_sse and fdct_ref. Chroma blocks 4
// + k and 8 + k are done only up to chroma_blocks.
void transform_macroblock(const MBFetchOps& ops, int16_t* mb) {
    for (int b = 0; b < 4; ++b) ops.fdct(mb + 64 * b, mb + 64 * b);
    for (int k = 0; k < ops.chroma_blocks; ++k) {
        ops.fdct(mb + 64 * (4 + k), mb + 64 * (4 + k));
        ops.fdct(mb + 64 * (8 + k), mb + 64 * (8 + k));
    }
}

// The start of each plane is offset by whole macroblocks, so x0 is taken as a multiple of 16. For
// example, in format 2, x0 = 128 starts 8 * 32 = 256 bytes into luma and 128 into each chroma
// plane.
void fetch_slice(const MBFetchOps& ops, const uint8_t* const* planes, const int* pitches, int width, int height,
                 int x0, int y0, int mbs, int16_t* dst) {
    const uint8_t* p[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < ops.planes; ++k)
        p[k] = planes[k] + static_cast<ptrdiff_t>(pitches[k]) * y0 +
               static_cast<ptrdiff_t>(x0 / 16) * ops.bytes_per_mb[k];
    const int rh = height - y0;
    int rw = width - x0;
    int m = 0;
    // For example, with width 1000, x0 = 896 and mbs = 8, rw runs 104, 88, 72, 56, 40 and 24 on
    // the whole path, then 8 on the edge path, then -8 stops the loop. That leaves m = 7 and one
    // macroblock to clear.
    for (; m < mbs && rw > 0; ++m, rw -= 16, dst += kMacroblockValues) {
        // The edge fetch does not transform, so both edge cases run transform_macroblock
        // afterwards. A bottom edge clamps the width to 16 so the fetch stays inside the
        // macroblock.
        if (rh < 16) {
            ops.edge(p, pitches, dst, rw >= 16 ? 16 : rw, rh);
            transform_macroblock(ops, dst);
        } else if (rw >= 16) {
            ops.whole(p, pitches, dst);
        } else {
            ops.edge(p, pitches, dst, rw, rh);
            transform_macroblock(ops, dst);
        }
        // The pointers are stepped on every path, so the next macroblock starts 16 pixels further
        // right.
        ops.next(p);
    }
    // Macroblocks wholly right of the picture code as the centre value.
    if (m < mbs) std::memset(dst, 0, static_cast<size_t>(mbs - m) * kMacroblockBytes);
}

}  // namespace ProRes
