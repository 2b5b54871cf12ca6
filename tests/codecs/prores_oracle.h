// Helpers for checking ProRes frames against ffmpeg: 12-bit sources made by
// ffmpeg, frames encoded by our encoder, ffmpeg's decode of them and PSNR.
#pragma once

#include "codecs/prores_encoder.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace oracle {

// One picture as three planes of 16-bit words, chroma in its own layout
// (half width for 4:2:2), tightly packed.
struct Planes {
    int width = 0;
    int height = 0;
    bool is444 = false;
    int depth = 12;
    std::vector<uint16_t> plane[3];

    int chroma_width() const { return is444 ? width : (width + 1) / 2; }
    int plane_width(int i) const { return i == 0 ? width : chroma_width(); }
};

// Fills the three planes from a raw file laid out Y, then Cb, then Cr, with 16-bit words in host
// byte order; width, height and is444 must already be set on p, because every size is derived from
// them. Bytes past the third plane are ignored.
inline bool load_raw(const std::string& path, Planes& p) {
    std::vector<unsigned char> bytes = testsupport::read_file(path);
    const size_t luma = size_t(p.width) * p.height;
    const size_t chroma = size_t(p.chroma_width()) * p.height;
    // For example, 720x486 4:2:2 has 349920 luma and 174960 words per chroma plane, so it needs 2
    // * (349920 + 2 * 174960) = 1399680 bytes; a shorter file leaves p unchanged and returns
    // false.
    if (bytes.size() < 2 * (luma + 2 * chroma)) return false;
    const uint16_t* words = reinterpret_cast<const uint16_t*>(bytes.data());
    p.plane[0].assign(words, words + luma);
    p.plane[1].assign(words + luma, words + luma + chroma);
    p.plane[2].assign(words + luma + chroma, words + luma + 2 * chroma);
    return true;
}

// Writes the planes back to back in the same order load_raw reads them; the result of write_file
// is not checked.
inline void save_raw(const std::string& path, const Planes& p) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 3; ++i) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(p.plane[i].data());
        bytes.insert(bytes.end(), b, b + 2 * p.plane[i].size());
    }
    testsupport::write_file(path, bytes);
}

// testsrc2 (optionally with noise) as 12-bit 4:2:2 or 4:4:4, one frame.
inline bool make_source(const std::string& dir, int width, int height, bool is444, bool noisy, Planes& out,
                        int seed_frame = 0) {
    const std::string path = dir + "/src_" + std::to_string(width) + "x" + std::to_string(height) +
                             (is444 ? "_444" : "_422") + (noisy ? "_noise" : "") + ".yuv";
    // The backslash keeps the comma inside eq() from being read as a filter separator, so select
    // keeps only frame seed_frame.
    std::string filters = "select=eq(n\\," + std::to_string(seed_frame) + ")";
    if (noisy) filters += ",noise=alls=12:allf=t";
    filters += std::string(",format=") + (is444 ? "yuv444p12le" : "yuv422p12le");
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                            std::to_string(height) + ":rate=25 -vf '" + filters +
                            "' -frames:v 1 -f rawvideo " + testsupport::shell_quote(path);
    // Any non-zero exit status of the ffmpeg run counts as failure, and the raw file is then not
    // read.
    if (testsupport::run(cmd, 120).status != 0) return false;
    // Resetting out drops planes from an earlier use; depth keeps its default of 12, which matches
    // the 12-bit format asked of ffmpeg.
    out = Planes();
    out.width = width;
    out.height = height;
    out.is444 = is444;
    return load_raw(path, out);
}

// Encodes one picture (slices of 2^slice_log2 macroblocks); empty on
// failure (-1 from the encoder).
inline std::vector<unsigned char> encode(const Planes& src, int profile, int interlace, int target = 0,
                                         ORVEXThreadPool* pool = nullptr, ORVEXSemaphore* sem = nullptr,
                                         int32_t* result = nullptr, int slice_log2 = 3) {
    ORVEXPREcnoder enc;
    enc.set_thread_pool(pool, sem);
    // Format 5 is passed for 4:4:4 and 4 for 4:2:2, as the merge tests do. A failed init returns
    // an empty frame before anything is encoded.
    if (!enc.init(src.width, src.height, src.is444 ? 5 : 4, profile, interlace, slice_log2)) return {};
    // A target of 0 leaves the encoder's own target size in place.
    if (target) enc.set_target_size(target);
    void* planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        // The encoder takes untyped plane pointers and byte pitches, two bytes per sample; the
        // const_cast is needed only to fit that signature.
        planes[i] = const_cast<uint16_t*>(src.plane[i].data());
        pitches[i] = 2 * src.plane_width(i);
    }
    const int32_t size = enc.encode(planes, pitches, 3, true);
    if (result) *result = size;
    if (size < 0) return {};
    // The buffer has 64 spare bytes, so a read that reports more than the encoded size fails the
    // check below instead of writing past the buffer.
    std::vector<unsigned char> frame(size_t(size) + 64, 0xEE);
    const uint32_t written = enc.read(frame.data());
    if (written != uint32_t(size)) return {};
    frame.resize(written);
    return frame;
}

// As the editors re-encode into a slot: start at the budget and lower the
// target by 1% per retry (quantising again only) until the frame fits.
inline std::vector<unsigned char> encode_to_fit(const Planes& src, int profile, int interlace, int budget,
                                                ORVEXThreadPool* pool = nullptr, ORVEXSemaphore* sem = nullptr,
                                                int* retries = nullptr) {
    ORVEXPREcnoder enc;
    enc.set_thread_pool(pool, sem);
    if (!enc.init(src.width, src.height, src.is444 ? 5 : 4, profile, interlace)) return {};
    void* planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        planes[i] = const_cast<uint16_t*>(src.plane[i].data());
        pitches[i] = 2 * src.plane_width(i);
    }
    // The first encode passes true and each retry passes false. The target falls by 1% of its
    // current value each time, for example 100000, 99000, 98010. The retries stop once the frame
    // fits, the target drops to 1000 or below, or 200 retries have run.
    int target = budget;
    enc.set_target_size(target);
    int32_t size = enc.encode(planes, pitches, 3, true);
    int tries = 0;
    while ((size < 0 || size > budget) && target > 1000 && tries < 200) {
        target -= target / 100;
        enc.set_target_size(target);
        size = enc.encode(planes, pitches, 3, false);
        ++tries;
    }
    if (retries) *retries = tries;
    // Output that still fails or overshoots the budget after the loop is reported as an empty
    // frame.
    if (size < 0 || size > budget) return {};
    std::vector<unsigned char> frame(static_cast<size_t>(size));
    if (enc.read(frame.data()) != uint32_t(size)) return {};
    return frame;
}

// ffmpeg's decode of raw frames dir/NAME%04d.prores (or one file) in its
// native depth: 10-bit for 4:2:2, 12-bit for 4:4:4.
inline bool ffmpeg_decode(const std::string& input, bool pattern, int width, int height, bool is444,
                          std::vector<Planes>& out) {
    // ffmpeg's decode is written next to the input as INPUT.dec.yuv and then read back.
    const std::string raw = input + ".dec.yuv";
    const std::string pix = is444 ? "yuv444p12le" : "yuv422p10le";
    // With pattern false, the input is read as one file and only its first frame is decoded.
    const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f image2 ") +
                            "-c:v prores -i " + testsupport::shell_quote(input) + (pattern ? "" : " -frames:v 1") +
                            " -pix_fmt " + pix + " -f rawvideo " + testsupport::shell_quote(raw);
    if (testsupport::run(cmd, 300).status != 0) return false;
    std::vector<unsigned char> bytes = testsupport::read_file(raw);
    Planes proto;
    proto.width = width;
    proto.height = height;
    proto.is444 = is444;
    // The depth follows the pixel format requested above (10 bits for 4:2:2, 12 for 4:4:4), so
    // psnr and reference_sample compare against the right peak.
    proto.depth = is444 ? 12 : 10;
    const size_t luma = size_t(width) * height, chroma = size_t(proto.chroma_width()) * height;
    const size_t frame_bytes = 2 * (luma + 2 * chroma);
    // Output that is empty or not a whole number of frames is treated as a failed decode.
    if (bytes.empty() || bytes.size() % frame_bytes) return false;
    out.clear();
    for (size_t off = 0; off < bytes.size(); off += frame_bytes) {
        Planes p = proto;
        const uint16_t* w = reinterpret_cast<const uint16_t*>(bytes.data() + off);
        p.plane[0].assign(w, w + luma);
        p.plane[1].assign(w + luma, w + luma + chroma);
        p.plane[2].assign(w + luma + chroma, w + luma + 2 * chroma);
        out.push_back(std::move(p));
    }
    return true;
}

inline bool ffmpeg_decode_one(const std::string& file, int width, int height, bool is444, Planes& out) {
    std::vector<Planes> frames;
    // Fails unless ffmpeg produced exactly one frame.
    if (!ffmpeg_decode(file, false, width, height, is444, frames) || frames.size() != 1) return false;
    out = frames[0];
    return true;
}

// A 12-bit source brought to the reference decoder's output range and
// depth, so the two can be compared sample by sample.
inline uint16_t reference_sample(uint16_t v, int depth) {
    // For 10 bits the 12-bit value is rounded down two bits and clamped to 4..1019. For example,
    // 4095 gives 4097 >> 2 = 1024, which clamps to 1019, and 5 gives 1, which clamps to 4. At 12
    // bits the value is only clamped, to 4..4091.
    if (depth == 10) {
        int r = (v + 2) >> 2;
        return uint16_t(r < 4 ? 4 : r > 1019 ? 1019 : r);
    }
    return uint16_t(v < 4 ? 4 : v > 4091 ? 4091 : v);
}

// PSNR of plane i of `decoded` against the 12-bit source, at the decoded
// depth; rows and columns as given (defaults: whole plane).
inline double psnr(const Planes& source, const Planes& decoded, int i) {
    const int depth = decoded.depth;
    const double peak = double((1 << depth) - 1);
    double se = 0;
    const size_t n = source.plane[i].size();
    // Returns -1 when the source plane is empty or the two planes differ in sample count.
    if (n == 0 || decoded.plane[i].size() != n) return -1;
    for (size_t k = 0; k < n; ++k) {
        const double d = double(reference_sample(source.plane[i][k], depth)) - double(decoded.plane[i][k]);
        se += d * d;
    }
    // Identical planes return 200 instead of taking the log of an infinite ratio.
    if (se == 0) return 200.0;
    return 10.0 * std::log10(peak * peak / (se / double(n)));
}

inline double chroma_psnr(const Planes& source, const Planes& decoded) {
    // Reports the worse of the two chroma planes.
    const double a = psnr(source, decoded, 1), b = psnr(source, decoded, 2);
    return a < b ? a : b;
}

inline bool save_frame(const std::string& path, const std::vector<unsigned char>& frame) {
    return testsupport::write_file(path, frame);
}

// Reads a big-endian word, the byte order of the frame's size word and of the slice size table
// that the merge test's layout() walks.
inline uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace oracle
