// Outside views of a media file for tests that patch it: ffprobe's packet
// table, ffmpeg's per-frame hashes and PSNR, cmp's list of changed bytes.
#pragma once

#include "codecs/prores_decoder.h"
#include "support/test_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace media {

struct Packet {
    uint64_t pos = 0;
    uint64_t size = 0;
};

// The video packets as ffprobe sees them (csv prints size before pos).
inline std::vector<Packet> video_packets(const std::string& file) {
    auto r = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 " +
                              testsupport::shell_quote(file));
    std::vector<Packet> packets;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        if (std::sscanf(line.c_str(), "%llu,%llu", reinterpret_cast<unsigned long long*>(&p.size),
                        reinterpret_cast<unsigned long long*>(&p.pos)) == 2)
            packets.push_back(p);
    }
    return packets;
}

// ffmpeg's framemd5 hashes of the video, with `options` for the output.
inline std::vector<std::string> video_md5(const std::string& file, const std::string& options) {
    auto r = testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) + " -map 0:v " +
                              options + " -f framemd5 - | grep -v '^#'");
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// One MD5 per stored video frame (the packets, not the pictures).
inline std::vector<std::string> frame_md5(const std::string& file) { return video_md5(file, "-c copy"); }

// One MD5 per decoded picture: equal pictures whatever slot holds them.
inline std::vector<std::string> picture_md5(const std::string& file) { return video_md5(file, ""); }

// Zero-based offsets of the bytes that differ, as "cmp -l" lists them.
inline std::vector<uint64_t> changed_bytes(const std::string& a, const std::string& b) {
    auto r = testsupport::run("cmp -l " + testsupport::shell_quote(a) + " " + testsupport::shell_quote(b) +
                              " | awk '{print $1}'");
    std::vector<uint64_t> offsets;
    std::istringstream lines(r.out);
    uint64_t v;
    while (lines >> v) offsets.push_back(v - 1);
    return offsets;
}

// True when every offset lies inside one of the packets' slots. (Not named
// "slots": Qt defines that word away in the interface tests.)
inline bool inside(const std::vector<uint64_t>& offsets, const std::vector<Packet>& packets) {
    for (uint64_t o : offsets) {
        bool found = false;
        for (const Packet& p : packets) found = found || (o >= p.pos && o < p.pos + p.size);
        if (!found) return false;
    }
    return true;
}

struct Psnr {
    double y = 0;
    double average = 0;
    double min = 0;  // of the frames' averages
};

// ffmpeg's psnr filter between two filtered inputs ("a" and "b" are
// filter chains applied to each file's video before the comparison).
inline Psnr psnr(const std::string& a, const std::string& a_filter, const std::string& b,
                 const std::string& b_filter) {
    auto r = testsupport::run("ffmpeg -nostdin -i " + testsupport::shell_quote(a) + " -i " +
                              testsupport::shell_quote(b) + " -lavfi " +
                              testsupport::shell_quote("[0:v]" + a_filter + "[a];[1:v]" + b_filter + "[b];[a][b]psnr") +
                              " -f null - 2>&1 | grep Parsed_psnr");
    Psnr p;
    auto field = [&](const char* key, double* out) {
        auto at = r.out.find(key);
        if (at != std::string::npos) *out = std::strtod(r.out.c_str() + at + std::strlen(key), nullptr);
    };
    field(" y:", &p.y);
    field("average:", &p.average);
    field("min:", &p.min);
    return p;
}

// Frames [first, end) of a file's video, from time 0, as a filter chain.
inline std::string frames(int first, int end, const std::string& then = "") {
    return "trim=start_frame=" + std::to_string(first) + ":end_frame=" + std::to_string(end) +
           ",setpts=PTS-STARTPTS" + (then.empty() ? "" : "," + then);
}

// A ProRes clip made by ffmpeg from a lavfi source.
inline bool make_prores(const std::string& path, const std::string& source, int count, const std::string& options) {
    return testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i " + testsupport::shell_quote(source) +
                            " -frames:v " + std::to_string(count) + " " + options + " " +
                            testsupport::shell_quote(path))
               .status == 0;
}

// A source and a target clip in a fresh directory, and a copy of the target
// as it was.
struct Clips {
    std::string dir, src, dst, before;
    explicit Clips(const std::string& name, const std::string& src_ext = ".mov", const std::string& dst_ext = ".mov")
        : dir(testsupport::scratch_dir(name)),
          src(dir + "/src" + src_ext),
          dst(dir + "/dst" + dst_ext),
          before(dir + "/before" + dst_ext) {}
    // ffmpeg makes both from lavfi sources; the copy is taken at once.
    bool make(const std::string& src_source, int src_frames, const std::string& src_options,
              const std::string& dst_source, int dst_frames, const std::string& dst_options) const {
        return make_prores(src, src_source, src_frames, src_options) &&
               make_prores(dst, dst_source, dst_frames, dst_options) &&
               testsupport::run("cp " + testsupport::shell_quote(dst) + " " + testsupport::shell_quote(before))
                       .status == 0;
    }
};

// Luma samples that differ between two files of one frame size, as
// ffmpeg decodes them, counted inside and outside a region of frames
// [first, end): every other frame counts as outside.
struct LumaChanges {
    size_t inside = 0;
    size_t outside = 0;
    bool decoded = false;
};
inline LumaChanges luma_changes(const std::string& a, const std::string& b, int width, int height, int first,
                                int end, int x0, int y0, int x1, int y1) {
    LumaChanges c;
    std::vector<unsigned char> planes[2];
    for (int k = 0; k < 2; ++k) {
        const std::string raw = (k ? b : a) + ".gray16";
        if (testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(k ? b : a) +
                             " -f rawvideo -pix_fmt gray16le " + testsupport::shell_quote(raw))
                .status != 0)
            return c;
        planes[k] = testsupport::read_file(raw);
    }
    const size_t frame_bytes = size_t(width) * height * 2;
    if (planes[0].size() != planes[1].size() || planes[0].empty() || planes[0].size() % frame_bytes) return c;
    c.decoded = true;
    const int frames = int(planes[0].size() / frame_bytes);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = ((size_t(f) * height + y) * width + x) * 2;
                const bool differs = planes[0][i] != planes[1][i] || planes[0][i + 1] != planes[1][i + 1];
                const bool in = f >= first && f < end && x >= x0 && x < x1 && y >= y0 && y < y1;
                (in ? c.inside : c.outside) += differs;
            }
    return c;
}

// As luma_changes, with the region the slices of `frame` (a stored frame
// of `a`) that meet the rectangle, as our decoder finds them: a re-encoded
// rectangle may change its whole slices and nothing else. Nothing decoded
// when the frame does not decode.
inline LumaChanges luma_changes_by_slices(const std::string& a, const std::string& b, int width, int height,
                                          int first, int end, const std::vector<unsigned char>& frame, int x,
                                          int y, int w, int h) {
    ORVEXPRDecoder decoder;
    if (decoder.decode_rect(frame.data(), int(frame.size()), x, y, w, h) != 1) return {};
    return luma_changes(a, b, width, height, first, end, decoder.x(), decoder.y(), decoder.x() + decoder.w(),
                        decoder.y() + decoder.h());
}

// Y', Cb and Cr of pixel (x, y) of frame n as 10-bit 4:4:4 values, by
// ffmpeg; false when it gave none.
inline bool ycbcr10(const std::string& file, int n, int x, int y, int out[3]) {
    auto r = testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) + " -vf " +
                              testsupport::shell_quote("select=eq(n\\," + std::to_string(n) +
                                                       "),format=yuv444p10le,crop=1:1:" + std::to_string(x) + ":" +
                                                       std::to_string(y)) +
                              " -frames:v 1 -f rawvideo - | od -An -tu2");
    std::istringstream values(r.out);
    return bool(values >> out[0] >> out[1] >> out[2]);
}

// ffmpeg's complaints while decoding the whole file (empty when clean).
inline std::string decode_errors(const std::string& file) {
    return testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) + " -f null - 2>&1").out;
}

// ffmpeg decodes the whole file cleanly: it exits 0 and complains of nothing.
inline void expect_clean_decode(const std::string& file, int timeout_seconds = 120) {
    const auto r = testsupport::run(
        "ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) + " -f null - 2>&1", timeout_seconds);
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(r.out, "") << file;
}

}  // namespace media
