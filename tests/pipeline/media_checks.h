// Outside views of a media file for the frame-editor tests: ffmpeg's
// decode of its pictures, its packets, the slots of its frames.
#pragma once

#include "support/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// One picture as ffmpeg decodes it, in the stream's own planar layout
// (16-bit little-endian samples).
struct Picture {
    int width = 0, height = 0;
    int chroma_width = 0;  // width / 2 for 4:2:2
    int depth = 10;
    std::vector<uint16_t> plane[3];
    uint16_t at(int p, int x, int y) const { return plane[p][size_t(y) * (p ? chroma_width : width) + x]; }
};

// Every video frame of a file; false when ffmpeg failed.
bool decode(const std::string& path, std::vector<Picture>& frames);

// Slot of each video frame (offset, size), as the core's index gives it.
std::vector<std::pair<uint64_t, uint64_t>> slots(const std::string& path);

// "ffmpeg -map 0 -c copy -f framemd5" lines of the streams other than the
// video stream 0.
std::vector<std::string> other_packets(const std::string& path);

// Offsets (0-based) of the bytes that differ between two files of one size.
std::vector<uint64_t> changed_bytes(const std::string& a, const std::string& b);

// Mean absolute horizontal + vertical luma difference inside a rectangle.
double gradient(const Picture& p, int x, int y, int w, int h);

// Luma PSNR of b against a over the pixels of [x0,x1) x [y0,y1) that lie
// outside the rectangle (rx, ry, rw, rh); 200 when identical.
double psnr_around(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1, int rx, int ry, int rw, int rh);

}  // namespace media
