#include "prores_test_util.h"

#include <cmath>
#include <cstdlib>

#include "support/test_support.h"

namespace prores_test {

std::vector<Bytes> split_frames(const Bytes& stream) {
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (pos + 8 <= stream.size()) {
        const uint32_t size = (uint32_t(stream[pos]) << 24) | (uint32_t(stream[pos + 1]) << 16) |
                              (uint32_t(stream[pos + 2]) << 8) | stream[pos + 3];
        if (size < 8 || pos + size > stream.size()) break;
        frames.emplace_back(stream.begin() + pos, stream.begin() + pos + size);
        pos += size;
    }
    return frames;
}

bool make_reference(const std::string& dir, const std::string& name, const std::string& source,
                    const std::string& encode_options, int frames, const std::string& pix_fmt, Reference& out,
                    std::string& error) {
    using testsupport::run;
    using testsupport::shell_quote;
    const std::string mov = dir + "/" + name + ".mov";
    const std::string raw = dir + "/" + name + ".prores";
    const std::string ref = dir + "/" + name + ".yuv";
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string steps[3] = {
        ff + "-f lavfi -i " + shell_quote(source) + " -frames:v " + std::to_string(frames) + " " + encode_options +
            " " + shell_quote(mov),
        ff + "-i " + shell_quote(mov) + " -map 0:v -c:v copy -f rawvideo " + shell_quote(raw),
        ff + "-i " + shell_quote(mov) + " -f rawvideo -pix_fmt " + pix_fmt + " " + shell_quote(ref),
    };
    for (const auto& cmd : steps) {
        const auto r = run(cmd + " 2>&1", 300);
        if (r.status != 0) {
            error = "failed: " + cmd + "\n" + r.out;
            return false;
        }
    }
    const auto probe = run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                               shell_quote(mov),
                           60);
    if (probe.status != 0 || std::sscanf(probe.out.c_str(), "%d,%d", &out.width, &out.height) != 2) {
        error = "ffprobe failed on " + mov;
        return false;
    }
    out.frames = split_frames(testsupport::read_file(raw));
    out.decoded = testsupport::read_file(ref);
    if (static_cast<int>(out.frames.size()) != frames) {
        error = "expected " + std::to_string(frames) + " frames in " + raw;
        return false;
    }
    return true;
}

PlaneStats compare_plane(const uint16_t* ours, int our_pitch_words, const uint16_t* ref, int width, int height,
                         bool ten_bit) {
    PlaneStats s;
    double sum = 0;
    long long near = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int a = ours[static_cast<size_t>(y) * our_pitch_words + x];
            if (ten_bit) {
                a = (a + 2) >> 2;
                a = a < 4 ? 4 : (a > 1019 ? 1019 : a);
            } else {
                a = a < 4 ? 4 : (a > 4091 ? 4091 : a);
            }
            const int d = std::abs(a - ref[static_cast<size_t>(y) * width + x]);
            sum += double(d) * d;
            if (d > s.max_diff) s.max_diff = d;
            if (d <= 1) ++near;
        }
    }
    const double n = double(width) * height;
    const double peak = ten_bit ? 1023.0 : 4095.0;
    s.psnr = sum == 0 ? 200.0 : 10.0 * std::log10(peak * peak / (sum / n));
    s.within_one = near / n;
    return s;
}

}  // namespace prores_test
