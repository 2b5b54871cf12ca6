// Decoding form of PRSlice: entropy decoding, dequantisation, inverse
// transform and the sample writers.
#include <algorithm>
#include <cstring>

#include "codecs/prores_idct.h"
#include "codecs/prores_kernels.h"
#include "codecs/prores_slice.h"
#include "codecs/prores_slice_reader.h"
#include "codecs/prores_tables.h"

namespace {

// Offset (in int16 units) of a component's block b inside the slice's
// coefficient area: macroblocks of 12 blocks, luma 0..3, Cb 4..7, Cr 8..11.
// 4:4:4 chroma is coded column by column (top-left, bottom-left, top-right,
// bottom-right) and stored in the luma order.
struct BlockOffsets {
    uint16_t luma[32];
    uint16_t chroma422[2][32];
    uint16_t chroma444[2][32];
};

constexpr BlockOffsets make_offsets() {
    BlockOffsets t{};
    constexpr int column_order[4] = {0, 2, 1, 3};
    for (int b = 0; b < 32; ++b) {
        t.luma[b] = static_cast<uint16_t>((b >> 2) * 768 + (b & 3) * 64);
        for (int c = 0; c < 2; ++c) {
            const int base = 4 + 4 * c;
            t.chroma422[c][b] = static_cast<uint16_t>((b >> 1) * 768 + (base + (b & 1)) * 64);
            t.chroma444[c][b] = static_cast<uint16_t>((b >> 2) * 768 + (base + column_order[b & 3]) * 64);
        }
    }
    return t;
}
constexpr BlockOffsets kOffsets = make_offsets();
// Cr's blocks sit four blocks behind Cb's in every layout.
constexpr int kCrOffset = 256;
static_assert(kOffsets.chroma422[1][0] - kOffsets.chroma422[0][0] == kCrOffset &&
                  kOffsets.chroma444[1][5] - kOffsets.chroma444[0][5] == kCrOffset,
              "Cr offset");

// decode_component's places for every block layout, component block count
// (2^0..2^5) and scan, built once.
class PlaceTables {
public:
    enum Kind { luma, chroma422, chroma444, kinds };
    PlaceTables() {
        const uint16_t* offsets[kinds] = {kOffsets.luma, kOffsets.chroma422[0], kOffsets.chroma444[0]};
        for (int k = 0; k < kinds; ++k)
            for (int field = 0; field < 2; ++field)
                for (int l = 0; l <= 5; ++l)
                    ProRes::coefficient_places(offsets[k], ProRes::scan_for(field), l, get(Kind(k), field, l));
    }
    // The Cb places serve Cr too, kCrOffset further on.
    uint16_t* get(Kind kind, int field, int log2_blocks) {
        return places_[kind][field ? 1 : 0] + ((64 << log2_blocks) - 64);
    }

private:
    // 64 << l entries for each l, one after the other.
    uint16_t places_[kinds][2][64 * 63];
};

const uint16_t* places_for(PlaceTables::Kind kind, int field, int log2_blocks) {
    static PlaceTables tables;
    return tables.get(kind, field, log2_blocks);
}

inline int log2_of(int v) {
    int l = 0;
    while ((1 << (l + 1)) <= v) ++l;
    return l;
}

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Writes 16 rows of a 16-sample-wide block group. `blocks` are four 8x8
// blocks in the order top-left, top-right, bottom-left, bottom-right.
inline void put_16x16(const int16_t* blocks, uint8_t* dst, int pitch) {
    for (int half = 0; half < 2; ++half) {
        const int16_t* left = blocks + (2 * half) * 64;
        const int16_t* right = left + 64;
        for (int r = 0; r < 8; ++r) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(8 * half + r) * pitch;
            std::memcpy(row, left + 8 * r, 16);
            std::memcpy(row + 16, right + 8 * r, 16);
        }
    }
}

// Writes an 8-wide, 16-high column from an upper and a lower block.
inline void put_8x16(const int16_t* upper, uint8_t* dst, int pitch) {
    for (int r = 0; r < 16; ++r) std::memcpy(dst + static_cast<ptrdiff_t>(r) * pitch, upper + 8 * r, 16);
}

// The same column doubled horizontally to 16 samples.
inline void put_8x16_doubled(const int16_t* upper, uint8_t* dst, int pitch) {
    for (int r = 0; r < 16; ++r) {
        uint16_t* row = reinterpret_cast<uint16_t*>(dst + static_cast<ptrdiff_t>(r) * pitch);
        const int16_t* src = upper + 8 * r;
        for (int c = 0; c < 8; ++c) row[2 * c] = row[2 * c + 1] = static_cast<uint16_t>(src[c]);
    }
}

// 16x16 (four blocks, luma order) to 8x16 keeping the odd columns.
inline void put_16x16_odd(const int16_t* blocks, uint8_t* dst, int pitch) {
    for (int r = 0; r < 16; ++r) {
        const int16_t* left = blocks + ((r >> 3) * 2) * 64 + 8 * (r & 7);
        const int16_t* right = left + 64;
        uint16_t* row = reinterpret_cast<uint16_t*>(dst + static_cast<ptrdiff_t>(r) * pitch);
        for (int c = 0; c < 4; ++c) {
            row[c] = static_cast<uint16_t>(left[2 * c + 1]);
            row[4 + c] = static_cast<uint16_t>(right[2 * c + 1]);
        }
    }
}

enum class ChromaOut { native, as422, as444 };

// Asks for rows first_row..end_row - 1 of the `mbs` macroblocks at (x, y)
// in every plane, into the second-level cache: asking for the first level
// stalled on its few outstanding misses and measured slower. Always
// inlined: GCC takes a call whose body only prefetches for one without
// effect and drops it.
__attribute__((always_inline)) inline void prefetch_rows(uint8_t* const* planes, const int* pitches, int count,
                                                         bool is444, int x, int y, int mbs, int first_row,
                                                         int end_row) {
    for (int c = 0; c < 3 && c < count; ++c) {
        if (!planes[c]) continue;
        const int bytes = (c && !is444 ? 16 : 32) * mbs;
        const uint8_t* row =
            planes[c] + static_cast<ptrdiff_t>(y + first_row) * pitches[c] + (c && !is444 ? x : 2 * x);
        for (int r = first_row; r < end_row; ++r, row += pitches[c])
            for (int at = 0; at < bytes; at += 64) __builtin_prefetch(row + at, 1, 2);
    }
}

}  // namespace

PRSlice::PRSlice(int macroblocks, int width, int height, int x, int y, int16_t* coefficients,
                 const uint8_t* luma_matrix, const uint8_t* chroma_matrix)
    : macroblocks_(macroblocks),
      width_(width),
      height_(height),
      x0_(x),
      y0_(y),
      coefficients_(coefficients),
      luma_matrix_(luma_matrix),
      chroma_matrix_(chroma_matrix) {}

void PRSlice::init(void*, int, int is444, int field) {
    final_ = false;
    kept_.clear();
    interlaced_ = field ? 1 : 0;
    scan_ = ProRes::scan_for(field);
    chroma_blocks_ = is444 ? 4 : 2;
    log2_luma_blocks_ = log2_of(macroblocks_ * 4);
    log2_chroma_blocks_ = log2_of(macroblocks_ * chroma_blocks_);
    log2_chroma_per_mb_ = is444 ? 2 : 1;
    luma_places_ = places_for(PlaceTables::luma, field, log2_luma_blocks_);
    chroma_places_ = places_for(is444 ? PlaceTables::chroma444 : PlaceTables::chroma422, field, log2_chroma_blocks_);
    cached_scale_ = -1;
    sizes_[0] = sizes_[1] = sizes_[2] = 0;
}

bool PRSlice::decode_partial(const void* data, int size) {
    if (!coefficients_) return false;
    std::memset(coefficients_, 0, static_cast<size_t>(macroblocks_) * 1536);
    return entropy_decode(data, size, coefficients_);
}

bool PRSlice::entropy_decode(const void* data, int size, int16_t* area) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < kHeaderBytes || !luma_matrix_ || !chroma_matrix_) return false;
    const int header = p[0] >> 3;
    const int luma = be16(p + 2);
    const int cb = be16(p + 4);
    if (header < kHeaderBytes || header + luma + cb > size) return false;
    const int cr = size - header - luma - cb;

    const int scale = ProRes::scale_from_qindex(p[1]);
    if (scale != cached_scale_) {
        for (int i = 0; i < 64; ++i) {
            dequant_luma_[i] = static_cast<uint16_t>(luma_matrix_[i] * scale);
            dequant_chroma_[i] = static_cast<uint16_t>(chroma_matrix_[i] * scale);
        }
        cached_scale_ = scale;
    }
    sizes_[0] = luma;
    sizes_[1] = cb;
    sizes_[2] = size - kHeaderBytes - luma - cb;

    const uint8_t* luma_data = p + header;
    const ProRes::ComponentJob jobs[3] = {
        {luma_data, luma, area, log2_luma_blocks_, luma_places_},
        {luma_data + luma, cb, area, log2_chroma_blocks_, chroma_places_},
        {luma_data + luma + cb, cr, area + kCrOffset, log2_chroma_blocks_, chroma_places_}};
    bool ok[3];
    ProRes::decode_components(jobs, ok);
    return true;
}

bool PRSlice::decode_put(const void* data, int size, int16_t* scratch, uint8_t* const* planes, const int* pitches,
                         int count) {
    final_ = false;
    kept_.clear();
    const bool is444 = chroma_blocks_ == 4;
    // The picture's lines are rarely in cache, and stores that miss fill
    // the store buffer and stall the transform. So each slice asks for the
    // next one's lines (to the right, or the next row's first), a few rows
    // with each of its macroblocks, and that slice finds them in cache. A
    // one-macroblock slice shares its lines with its neighbours, which may
    // be another thread's: asking for them early would pull them away
    // from that thread, so such a slice asks for its own lines, before its
    // entropy decoding.
    int next_x = -1, next_y = 0, next_mbs = 0;
    if (count > 0 && planes[0]) {
        const int mb_width = (width_ + 15) >> 4, mb_height = (height_ + 15) >> 4;
        const int next_mb = (x0_ >> 4) + macroblocks_;
        if (macroblocks_ == 1) {
            prefetch_rows(planes, pitches, count, is444, x0_, y0_, 1, 0, 16);
        } else if (next_mb < mb_width) {
            next_x = x0_ + 16 * macroblocks_;
            next_y = y0_;
            next_mbs = std::min(macroblocks_, mb_width - next_mb);
        } else if ((y0_ >> 4) + 1 < mb_height) {
            next_x = 0;
            next_y = y0_ + 16;
            next_mbs = std::min(macroblocks_, mb_width);
        }
    }
    // A slice that cannot be decoded leaves the scratch zero, which
    // transforms to grey, as decode() leaves it.
    const bool ok = entropy_decode(data, size, scratch);
    const ProRes::TransformKernels& kernels = ProRes::transform_kernels();
    const bool whole = count >= 3 && planes[0] && planes[1] && planes[2];
    const ptrdiff_t wide_pitches[3] = {whole ? pitches[0] : 0, whole ? pitches[1] : 0, whole ? pitches[2] : 0};
    for (int m = 0; m < macroblocks_; ++m) {
        if (next_x >= 0)
            prefetch_rows(planes, pitches, count, is444, next_x, next_y, next_mbs, 16 * m / macroblocks_,
                          16 * (m + 1) / macroblocks_);
        int16_t* mb = scratch + m * 768;
        const int px = x0_ + 16 * m;
        if (whole) {
            uint8_t* dst[3];
            for (int c = 0; c < 3; ++c)
                dst[c] = planes[c] + static_cast<ptrdiff_t>(y0_) * pitches[c] + (c && !is444 ? px : 2 * px);
            kernels.idct_put_mb(mb, dequant_luma_, dequant_chroma_, chroma_blocks_, dst, wide_pitches);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            int16_t* blocks = mb + 4 * c * 64;
            const int n = c ? chroma_blocks_ : 4;
            // As read(): nothing at all without a luma plane.
            if (c >= count || !planes[c] || !planes[0]) {
                std::memset(blocks, 0, size_t(n) * 128);
                continue;
            }
            uint8_t* dst = planes[c] + static_cast<ptrdiff_t>(y0_) * pitches[c] + (c && !is444 ? px : 2 * px);
            kernels.idct_put(blocks, c ? dequant_chroma_ : dequant_luma_, n, c && !is444 ? 1 : 2, dst, pitches[c]);
        }
    }
    return ok;
}

bool PRSlice::decode(const void* data, int size) {
    const bool ok = decode_partial(data, size);
    if (!ok) {
        // Grey rather than the previous frame's pixels.
        if (coefficients_) {
            uint16_t* s = reinterpret_cast<uint16_t*>(coefficients_);
            std::fill(s, s + static_cast<size_t>(macroblocks_) * 768, static_cast<uint16_t>(2048));
        }
        return false;
    }
    const ProresIdctFn idct = ProRes::transform_kernels().idct;
    for (int m = 0; m < macroblocks_; ++m) {
        int16_t* mb = coefficients_ + m * 768;
        idct(mb, dequant_luma_, 4);
        idct(mb + 4 * 64, dequant_chroma_, chroma_blocks_);
        idct(mb + 8 * 64, dequant_chroma_, chroma_blocks_);
    }
    return true;
}

bool PRSlice::decode_rect(const void* data, int size, int x, int y, int w, int h) {
    // 64-bit: a caller's rectangle may reach the limits of int.
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    const bool meets = x0_ <= right && x0_ + 16 * macroblocks_ >= x && y0_ <= bottom && y0_ + 16 >= y;
    if (meets) {
        final_ = false;
        kept_.clear();
        return decode(data, size);
    }
    final_ = true;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < 0) size = 0;
    kept_.assign(p, p + size);
    return true;
}

void PRSlice::forget_scale() { cached_scale_ = -1; }

namespace {

void put_slice(const int16_t* area, int macroblocks, bool is444, ChromaOut out, uint8_t* const* planes,
                 const int* pitches, int count, int x, int y) {
    if (count < 1 || !planes[0]) return;
    for (int m = 0; m < macroblocks; ++m) {
        const int16_t* mb = area + m * 768;
        const int px = x + 16 * m;
        put_16x16(mb, planes[0] + static_cast<ptrdiff_t>(y) * pitches[0] + 2 * px, pitches[0]);
        for (int c = 1; c < 3 && c < count; ++c) {
            if (!planes[c]) continue;
            const int16_t* blocks = mb + (4 * c) * 64;
            uint8_t* row = planes[c] + static_cast<ptrdiff_t>(y) * pitches[c];
            const bool wide = out == ChromaOut::as444 || (out == ChromaOut::native && is444);
            uint8_t* dst = row + (wide ? 2 * px : px);
            if (is444) {
                if (wide)
                    put_16x16(blocks, dst, pitches[c]);
                else
                    put_16x16_odd(blocks, dst, pitches[c]);
            } else {
                if (wide)
                    put_8x16_doubled(blocks, dst, pitches[c]);
                else
                    put_8x16(blocks, dst, pitches[c]);
            }
        }
    }
}

}  // namespace

void PRSlice::read(uint8_t* const* planes, const int* pitches, int count) const {
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::native, planes, pitches, count, x0_, y0_);
}
void PRSlice::read422(uint8_t* const* planes, const int* pitches, int count) const {
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::as422, planes, pitches, count, x0_, y0_);
}
void PRSlice::read444(uint8_t* const* planes, const int* pitches, int count) const {
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::as444, planes, pitches, count, x0_, y0_);
}
// A slice left of or above the given origin would land before the planes'
// start: it is not written.
void PRSlice::read_rect(uint8_t* const* planes, const int* pitches, int count, int x, int y) const {
    if (final_ || x0_ < x || y0_ < y) return;
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::native, planes, pitches, count, x0_ - x,
                y0_ - y);
}
void PRSlice::read_rect422(uint8_t* const* planes, const int* pitches, int count, int x, int y) const {
    if (final_ || x0_ < x || y0_ < y) return;
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::as422, planes, pitches, count, x0_ - x,
                y0_ - y);
}
void PRSlice::read_rect444(uint8_t* const* planes, const int* pitches, int count, int x, int y) const {
    if (final_ || x0_ < x || y0_ < y) return;
    put_slice(coefficients_, macroblocks_, chroma_blocks_ == 4, ChromaOut::as444, planes, pitches, count, x0_ - x,
                y0_ - y);
}
