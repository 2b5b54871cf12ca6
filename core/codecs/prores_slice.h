// One ProRes slice: a run of 1, 2, 4 or 8 macroblocks in one macroblock
// row. One class serves both forms:
//  - encoding: fetch + transform the source, quantise at any scale,
//    estimate the coded size, entropy-code, write the slice;
//  - decoding: entropy-decode, dequantise, inverse-transform, write the
//    samples into 16-bit planes; a slice outside a decoded rectangle keeps
//    its coded bytes so the encoder can write it back unchanged.
// The picture owns the coefficient areas (12288 bytes per slice) and the
// encoder's output regions; the slice allocates none of them.
//
// Definitions live in prores_slice_encode.cpp (encoding form and
// write_slice) and prores_slice_decode.cpp (decoding form).
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/prores_entropy.h"

namespace ProRes {
struct MBFetchOps;
}

class PRSlice {
public:
    static constexpr int kAreaBytes = 12288;  // 8 macroblocks x 12 blocks x 64 x int16
    static constexpr int kHeaderBytes = 6;

    // ---- encoding form ----
    // `quant` is the starting scale (current and encode scale); `profile`
    // selects the matrix set (RateControl::get_index); `format` the fetch
    // kernels and the chroma block count; `coefficients` and `levels` are
    // the slice's two 12288-byte areas inside the picture's buffer.
    PRSlice(int macroblocks, int width, int height, int x, int y, int quant, int profile, int format,
            int16_t* coefficients, int16_t* levels);

    // Output region for encode() (the picture gives 65536 bytes).
    void set_dst(void* dst, int capacity) {
        dst_ = static_cast<uint8_t*>(dst);
        dst_capacity_ = capacity;
    }
    // Resets the scales, final flag and size history, picks the scan by
    // `field`; with `transform` fetches + transforms the macroblocks from
    // the planes (rows `pitches` bytes apart, pointers at the picture's
    // top-left sample). Levels are quantised when first needed.
    void init(void** planes, int* pitches, int count, int field, bool transform);
    // Quantises at q when it is not the current scale, appends the coded
    // data size at that scale to the history, clears the final flag.
    void estimate(int q);
    // Codes luma, Cb and Cr into the output region at the encode scale;
    // appends the data size, sets the final flag; returns data size + 6.
    int encode();
    // Reciprocal tables (kRecipSetStride values each, see prores_tables.h)
    // of the matrices to code with, in place of the profile's set; null
    // for the profile's. Takes effect at the next quantisation.
    void set_reciprocals(const uint16_t* luma, const uint16_t* chroma) {
        recip_luma_ = luma;
        recip_chroma_ = chroma;
        levels_scale_ = 0;
    }
    // The last encode() ran out of output room: its data is cut short.
    bool overflowed() const { return overflow_; }
    int get_total_size() const { return history_count_ > 0 ? history_[0] + kHeaderBytes : kHeaderBytes; }
    int get_previous_size() const { return history_count_ > 1 ? history_[1] + kHeaderBytes : get_total_size(); }
    int get_quant() const { return quant_; }
    void set_encode_quant(int q) { encode_quant_ = q; }
    // Kept bytes when the slice holds some (decoding slice outside a
    // rectangle), else the 6-byte header and the coded data. Returns the
    // byte count (16 bits).
    int write_slice(uint8_t* dst) const;

    static bool is_444_input(int format) { return format == 1 || format == 3 || format == 5; }
    static bool is_alpha_input(int) { return false; }

    // ---- decoding form ----
    // The two 64-byte matrices are the frame header's, owned by the frame
    // decoder and read through these pointers.
    PRSlice(int macroblocks, int width, int height, int x, int y, int16_t* coefficients,
            const uint8_t* luma_matrix, const uint8_t* chroma_matrix);
    // Decoding init (the picture passes no data): clears the final flag,
    // sets block counts, scan and writers, forgets the cached scale.
    void init(void* data, int size, int is444, int field);
    // Entropy-decodes, dequantises and inverse-transforms in place.
    bool decode(const void* data, int size);
    // Decodes when the slice meets the rectangle (edges included), else
    // marks itself final and keeps a copy of its `size` coded bytes.
    bool decode_rect(const void* data, int size, int x, int y, int w, int h);
    // Entropy decoding alone, into the coefficient area; false when the
    // slice header does not fit the slice.
    bool decode_partial(const void* data, int size);
    // Decodes and writes the samples straight into the planes (stream's
    // own layout, as read()) without touching the coefficient area:
    // `scratch` (12288 bytes, 32-byte aligned) must be zero and is left
    // zero. A slice that cannot be decoded is written grey, as decode()
    // leaves it; false then.
    bool decode_put(const void* data, int size, int16_t* scratch, uint8_t* const* planes, const int* pitches,
                    int count);
    // Makes the next decode rebuild the dequantisation tables (the frame's
    // matrices changed).
    void forget_scale();
    // Sets the coefficient area (the picture allocates it on first need).
    void set_coefficients(int16_t* coefficients) { coefficients_ = coefficients; }
    // Writes the decoded macroblocks as 12-bit samples in 16-bit words:
    // stream's own chroma format, 4:2:2, or 4:4:4.
    void read(uint8_t* const* planes, const int* pitches, int count) const;
    void read422(uint8_t* const* planes, const int* pitches, int count) const;
    void read444(uint8_t* const* planes, const int* pitches, int count) const;
    // The same at (x0 - x, y0 - y); nothing for a final slice.
    void read_rect(uint8_t* const* planes, const int* pitches, int count, int x, int y) const;
    void read_rect422(uint8_t* const* planes, const int* pitches, int count, int x, int y) const;
    void read_rect444(uint8_t* const* planes, const int* pitches, int count, int x, int y) const;
    // 6 + luma + Cb + Cr sizes of the decoded slice header.
    int size() const { return kHeaderBytes + sizes_[0] + sizes_[1] + sizes_[2]; }
    const std::vector<uint8_t>& kept_bytes() const { return kept_; }

    // ---- both forms ----
    int x0() const { return x0_; }
    int y0() const { return y0_; }
    int x1() const { return x0_ + 16 * macroblocks_; }
    int y1() const { return y0_ + 16; }
    int block_count() const { return macroblocks_; }
    void mark_final() { final_ = true; }
    bool is_final() const { return final_; }
    int16_t* coefficients() const { return coefficients_; }

private:
    // ---- shared state ----
    int macroblocks_ = 0;
    int width_ = 0;
    int height_ = 0;
    int x0_ = 0;
    int y0_ = 0;
    int16_t* coefficients_ = nullptr;  // transform coefficients / decoded samples
    const uint8_t* scan_ = nullptr;    // progressive or interlaced scan
    int interlaced_ = 0;
    bool final_ = false;
    int chroma_blocks_ = 2;            // per component and macroblock: 2 or 4
    int sizes_[3] = {0, 0, 0};         // luma, Cb, Cr coded bytes
    std::vector<uint8_t> kept_;        // coded bytes of a slice left undecoded

    // ---- encoding state ----
    int format_ = 0;
    int matrix_index_ = 1;
    int quant_ = 1;         // current scale (the last estimated or coded)
    int levels_scale_ = 0;  // scale levels_ hold, 0 when none
    int encode_quant_ = 1;  // scale the next encode() uses
    int start_quant_ = 1;   // construction scale
    int16_t* levels_ = nullptr;  // quantised values, scan order per block
    uint8_t* dst_ = nullptr;
    int dst_capacity_ = 0;
    // Size history: [0] the latest data size (no header), [1] the one
    // before; an estimate or encode shifts [0] into [1] and counts up.
    int history_[2] = {0, 0};
    int history_count_ = 0;
    bool overflow_ = false;
    const uint16_t* recip_luma_ = nullptr;
    const uint16_t* recip_chroma_ = nullptr;
    const ProRes::MBFetchOps* fetch_ = nullptr;
    ProRes::BitWriter writer_;
    // Re-quantises every block at quant_ (prores_slice_encode.cpp).
    void quantise();
    // The reciprocals at scale q in scan order, luma and chroma.
    void scan_reciprocals(int q, uint16_t (&out)[2][64]) const;
    void reorder_coefficients();
    void push_size(int size);

    // ---- decoding state ----
    const uint8_t* luma_matrix_ = nullptr;
    const uint8_t* chroma_matrix_ = nullptr;
    alignas(64) uint16_t dequant_luma_[64] = {};
    alignas(64) uint16_t dequant_chroma_[64] = {};
    int cached_scale_ = -1;
    int log2_luma_blocks_ = 0;
    int log2_chroma_blocks_ = 0;
    int log2_chroma_per_mb_ = 1;
    // Entropy decoding into `area` (zero beforehand); false when the slice
    // header does not fit the slice.
    bool entropy_decode(const void* data, int size, int16_t* area);
    // decode_component's places for this slice's luma and chroma.
    const uint16_t* luma_places_ = nullptr;
    const uint16_t* chroma_places_ = nullptr;
};
