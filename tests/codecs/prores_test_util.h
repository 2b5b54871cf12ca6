// Helpers of the ProRes decoder tests: reference clips made with ffmpeg at
// test time, raw frames split out of them, plane comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/orvex.h"

namespace prores_test {

using Bytes = std::vector<unsigned char>;

// Keeps the lines a decoder filter logs.
struct LineLog : orvex_logger {
    void write(const char* text, int) override { lines.push_back(text); }
    void write(long long, int) override {}
    void write(const char* text, int, int) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The frames of a stream copied out with "-c:v copy -f rawvideo": each
// stored ProRes frame starts with its own big-endian size.
std::vector<Bytes> split_frames(const Bytes& stream);

// Makes `clip` (a .mov) with ffmpeg from a lavfi source and the given
// encoder options; then the stored frames and ffmpeg's own decode of them
// (rawvideo in `pix_fmt`). False with a message on failure.
struct Reference {
    std::vector<Bytes> frames;
    Bytes decoded;  // all frames, planar, 16-bit little-endian
    int width = 0;
    int height = 0;
};
bool make_reference(const std::string& dir, const std::string& name, const std::string& source,
                    const std::string& encode_options, int frames, const std::string& pix_fmt, Reference& out,
                    std::string& error);

struct PlaneStats {
    double psnr = 0;
    int max_diff = 0;
    double within_one = 0;  // share of samples off by at most 1
};

// Our 12-bit plane against ffmpeg's: 12-bit (clamped to 4..4091) or
// 10-bit (converted to the 10-bit range the way the reference rounds).
PlaneStats compare_plane(const uint16_t* ours, int our_pitch_words, const uint16_t* ref, int width, int height,
                         bool ten_bit);

// Hand-built frames, for exact checks of the bitstream rules.
struct SynthSlice {
    int qindex = 1;
    std::vector<uint8_t> luma, cb, cr;  // coded component bytes
};
// A component whose blocks carry only the given DC levels (no AC).
std::vector<uint8_t> dc_component(const std::vector<int>& dcs);
// A frame start (148-byte header) and the pictures, each a list of slices
// in grid order. Matrices are 64 bytes, raster order.
struct SynthFrame {
    int width = 16;
    int height = 16;
    bool is444 = false;
    int interlace = 0;
    uint8_t alpha = 0;
    uint8_t luma_matrix[64];
    uint8_t chroma_matrix[64];
    uint8_t slice_width_log2 = 3;
    std::vector<std::vector<SynthSlice>> pictures;
    SynthFrame();
    Bytes build() const;
};

// Reads a whole frame into tight planes (chroma in the stream's layout).
struct Decoded {
    int width = 0, height = 0, chroma_width = 0;
    std::vector<uint16_t> plane[3];
    uint16_t at(int p, int x, int y) const { return plane[p][size_t(y) * (p ? chroma_width : width) + x]; }
};

}  // namespace prores_test
