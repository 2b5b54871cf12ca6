/*
 * Supports the ProRes decoder tests in three ways: it runs ffmpeg and ffprobe to make a reference
 * clip, its raw stored frames and ffmpeg's own decode of them; it scores one decoded 12-bit plane
 * against such a reference; and it builds synthetic frames byte by byte from slices whose
 * components may come from dc_component. make_reference fills a Reference whose frames feed the
 * decoder and whose decoded planes feed compare_plane. SynthFrame::build needs no tools, and it
 * writes each size field only once the bytes that field counts have been appended.
 */
#include "prores_test_util.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/prores_entropy.h"
#include "support/stored_frames.h"
#include "support/test_support.h"

namespace prores_test {

std::vector<Bytes> split_frames(const Bytes& stream) { return split_stored_frames(stream); }

bool make_reference(const std::string& dir, const std::string& name, const std::string& source,
                    const std::string& encode_options, int frames, const std::string& pix_fmt, Reference& out,
                    std::string& error) {
    using testsupport::run;
    using testsupport::shell_quote;
    const std::string mov = dir + "/" + name + ".mov";
    const std::string raw = dir + "/" + name + ".prores";
    const std::string ref = dir + "/" + name + ".yuv";
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    // The later two commands both read the .mov written by the first, so the loop stops at the
    // first failure.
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
    // With csv=p=0 ffprobe prints "width,height", and both numbers must parse.
    if (probe.status != 0 || std::sscanf(probe.out.c_str(), "%d,%d", &out.width, &out.height) != 2) {
        error = "ffprobe failed on " + mov;
        return false;
    }
    out.frames = split_frames(testsupport::read_file(raw));
    out.decoded = testsupport::read_file(ref);
    // A count different from the requested one means the raw stream did not split into the
    // expected frames.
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
                // Rounds 12-bit to 10-bit: 2050 gives 2052 >> 2 = 513, while 4094 gives 1024 and
                // is then clamped to 1019.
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
    // Identical planes would give log10 of infinity, so a zero error sum reports 200 dB instead.
    s.psnr = sum == 0 ? 200.0 : 10.0 * std::log10(peak * peak / (sum / n));
    s.within_one = near / n;
    return s;
}

std::vector<uint8_t> dc_component(const std::vector<int>& dcs) {
    // 64 bytes plus 8 per DC is the room given to the writer; finish reports the bytes used, and
    // the buffer is cut to that.
    std::vector<uint8_t> out(64 + 8 * dcs.size());
    ProRes::BitWriter w(out.data(), out.size());
    static const uint8_t adapt[4] = {0x04, 0x28, 0x4D, 0x70};
    int prev = 0, prev_diff = 0;
    for (size_t i = 0; i < dcs.size(); ++i) {
        const int v = dcs[i];
        uint32_t code;
        uint8_t codebook;
        if (i == 0) {
            // The first DC is coded alone, its sign folded into the low bit (3 gives 6, -3 gives
            // 5), with the fixed codebook 0xB8.
            code = v >= 0 ? 2u * v : uint32_t(-2 * v - 1);
            codebook = 0xB8;
        } else {
            int d = v - prev;
            if (prev_diff < 0) d = -d;
            code = d >= 0 ? 2u * d : uint32_t(-2 * d - 1);
            // The second DC always uses adapt[3]; later ones use the previous difference's
            // magnitude capped at 3. For DCs {10, 12, 11}: i=1 gives d=2, code 4, index 3; i=2
            // gives d=-1, code 1, index 2.
            const int index = i == 1 ? 3 : std::min(std::abs(prev_diff), 3);
            codebook = adapt[index];
            prev_diff = v - prev;
        }
        const ProRes::Codeword c = ProRes::rice_exp_code(code, codebook);
        w.put(c.bits, c.length);
        prev = v;
    }
    out.resize(w.finish());
    return out;
}

SynthFrame::SynthFrame() {
    for (int i = 0; i < 64; ++i) luma_matrix[i] = chroma_matrix[i] = 4;
}

Bytes SynthFrame::build() const {
    Bytes f(156, 0);
    std::memcpy(&f[4], "icpf", 4);
    f[8] = 0;
    f[9] = 148;
    std::memcpy(&f[12], "test", 4);
    f[16] = uint8_t(width >> 8);
    f[17] = uint8_t(width);
    f[18] = uint8_t(height >> 8);
    f[19] = uint8_t(height);
    // Byte 20 combines the chroma flag in the top bits with interlace shifted left by 2.
    f[20] = uint8_t((is444 ? 0xC0 : 0x80) | (interlace << 2));
    f[22] = f[23] = f[24] = 2;
    f[25] = uint8_t(alpha & 15);
    f[27] = 3;
    std::memcpy(&f[28], luma_matrix, 64);
    std::memcpy(&f[92], chroma_matrix, 64);
    for (const auto& slices : pictures) {
        const size_t start = f.size();
        f.resize(start + 8 + 2 * slices.size());
        f[start] = 0x40;
        f[start + 5] = uint8_t(slices.size() >> 8);
        f[start + 6] = uint8_t(slices.size());
        f[start + 7] = uint8_t(slice_width_log2 << 4);
        for (size_t k = 0; k < slices.size(); ++k) {
            const SynthSlice& s = slices[k];
            // Counts the 6-byte slice header plus all three components; the slice header stores
            // only the luma and cb sizes, so cr is whatever remains.
            const size_t size = 6 + s.luma.size() + s.cb.size() + s.cr.size();
            f[start + 8 + 2 * k] = uint8_t(size >> 8);
            f[start + 9 + 2 * k] = uint8_t(size);
            f.push_back(0x30);
            f.push_back(uint8_t(s.qindex));
            f.push_back(uint8_t(s.luma.size() >> 8));
            f.push_back(uint8_t(s.luma.size()));
            f.push_back(uint8_t(s.cb.size() >> 8));
            f.push_back(uint8_t(s.cb.size()));
            f.insert(f.end(), s.luma.begin(), s.luma.end());
            f.insert(f.end(), s.cb.begin(), s.cb.end());
            f.insert(f.end(), s.cr.begin(), s.cr.end());
        }
        // A picture's size is known only after its slices are appended, so it is written last into
        // bytes 1 to 4 of its header, big-endian.
        const uint32_t psize = uint32_t(f.size() - start);
        for (int i = 0; i < 4; ++i) f[start + 1 + i] = uint8_t(psize >> (24 - 8 * i));
    }
    // The frame size likewise goes into the first four bytes only after every picture is in place.
    const uint32_t total = uint32_t(f.size());
    for (int i = 0; i < 4; ++i) f[i] = uint8_t(total >> (24 - 8 * i));
    return f;
}

}  // namespace prores_test
