// A clip whose frame headers carry no quantisation matrices (20 bytes, as
// ffmpeg's prores_ks writes them with its default matrices), met the ways a
// user meets it: played, exported, inserted into, blurred, copied from and
// into with f2f. Each edit keeps the frame header as stored and ffmpeg
// decodes the result.
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::run;
using testsupport::shell_quote;

constexpr int kW = 320, kH = 180;
const char* const kDefault = "-c:v prores_ks -profile:v 3 -quant_mat default";
const char* const kSource = "testsrc2=s=320x180:r=25,noise=alls=8:allf=t";

std::vector<unsigned char> stored_frame(const std::string& file, const media::Packet& p) {
    const auto bytes = testsupport::read_file(file);
    if (p.pos + p.size > bytes.size()) return {};
    return std::vector<unsigned char>(bytes.begin() + long(p.pos), bytes.begin() + long(p.pos + p.size));
}

// Bytes 4 up to the first picture of every stored frame.
std::vector<std::vector<unsigned char>> headers(const std::string& file) {
    std::vector<std::vector<unsigned char>> out;
    for (const auto& p : media::video_packets(file)) {
        const auto f = stored_frame(file, p);
        if (f.size() < 28) return {};
        const size_t end = 8 + ((size_t(f[8]) << 8) | f[9]);
        out.emplace_back(f.begin() + 4, f.begin() + long(std::min(end, f.size())));
    }
    return out;
}

class DefaultMatrices : public ::testing::Test {
protected:
    std::string dir, clip;
    void SetUp() override {
        REQUIRE_TOOL("ffmpeg");
        REQUIRE_TOOL("ffprobe");
        dir = testsupport::scratch_dir(std::string("default_matrices_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        clip = dir + "/clip.mov";
        ASSERT_TRUE(media::make_prores(clip, kSource, 3, kDefault));
        const auto h = headers(clip);
        ASSERT_EQ(h.size(), 3u);
        for (const auto& header : h) ASSERT_EQ(header.size(), 24u) << "ffmpeg wrote matrices after all";
    }
    std::string copy(const std::string& name) {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(run("cp " + shell_quote(clip) + " " + shell_quote(path)).status, 0);
        return path;
    }
    // The edited file: every header as stored, only the edited frames'
    // slots changed, a clean decode by ffmpeg.
    void expect_edited(const std::string& file, const std::vector<int>& edited) {
        EXPECT_EQ(headers(file), headers(clip));
        const auto slots = media::video_packets(clip);
        const auto changed = media::changed_bytes(clip, file);
        EXPECT_FALSE(changed.empty());
        for (uint64_t at : changed) {
            bool ok = false;
            for (int f : edited) ok = ok || (at >= slots[size_t(f)].pos + 28 && at < slots[size_t(f)].pos + slots[size_t(f)].size);
            EXPECT_TRUE(ok) << "byte " << at;
        }
        media::expect_clean_decode(file);
    }
};

// The player releases all three pictures, each as ffmpeg decodes it.
TEST_F(DefaultMatrices, PlaysAsFfmpegDecodes) {
    const std::string ours = dir + "/played.yuv", theirs = dir + "/ffmpeg.yuv";
    const auto played =
        run(testsupport::probe_path() + " play " + shell_quote(clip) + " 0 3 --pictures " + shell_quote(ours), 120);
    ASSERT_EQ(played.status, 0) << played.out;
    ASSERT_EQ(std::count(played.out.begin(), played.out.end(), '\n'), 3) << played.out;
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + shell_quote(clip) + " -f rawvideo -pix_fmt yuv422p10le " +
                  shell_quote(theirs))
                  .status,
              0);
    const auto a = testsupport::read_file(ours), b = testsupport::read_file(theirs);
    const size_t words = size_t(kW) * kH * 2 * 3;  // three 4:2:2 pictures
    ASSERT_EQ(a.size(), 2 * words);
    ASSERT_EQ(b.size(), 2 * words);
    int worst = 0;
    for (size_t i = 0; i < words; ++i) {
        uint16_t v, r;
        std::memcpy(&v, &a[2 * i], 2);
        std::memcpy(&r, &b[2 * i], 2);
        // 12-bit to the reference's 10-bit range, as it rounds.
        const int ten = std::min(std::max((v + 2) >> 2, 4), 1019);
        worst = std::max(worst, std::abs(ten - int(r)));
    }
    EXPECT_LE(worst, 1);
}

// Export, insertion and blur through the real jobs.
TEST_F(DefaultMatrices, ExportsInsertsAndBlurs) {
    const auto exported = batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + clip + R"(", "png_path": ")" +
                                         dir + R"(", "in_point": 0, "duration": 3, "mode": "to_png",)" +
                                         R"( "rect": {"x": 0, "y": 0, "width": 320, "height": 180}}})");
    EXPECT_EQ(exported.status, 0) << exported.out;
    for (int f = 0; f < 3; ++f) {
        const std::string png = dir + "/clip.mov__frame_" + std::to_string(f) + ".png";
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + shell_quote(png)).out,
                  "320,180\n");
        // Our picture against ffmpeg's decode of the frame, both as RGB.
        const auto close = media::psnr(png, "format=rgb48le", clip,
                                       media::frames(f, f + 1, "scale=in_color_matrix=bt709:in_range=tv,format=rgb48le"));
        EXPECT_GE(close.average, 35.0) << "frame " << f;
    }

    const std::string red = dir + "/red.png";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 -pix_fmt rgb24 " +
                  shell_quote(red))
                  .status,
              0);
    const std::string inserted = copy("inserted.mov");
    const auto insertion = batch(dir, R"({"processor": "frame", "params": {"video_file": ")" + inserted +
                                          R"(", "png_path": ")" + red + R"(", "in_point": 0, "duration": 3,)" +
                                          R"( "mode": "from_png", "rect": {"x": 33, "y": 40, "width": 64, "height": 48}}})");
    EXPECT_EQ(insertion.status, 0) << insertion.out;
    expect_edited(inserted, {0, 1, 2});
    int ycc[3];
    ASSERT_TRUE(media::ycbcr10(inserted, 2, 64, 64, ycc));
    EXPECT_NEAR(ycc[0], 250, 5);  // BT.709 video-range red
    EXPECT_NEAR(ycc[1], 409, 5);
    EXPECT_NEAR(ycc[2], 960, 5);

    const std::string blurred = copy("blurred.mov");
    const auto blur = run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " blur " +
                              shell_quote(blurred) + " 0 2 100 50 80 60",
                          120);
    EXPECT_EQ(blur.status, 0) << blur.out;
    EXPECT_EQ(blur.out, "3\n");
    expect_edited(blurred, {0, 1, 2});
    // The rows outside the blurred slices stay as stored.
    const std::string mask = "drawbox=x=0:y=32:w=320:h=96:color=black:t=fill";
    EXPECT_GE(media::psnr(clip, mask, blurred, mask).average, 60.0);
}

// f2f with such a clip as the source and as the target: a rectangle, and a
// whole frame re-encoded for another chroma format (the new frame carries
// the matrices it was coded with, whatever the target's header held).
TEST_F(DefaultMatrices, CopiesFromAndInto) {
    const std::string other = dir + "/other.mov", other_444 = dir + "/other_444.mov";
    ASSERT_TRUE(media::make_prores(other, "testsrc2=s=320x180:r=25", 3, "-c:v prores_ks -profile:v 3"));
    ASSERT_TRUE(media::make_prores(other_444, "smptebars=s=320x180:r=25", 3,
                                   "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le"));
    const std::string rect = R"(, "src_rect": {"x": 16, "y": 16, "width": 96, "height": 64}, "dst_rect": {"x": 48, "y": 32})";

    // Default-matrix source into a target with matrices, and into itself.
    const std::string into_other = dir + "/into_other.mov";
    ASSERT_EQ(run("cp " + shell_quote(other) + " " + shell_quote(into_other)).status, 0);
    auto r = batch(dir, f2f_job(clip, into_other, 0, 1, 2, rect));
    EXPECT_EQ(r.status, 0) << r.out;
    media::expect_clean_decode(into_other);
    const std::string into_itself = copy("into_itself.mov");
    r = batch(dir, f2f_job(clip, into_itself, 0, 1, 2, rect));
    EXPECT_EQ(r.status, 0) << r.out;
    expect_edited(into_itself, {1, 2});
    // The copied rectangle against the source's.
    for (const std::string& target : {into_other, into_itself}) {
        const auto copied = media::psnr(clip, media::frames(0, 2, "crop=96:64:16:16"), target,
                                        media::frames(1, 3, "crop=96:64:48:32"));
        EXPECT_GE(copied.min, 38.0) << target;
    }

    // A 4:4:4 source over a whole default-matrix LT target (whose profile
    // matrices are far from flat): every frame re-encoded as 4:2:2 with the
    // target's colour bytes and the matrices it was coded with.
    const std::string whole = dir + "/whole.mov";
    ASSERT_TRUE(media::make_prores(whole, kSource, 3, "-c:v prores_ks -profile:v 1 -quant_mat default"));
    const auto stored = headers(whole);
    r = batch(dir, f2f_job(other_444, whole, 0, 0, 3));
    EXPECT_EQ(r.status, 0) << r.out;
    media::expect_clean_decode(whole);
    const auto now = headers(whole);
    ASSERT_EQ(now.size(), 3u);
    ASSERT_EQ(stored.size(), 3u);
    for (size_t f = 0; f < now.size(); ++f) {
        ASSERT_GE(now[f].size(), 24u);
        EXPECT_EQ(std::memcmp(&now[f][18], &stored[f][18], 3), 0) << "colour bytes of frame " << f;
    }
    EXPECT_GE(media::psnr(other_444, "format=yuv422p10le", whole, "format=yuv422p10le").y, 55.0);
}

}  // namespace
