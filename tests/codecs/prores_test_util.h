// Helpers of the ProRes decoder tests: reference clips made with ffmpeg at
// test time, raw frames split out of them, plane comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prores_test {

using Bytes = std::vector<unsigned char>;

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

}  // namespace prores_test
