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

#include "image/image_factories.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using testsupport::run;
using testsupport::shell_quote;

struct FitFile {
    const char* name;
    const char* source;   // lavfi source, or empty for a fixture
    const char* options;  // encoder options, or the fixture's name
    int width, height;
    double floor;         // PSNR floor outside the rectangle and of a blurred one, dB
    bool many_positions;  // also a 100x60 blur at several places
    // PSNR floor of a rectangle copied in by f2f against its source, dB:
    // grain moved off its block grid is coded afresh, at the profile's rate.
    double copy_floor;
};

const FitFile kFiles[] = {
    {"proxy_ks_bars_1080", "smptehdbars=s=1920x1080:r=25", "-c:v prores_ks -profile:v 0", 1920, 1080, 40, true, 42},
    {"proxy_aw_grain_720x486", "testsrc2=s=720x486:r=25,noise=alls=12:allf=t", "-c:v prores_aw -profile:v 0", 720, 486,
     40, false, 28},
    {"lt_grain_1998", "testsrc2=s=1998x1080:r=25,noise=alls=12:allf=t", "-c:v prores_ks -profile:v 1", 1998, 1080, 40,
     false, 33},
    {"standard_gradient_720", "nullsrc=s=1280x720:r=25,geq=lum='16+X*219/W':cb='128+Y*40/H':cr='100+X*50/W'",
     "-c:v prores_ks -profile:v 2", 1280, 720, 45, true, 55},
    {"hq_bars_1080", "smptehdbars=s=1920x1080:r=25", "-c:v prores_ks -profile:v 3", 1920, 1080, 45, false, 60},
    {"4444_grain", "testsrc2=s=640x360:r=25,noise=alls=12:allf=t,format=yuv444p10le",
     "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", 640, 360, 45, false, 45},
    {"xq_bars", "smptehdbars=s=1280x720:r=25,format=yuv444p10le", "-c:v prores_ks -profile:v 5 -pix_fmt yuv444p10le",
     1280, 720, 45, false, 60},
    // Frame headers without matrices: the flat defaults code every slice.
    {"lt_default_matrices_grain", "testsrc2=s=640x360:r=25,noise=alls=12:allf=t",
     "-c:v prores_ks -profile:v 1 -quant_mat default", 640, 360, 40, false, 30},
    {"std_bff_720x486", "", "prores_std_bff_720x486.mov", 720, 486, 40, false, 45},
    {"hq_tff", "", "prores_hq_tff.mov", 320, 180, 40, false, 42},
};

// The frames of a file one at a time as ffmpeg decodes them: 10-bit Y',
// Cb and Cr planes, 4:2:2 (chroma at half the columns) or 4:4:4.
class Decoded {
public:
    Decoded(const std::string& file, int width, int height, bool full_chroma = false)
        : w_(width), h_(height), full_(full_chroma) {
        const std::string command = "timeout 300 ffmpeg -nostdin -v error -i " + shell_quote(file) +
                                    " -f rawvideo -pix_fmt " + (full_ ? "yuv444p10le" : "yuv422p10le") + " -";
        pipe_ = ::popen(command.c_str(), "r");
    }
    ~Decoded() {
        if (pipe_) ::pclose(pipe_);
    }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    bool next() {
        for (int p = 0; p < 3; ++p) {
            plane[p].resize(size_t(width(p)) * size_t(h_));
            if (!pipe_ || std::fread(plane[p].data(), 2, plane[p].size(), pipe_) != plane[p].size()) return false;
        }
        return true;
    }
    int width(int p) const { return p && !full_ ? w_ / 2 : w_; }
    bool full_chroma() const { return full_; }
    uint16_t at(int p, int x, int y) const { return plane[p][size_t(y) * size_t(width(p)) + size_t(x)]; }

    std::vector<uint16_t> plane[3];

private:
    int w_, h_;
    bool full_;
    FILE* pipe_ = nullptr;
};

// Squared differences of two pictures' samples over a region, pooled over
// the three planes (chroma over the columns under the luma ones).
struct Difference {
    double sum = 0;
    size_t samples = 0;
    void add(const Decoded& a, const std::vector<uint16_t>* b, int x0, int y0, int x1, int y1) {
        for (int p = 0; p < 3; ++p) {
            const bool half = p && !a.full_chroma();
            const int c0 = half ? x0 / 2 : x0, c1 = half ? (x1 + 1) / 2 : x1;
            for (int y = y0; y < y1; ++y)
                for (int x = c0; x < c1; ++x) {
                    const double d = double(a.at(p, x, y)) - double(b[p][size_t(y) * size_t(a.width(p)) + size_t(x)]);
                    sum += d * d;
                }
            samples += size_t(c1 - c0) * size_t(y1 - y0);
        }
    }
    double psnr() const {
        if (!samples) return 0;
        return sum == 0 ? 99.0 : 10.0 * std::log10(1023.0 * 1023.0 * double(samples) / sum);
    }
};

// The blur the editor means: our box blur over the rectangle of ffmpeg's
// decode of the stored frame, as 10-bit planes.
void blur_reference(const Decoded& original, int width, int height, int x, int y, int w, int h,
                    std::vector<uint16_t>* out) {
    auto picture = create_planar_sample(original.full_chroma() ? 5 : 6, unsigned(width), unsigned(height), 0, 0, 0);
    ASSERT_TRUE(picture);
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < height; ++r) {
            auto* row = reinterpret_cast<uint16_t*>(picture->data(p) + size_t(r) * size_t(picture->pitch(p)));
            for (int c = 0; c < original.width(p); ++c) row[c] = uint16_t(original.at(p, c, r) << 2);
        }
    auto filter = create_box_blur_filter();
    orvex_area_size_value area{unsigned(width), unsigned(height)};
    orvex_property size{orvex_prop_area_size, &area};
    rect_of_interest region{0, 0, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0};
    orvex_property rect{orvex_prop_region, &region};
    filter->set_property(&size);
    filter->set_property(&rect);
    ASSERT_EQ(filter->process(picture), 0);
    for (int p = 0; p < 3; ++p) {
        out[p].resize(original.plane[p].size());
        for (int r = 0; r < height; ++r) {
            const auto* row = reinterpret_cast<const uint16_t*>(picture->data(p) + size_t(r) * size_t(picture->pitch(p)));
            for (int c = 0; c < original.width(p); ++c)
                out[p][size_t(r) * size_t(original.width(p)) + size_t(c)] = uint16_t((row[c] + 2) >> 2);
        }
    }
}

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
        // The frame header (its size field says how long) stays.
        const auto bytes = testsupport::read_file(original);
        ASSERT_GT(bytes.size(), slots[1].pos + 10);
        const uint64_t header_end = slots[1].pos + 8 + ((uint64_t(bytes[slots[1].pos + 8]) << 8) | bytes[slots[1].pos + 9]);
        for (uint64_t at : changed)
            ASSERT_TRUE(at >= header_end && at < slots[1].pos + slots[1].size) << "byte " << at;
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

    // Frame 1 of the original and of `file` as ffmpeg decodes them.
    bool second_frames(Decoded& before, Decoded& after, std::vector<uint16_t>* first) {
        if (!before.next() || !after.next()) return false;
        if (first)
            for (int p = 0; p < 3; ++p) first[p] = before.plane[p];
        return before.next() && after.next();
    }
    bool full_chroma() const { return std::strstr(GetParam().options, "444") != nullptr; }

    // The rectangle against the blur the editor means, within the file's floor.
    void check_blur(const std::string& what, const std::string& file, int x, int y, int w, int h) {
        const FitFile& c = GetParam();
        // The editor blurs the part inside the picture.
        w = std::min(w, c.width - x);
        h = std::min(h, c.height - y);
        Decoded before(original, c.width, c.height, full_chroma()), after(file, c.width, c.height, full_chroma());
        ASSERT_TRUE(second_frames(before, after, nullptr)) << what;
        std::vector<uint16_t> intended[3];
        blur_reference(before, c.width, c.height, x, y, w, h, intended);
        Difference rect;
        rect.add(after, intended, x, y, x + w, y + h);
        EXPECT_GE(rect.psnr(), c.floor) << what << ": the blurred rectangle";
        RecordProperty(what + "_rect", std::to_string(rect.psnr()));
    }

    // The target rectangle against the source frame's (0, 0, w, h) put there.
    void check_copy(const std::string& file, int x, int y, int w, int h) {
        const FitFile& c = GetParam();
        Decoded before(original, c.width, c.height, full_chroma()), after(file, c.width, c.height, full_chroma());
        std::vector<uint16_t> source[3];
        ASSERT_TRUE(second_frames(before, after, source));
        std::vector<uint16_t> intended[3];
        for (int p = 0; p < 3; ++p) {
            intended[p] = before.plane[p];
            const bool half = p && !full_chroma();
            const int to = half ? x / 2 : x, n = half ? w / 2 : w, stride = before.width(p);
            for (int r = 0; r < h; ++r)
                std::copy_n(source[p].begin() + size_t(r) * size_t(stride), n,
                            intended[p].begin() + size_t(y + r) * size_t(stride) + size_t(to));
        }
        Difference rect;
        rect.add(after, intended, x, y, x + w, y + h);
        EXPECT_GE(rect.psnr(), c.copy_floor) << "the copied rectangle";
        RecordProperty("f2f_rect", std::to_string(rect.psnr()));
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
        check_blur(name, file, x, y, w, h);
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
    check_copy(target, x, y, w, h);
}

INSTANTIATE_TEST_SUITE_P(Files, FrameFit, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The slices that do not meet the rectangle (x, y, w, h) and decode
// otherwise than stored, re-encoded for room: how many, and their
// difference from the stored decode. prores_ks codes 1080p progressive in
// slices of 8 macroblocks.
Difference lent_slices(const Decoded& before, const Decoded& after, int W, int H, int x, int y, int w, int h,
                       int* count) {
    const int sw = 128, sh = 16;
    Difference room;
    *count = 0;
    for (int sy = 0; sy < H; sy += sh)
        for (int sx = 0; sx < W; sx += sw) {
            if (sx < x + w && x < sx + sw && sy < y + h && y < sy + sh) continue;
            Difference slice;
            slice.add(after, before.plane, sx, sy, sx + sw, std::min(H, sy + sh));
            if (slice.sum == 0) continue;
            ++*count;
            room.add(after, before.plane, sx, sy, sx + sw, std::min(H, sy + sh));
        }
    return room;
}

// Grain pasted by f2f into the flat half of a 1080p HQ picture next to its
// grainy half: the flat slices cannot hold it, so slices of the grainy
// half lend room, and they keep within the HQ floor of what they held.
TEST(FrameFitRoom, GrainyNeighboursLendWithoutLosingTheirPicture) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("frame_fit_room");
    const std::string half = dir + "/half.mov", target = dir + "/target.mov", grain = dir + "/grain.mov";
    const std::string hq = "-c:v prores_ks -profile:v 3";
    ASSERT_TRUE(media::make_prores(
        half, "testsrc2=s=1920x1080:r=25,noise=alls=20:allf=t,drawbox=x=0:y=0:w=960:h=1080:color=gray:t=fill", 2, hq));
    ASSERT_TRUE(media::make_prores(grain, "testsrc2=s=1920x1080:r=25,noise=alls=30:allf=t", 1, hq));
    ASSERT_EQ(run("cp " + shell_quote(half) + " " + shell_quote(target)).status, 0);
    const int x = 561, y = 301, w = 400, h = 200;
    auto r = batch(dir, f2f_job(grain, target, 0, 1, 1,
                                R"(, "src_rect": {"x": 0, "y": 0, "width": 400, "height": 200}, "dst_rect": {"x": 561, "y": 301})"));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto slots = media::video_packets(half);
    ASSERT_EQ(slots.size(), 2u);
    for (uint64_t at : media::changed_bytes(half, target))
        ASSERT_TRUE(at >= slots[1].pos + 156 && at < slots[1].pos + slots[1].size) << "byte " << at;
    media::expect_clean_decode(target);

    Decoded source(grain, 1920, 1080), before(half, 1920, 1080), after(target, 1920, 1080);
    ASSERT_TRUE(source.next() && before.next() && after.next() && before.next() && after.next());
    std::vector<uint16_t> intended[3];
    for (int p = 0; p < 3; ++p) {
        intended[p] = before.plane[p];
        const int stride = before.width(p), to = p ? x / 2 : x, n = p ? w / 2 : w;
        for (int row = 0; row < h; ++row)
            std::copy_n(source.plane[p].begin() + size_t(row) * size_t(stride), n,
                        intended[p].begin() + size_t(y + row) * size_t(stride) + size_t(to));
    }
    Difference rect;
    rect.add(after, intended, x, y, x + w, y + h);
    EXPECT_GE(rect.psnr(), 40.0) << "the copied grain";
    int lent = 0;
    const Difference room = lent_slices(before, after, 1920, 1080, x, y, w, h, &lent);
    EXPECT_GT(lent, 0) << "no slice lent room: the case no longer shows it";
    EXPECT_GE(room.psnr(), 45.0) << lent << " slices lent room";
    RecordProperty("rect", std::to_string(rect.psnr()));
    RecordProperty("room", std::to_string(room.psnr()));
    RecordProperty("lent", lent);
}

struct SweepFile {
    const char* name;
    const char* options;
    double rect_floor;  // the blurred rectangle against the intended blur, dB
    double room_floor;  // slices re-encoded only for room against their stored decode, dB
};

const SweepFile kSweep[] = {
    {"proxy", "-c:v prores_ks -profile:v 0", 42, 40},
    {"standard", "-c:v prores_ks -profile:v 2", 50, 45},
    {"hq", "-c:v prores_ks -profile:v 3", 50, 45},
};

class BlurSweep : public ::testing::TestWithParam<SweepFile> {};

// A 100x60 blur at 21 places of 1080p colour bars (7 across, touching the
// left and right edges, at odd and even x; top, middle at an odd row, and
// bottom), each in a frame of its own, in one job. Every frame fits; bytes
// change only inside the edited slots; the rectangle comes out close to
// the intended blur and the slices that lent room close to what they
// held. The sanitizer trees take the four corners and the middle.
TEST_P(BlurSweep, HundredBySixtyAtEveryPlace) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("cmp");
    const SweepFile& c = GetParam();
    const int W = 1920, H = 1080, w = 100, h = 60;
    std::vector<std::pair<int, int>> places;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 7; ++i)
            places.push_back({(W - w) * i / 6 | (i & 1), row == 0 ? 0 : row == 1 ? ((H - h) / 2 | 1) : H - h});
    if (std::getenv("CLIPMEND_SANITIZED")) places = {places[0], places[6], places[10], places[14], places[20]};
    const int frames = int(places.size());

    const std::string dir = testsupport::scratch_dir(std::string("blur_sweep_") + c.name);
    const std::string original = dir + "/original.mov", file = dir + "/edited.mov";
    // One frame more than the edits: the last stays as stored.
    ASSERT_TRUE(media::make_prores(original, "smptehdbars=s=1920x1080:r=25", frames + 1, c.options));
    ASSERT_EQ(run("cp " + shell_quote(original) + " " + shell_quote(file)).status, 0);
    std::string command = testsupport::probe_path() + " blur-each " + shell_quote(file) + " 0 100 60";
    for (const auto& [x, y] : places) command += " " + std::to_string(x) + " " + std::to_string(y);
    auto r = run("cd " + shell_quote(dir) + " && " + command, 300);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::to_string(frames) + "\n");

    const auto slots = media::video_packets(original);
    ASSERT_EQ(slots.size(), size_t(frames + 1));
    for (uint64_t at : media::changed_bytes(original, file)) {
        bool inside = false;
        for (int f = 0; f < frames; ++f) inside |= at >= slots[f].pos + 156 && at < slots[f].pos + slots[f].size;
        ASSERT_TRUE(inside) << "byte " << at;
    }
    media::expect_clean_decode(file);

    Decoded before(original, W, H), after(file, W, H);
    std::vector<uint16_t> intended[3];
    int lent_total = 0;
    for (int f = 0; f < frames; ++f) {
        const auto [x, y] = places[f];
        SCOPED_TRACE("100x60 at " + std::to_string(x) + "," + std::to_string(y));
        ASSERT_TRUE(before.next() && after.next());
        blur_reference(before, W, H, x, y, w, h, intended);
        Difference rect;
        rect.add(after, intended, x, y, x + w, y + h);
        EXPECT_GE(rect.psnr(), c.rect_floor) << "the blurred rectangle";
        int lent = 0;
        const Difference room = lent_slices(before, after, W, H, x, y, w, h, &lent);
        lent_total += lent;
        if (lent) {
            EXPECT_GE(room.psnr(), c.room_floor) << lent << " slices lent room";
            RecordProperty("room_psnr_" + std::to_string(f), std::to_string(room.psnr()));
        }
        RecordProperty("psnr_" + std::to_string(f), std::to_string(rect.psnr()));
    }
    RecordProperty("lent_slices", lent_total);
    ASSERT_TRUE(before.next() && after.next());
    EXPECT_EQ(before.plane[0], after.plane[0]) << "the frame after the edits";
}

INSTANTIATE_TEST_SUITE_P(Profiles, BlurSweep, ::testing::ValuesIn(kSweep),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
