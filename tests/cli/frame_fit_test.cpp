// Frame edits on files made by ffmpeg's encoders, through the real jobs
// (probe blur, the "frame" job, "f2f" with rectangles): every frame fits
// its slot, whatever the profile, field order, size, content or place of
// the rectangle. Each edit changes bytes only inside the edited frame's
// slot past its header, ffmpeg decodes the file cleanly, an inserted
// opaque colour comes out flat, and the picture outside the rectangle
// stays close to its stored decode (slices that lent room included).
#include "batch_runner.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testsupport::run;
using testsupport::shell_quote;

struct FitFile {
    const char* name;
    const char* source;   // lavfi source, or empty for a fixture
    const char* options;  // encoder options, or the fixture's name
    int width, height;
    double floor;         // PSNR floor outside the rectangle, dB
    bool many_positions;  // also a 100x60 blur at several places
};

const FitFile kFiles[] = {
    {"proxy_ks_bars_1080", "smptehdbars=s=1920x1080:r=25", "-c:v prores_ks -profile:v 0", 1920, 1080, 40, true},
    {"proxy_aw_grain_720x486", "testsrc2=s=720x486:r=25,noise=alls=12:allf=t", "-c:v prores_aw -profile:v 0", 720, 486,
     40, false},
    {"lt_grain_1998", "testsrc2=s=1998x1080:r=25,noise=alls=12:allf=t", "-c:v prores_ks -profile:v 1", 1998, 1080, 40,
     false},
    {"standard_gradient_720", "nullsrc=s=1280x720:r=25,geq=lum='16+X*219/W':cb='128+Y*40/H':cr='100+X*50/W'",
     "-c:v prores_ks -profile:v 2", 1280, 720, 45, true},
    {"hq_bars_1080", "smptehdbars=s=1920x1080:r=25", "-c:v prores_ks -profile:v 3", 1920, 1080, 45, false},
    {"4444_grain", "testsrc2=s=640x360:r=25,noise=alls=12:allf=t,format=yuv444p10le",
     "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", 640, 360, 45, false},
    {"xq_bars", "smptehdbars=s=1280x720:r=25,format=yuv444p10le", "-c:v prores_ks -profile:v 5 -pix_fmt yuv444p10le",
     1280, 720, 45, false},
    {"std_bff_720x486", "", "prores_std_bff_720x486.mov", 720, 486, 40, false},
    {"hq_tff", "", "prores_hq_tff.mov", 320, 180, 40, false},
};

class FrameFit : public ::testing::TestWithParam<FitFile> {
protected:
    std::string dir, original, png_red, png_alpha;

    void SetUp() override {
        const FitFile& c = GetParam();
        dir = testsupport::scratch_dir(std::string("frame_fit_") + c.name);
        if (*c.source) {
            original = dir + "/original.mov";
            ASSERT_TRUE(media::make_prores(original, c.source, 2, c.options));
        } else {
            original = testsupport::scratch_copy(c.options, dir);
        }
        png_red = dir + "/red.png";
        png_alpha = dir + "/alpha.png";
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=400x200 -frames:v 1 -pix_fmt rgb24 " +
                        shell_quote(png_red))
                        .status == 0);
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i " +
                        shell_quote("color=c=red:s=200x100,format=rgba,geq=r=255:g=0:b=0:a='X*255/W'") +
                        " -frames:v 1 -pix_fmt rgba " + shell_quote(png_alpha))
                        .status == 0);
    }

    // A fresh copy of the file to edit.
    std::string copy(const std::string& name) {
        const std::string path = dir + "/" + name + ".mov";
        EXPECT_EQ(run("cp " + shell_quote(original) + " " + shell_quote(path)).status, 0);
        return path;
    }

    // Only frame 1 changed, past its header; ffmpeg reads every frame; the
    // picture outside (x, y, w, h) stays within the file's floor.
    void check(const std::string& what, const std::string& file, int x, int y, int w, int h) {
        SCOPED_TRACE(what);
        const auto slots = media::video_packets(original);
        ASSERT_EQ(slots.size(), media::video_packets(file).size());
        ASSERT_GE(slots.size(), 2u);
        const auto changed = media::changed_bytes(original, file);
        EXPECT_FALSE(changed.empty());
        for (uint64_t at : changed)
            ASSERT_TRUE(at >= slots[1].pos + 156 && at < slots[1].pos + slots[1].size) << "byte " << at;
        media::expect_clean_decode(file);
        // Two more columns each side: a 4:2:2 rectangle at an odd x takes
        // its chroma from the pair it starts in.
        const std::string mask = media::frames(1, 2, "format=yuv444p10le,drawbox=x=" + std::to_string(x - 2) +
                                                         ":y=" + std::to_string(y) + ":w=" + std::to_string(w + 4) +
                                                         ":h=" + std::to_string(h) + ":color=black:t=fill");
        const media::Psnr around = media::psnr(original, mask, file, mask);
        EXPECT_GE(around.average, GetParam().floor) << "outside the rectangle";
        RecordProperty(what + "_around", std::to_string(around.average));
    }

    // The inner part of an opaque one-colour insertion is flat: PSNR
    // against its own mean.
    void check_flat(const std::string& what, const std::string& file, int x, int y, int w, int h) {
        const int m = 4;
        const std::string crop = "crop=" + std::to_string(w - 2 * m) + ":" + std::to_string(h - 2 * m) + ":" +
                                 std::to_string(x + m) + ":" + std::to_string(y + m);
        const std::string inner = media::frames(1, 2, "format=yuv444p10le," + crop);
        const std::string mean = inner + ",scale=1:1:flags=area,scale=" + std::to_string(w - 2 * m) + ":" +
                                 std::to_string(h - 2 * m) + ":flags=neighbor";
        const media::Psnr flat = media::psnr(file, inner, file, mean);
        EXPECT_GE(flat.average, 40.0) << what << ": the inserted colour is not flat";
        int yuv[3] = {0, 0, 0};
        ASSERT_TRUE(media::ycbcr10(file, 1, x + w / 2, y + h / 2, yuv));
        EXPECT_GT(yuv[2], 800) << what << ": not red";
    }

    void blur(const std::string& name, int x, int y, int w, int h) {
        const std::string file = copy(name);
        auto r = run("cd " + shell_quote(dir) + " && " + testsupport::probe_path() + " blur " + shell_quote(file) +
                         " 1 1 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                         std::to_string(h),
                     300);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, "1\n") << name;
        check(name, file, x, y, w, h);
    }

    void insert(const std::string& name, const std::string& png, int x, int y, int w, int h, bool flat) {
        const std::string file = copy(name);
        const std::string job = R"({"processor": "frame", "params": {"video_file": ")" + file +
                                R"(", "png_path": ")" + png + R"(", "in_point": 1, "duration": 1, "mode": "from_png",)" +
                                R"( "rect": {"x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                                R"(, "width": )" + std::to_string(w) + R"(, "height": )" + std::to_string(h) + "}}}";
        auto r = batch(dir, job);
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        check(name, file, x, y, w, h);
        if (flat) check_flat(name, file, x + (x & 1), y, w - 1, h);
    }
};

TEST_P(FrameFit, EveryEditFitsItsSlot) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("cmp");
    const FitFile& c = GetParam();
    const int W = c.width, H = c.height;
    const int iw = std::min(400, W / 2), ih = std::min(200, H / 2);
    // Opaque red at odd and at slice-aligned places; alpha blended.
    insert("red_odd", png_red, (W / 5) | 1, (H / 4) | 1, iw, ih, true);
    insert("red_aligned", png_red, std::min(384, W / 2 / 128 * 128), 32, iw, ih, true);
    insert("alpha", png_alpha, (W / 3) | 1, (H / 3) | 1, std::min(200, W / 2), std::min(100, H / 2), false);
    // Blurs: odd 64x64, 8x8 in the bottom-right corner, the whole picture.
    blur("blur_64", 17, 33, 64, 64);
    blur("blur_corner", W - 8, H - 8, 8, 8);
    blur("blur_whole", 0, 0, W, H);
    if (c.many_positions)
        for (int i = 0; i < 3; ++i)
            blur("blur_100x60_" + std::to_string(i), (W - 100) * i / 2 + (i & 1), (H - 60) * (2 - i) / 2 + 3, 100, 60);

    // A rectangle of another frame copied in by f2f.
    const std::string target = copy("f2f");
    const int x = (W / 3) | 1, y = (H / 3) | 1, w = std::min(160, W / 3), h = std::min(90, H / 3);
    const std::string job = f2f_job(original, target, 0, 1, 1,
                                    R"(, "src_rect": {"x": 0, "y": 0, "width": )" + std::to_string(w) +
                                        R"(, "height": )" + std::to_string(h) + R"(}, "dst_rect": {"x": )" +
                                        std::to_string(x) + R"(, "y": )" + std::to_string(y) + "}");
    auto r = batch(dir, job);
    EXPECT_EQ(r.status, 0) << r.out;
    check("f2f", target, x, y, w, h);
}

INSTANTIATE_TEST_SUITE_P(Files, FrameFit, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
