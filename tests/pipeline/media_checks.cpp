/*
 * Gives the frame-editor tests an outside view of a media file by running ffmpeg, ffprobe, cmp and
 * the probe tool through run and parsing what they print or write. decode turns the first video
 * stream into one Picture per frame, which gradient and psnr_around then measure on luma. slots,
 * other_packets and changed_bytes turn tool output into frame slots, packet lines or differing
 * byte offsets.
 */
#include "media_checks.h"

#include <cmath>
#include <sstream>

using testsupport::run;
using testsupport::shell_quote;

namespace media {

bool decode(const std::string& path, std::vector<Picture>& frames) {
    frames.clear();
    auto info = run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,pix_fmt -of csv=p=0 " +
                    shell_quote(path), 60);
    int w = 0, h = 0;
    char fmt[64] = {};
    if (info.status != 0 || std::sscanf(info.out.c_str(), "%d,%d,%63s", &w, &h, fmt) != 3) return false;
    const std::string pix(fmt);
    Picture shape;
    shape.width = w;
    shape.height = h;
    // A pixel format naming 422 halves the chroma width, rounding up (1920 → 960, 721 → 361); any
    // other format keeps full width.
    shape.chroma_width = pix.find("422") != std::string::npos ? (w + 1) / 2 : w;
    // Only 10 and 12 bits are told apart: a format without 12 in its name counts as 10.
    shape.depth = pix.find("12") != std::string::npos ? 12 : 10;
    const std::string raw = path + ".decoded.raw";
    // The stream's own layout (Y', Cb, Cr; a plane of alpha is dropped).
    std::string out_fmt = pix;
    // yuva444p12le becomes yuv444p12le, so the dump holds exactly three planes per frame.
    if (out_fmt.rfind("yuva", 0) == 0) out_fmt = "yuv" + out_fmt.substr(4);
    if (run("ffmpeg -nostdin -v error -y -i " + shell_quote(path) + " -map 0:v:0 -f rawvideo -pix_fmt " + out_fmt +
                " " + shell_quote(raw), 120)
            .status != 0)
        return false;
    auto bytes = testsupport::read_file(raw);
    const size_t luma = size_t(w) * h, chroma = size_t(shape.chroma_width) * h;
    // Two bytes per sample over one luma and two chroma planes: 1920×1080 4:2:2 gives 2 × (2073600
    // + 2 × 1036800) = 8294400 bytes. A dump that is empty or not a whole number of frames is
    // refused.
    const size_t frame_bytes = 2 * (luma + 2 * chroma);
    if (bytes.empty() || bytes.size() % frame_bytes) return false;
    for (size_t at = 0; at < bytes.size(); at += frame_bytes) {
        Picture p = shape;
        size_t o = at;
        for (int pl = 0; pl < 3; ++pl) {
            const size_t n = pl ? chroma : luma;
            p.plane[pl].resize(n);
            // Each sample is rebuilt low byte first.
            for (size_t i = 0; i < n; ++i, o += 2) p.plane[pl][i] = uint16_t(bytes[o] | bytes[o + 1] << 8);
        }
        frames.push_back(std::move(p));
    }
    return true;
}

std::vector<std::pair<uint64_t, uint64_t>> slots(const std::string& path) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    auto r = run(testsupport::probe_path() + " frames " + shell_quote(path), 60);
    std::istringstream in(r.out);
    unsigned long long frame, offset, size;
    std::string line;
    while (std::getline(in, line))
        if (std::sscanf(line.c_str(), "%llu %llu %llu", &frame, &offset, &size) == 3) out.emplace_back(offset, size);
    return out;
}

std::vector<std::string> other_packets(const std::string& path) {
    auto r = run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -map 0 -c copy -f framemd5 -", 120);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#' && line.rfind("0,", 0) != 0) lines.push_back(line);
    return lines;
}

std::vector<uint64_t> changed_bytes(const std::string& a, const std::string& b) {
    auto r = run("cmp -l " + shell_quote(a) + " " + shell_quote(b) + " | awk '{print $1}'", 120);
    std::vector<uint64_t> out;
    std::istringstream in(r.out);
    unsigned long long offset;
    while (in >> offset) out.push_back(offset - 1);
    return out;
}

double gradient(const Picture& p, int x, int y, int w, int h) {
    double sum = 0;
    size_t n = 0;
    // Both loops stop one short of the last row and column so c + 1 and r + 1 stay inside; a 4×4
    // rectangle gives 9 samples, and a width or height below 2 gives 0.
    for (int r = y; r + 1 < y + h; ++r)
        for (int c = x; c + 1 < x + w; ++c) {
            sum += std::abs(int(p.at(0, c + 1, r)) - int(p.at(0, c, r))) +
                   std::abs(int(p.at(0, c, r + 1)) - int(p.at(0, c, r)));
            ++n;
        }
    return n ? sum / double(n) : 0;
}

double psnr_around(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1, int rx, int ry, int rw,
                   int rh) {
    double se = 0;
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (x >= rx && x < rx + rw && y >= ry && y < ry + rh) continue;
            const double d = double(a.at(0, x, y)) - double(b.at(0, x, y));
            se += d * d;
            ++n;
        }
    if (n == 0 || se == 0) return 200;
    // The peak is the largest sample of the depth, 1023 for 10 bits, so this is 10·log10(peak² /
    // mean squared error).
    const double peak = double((1 << a.depth) - 1);
    return 10 * std::log10(peak * peak * double(n) / se);
}

}  // namespace media
