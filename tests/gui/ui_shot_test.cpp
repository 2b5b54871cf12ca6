// The ui-shot tool as outside checks run it: under this test's display.
#include "support/media_checks.h"
#include "gui_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

using testsupport::shell_quote;

std::string ui_shot(const std::string& args) { return shell_quote(CLIPMEND_UI_SHOT) + " " + args; }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Grabs the Frame Editor with `file` open; the video item's place in the
// grab comes back in `video`.
QImage grab(const std::string& file, const std::string& out, const std::string& options, Rect* video) {
    auto r = testsupport::run(
        ui_shot("frame " + shell_quote(file) + " " + shell_quote(out) + " " + options + " --print-video-rect"), 120);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "video %d %d %d %d", &video->x, &video->y, &video->w, &video->h), 4)
        << r.out;
    std::cout << "grab: " << out << std::endl;
    return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
}

// ffmpeg's RGB decode of frame n at the size the item shows it.
std::string ffmpeg_rgb(const std::string& file, int n, int w, int h) {
    auto r = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -vf " +
                                  shell_quote("select=eq(n\\," + std::to_string(n) + "),scale=" + std::to_string(w) +
                                              ":" + std::to_string(h) +
                                              ":flags=bilinear:in_color_matrix=bt709:in_range=tv") +
                                  " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                              120);
    return r.out;
}

TEST(UiShot, TheFramePageShowsTheFrameAsFfmpegDecodesItAndTheTrackList) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("ui_shot");
    const std::string file = testsupport::fixture("prores_std_2pcm_tc.mov");
    for (int frame : {0, 3}) {
        SCOPED_TRACE(frame);
        Rect v;
        QImage shot = grab(file, dir + "/frame" + std::to_string(frame) + ".png",
                           frame ? "--frame " + std::to_string(frame) : "", &v);
        ASSERT_FALSE(shot.isNull());
        ASSERT_GT(v.w, 100);
        ASSERT_LE(v.x + v.w, shot.width());
        ASSERT_LE(v.y + v.h, shot.height());
        const std::string rgb = ffmpeg_rgb(file, frame, v.w, v.h);
        ASSERT_EQ(rgb.size(), size_t(v.w) * v.h * 3);
        // Inside the picture, clear of its edges where the two scalers
        // filter differently.
        double total = 0;
        int count = 0, far = 0;
        for (int y = v.h / 10; y < v.h * 9 / 10; y += 4)
            for (int x = v.w / 10; x < v.w * 9 / 10; x += 4) {
                const QRgb px = shot.pixel(v.x + x, v.y + y);
                const auto* want = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * v.w + x) * 3;
                const int d = std::max({std::abs(qRed(px) - want[0]), std::abs(qGreen(px) - want[1]),
                                        std::abs(qBlue(px) - want[2])});
                total += d;
                far += d > 24;
                ++count;
            }
        EXPECT_LT(total / count, 6.0);
        // Far-off pixels only where the two scalers meet a sharp edge.
        EXPECT_LT(far, count / 10);

        // The track list: light text on the left half beside the video.
        int text = 0;
        for (int y = v.y; y < v.y + v.h; ++y)
            for (int x = 0; x < shot.width() / 2; ++x) text += qGray(shot.pixel(x, y)) > 140;
        EXPECT_GT(text, 2000);
    }
}

TEST(UiShot, TheSelectionIsOutlinedWhereItLies) {
    // A folder of its own, so the frame grabs above stay for a look.
    const std::string dir = testsupport::scratch_dir("ui_shot_selection");
    const std::string file = testsupport::fixture("prores_4444.mov");
    Rect v, w;
    QImage plain = grab(file, dir + "/plain.png", "--frame 2", &v);
    QImage shot = grab(file, dir + "/selection.png", "--frame 2 --rect 80 45 240 135", &w);
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(plain.size(), shot.size());
    ASSERT_EQ(v.x, w.x);
    ASSERT_EQ(v.w, w.w);
    // The outline is all that differs: a column near x = 80 of 320 between
    // y = 45 and 135 of 180, and nothing above the selection.
    auto differs = [&](int x, int y) {
        const QRgb a = plain.pixel(x, y), b = shot.pixel(x, y);
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 40;
    };
    const int x = v.x + v.w * 80 / 320;
    int hits = 0, rows = 0;
    for (int y = v.y + v.h * 50 / 180; y < v.y + v.h * 130 / 180; ++y, ++rows) {
        bool near_line = false;
        for (int dx = -2; dx <= 2; ++dx) near_line = near_line || differs(x + dx, y);
        hits += near_line;
    }
    EXPECT_GT(hits, rows * 9 / 10);
    int elsewhere = 0;
    for (int y = v.y + 2; y < v.y + v.h * 40 / 180; ++y)
        for (int dx = -2; dx <= 2; ++dx) elsewhere += differs(x + dx, y);
    for (int y = v.y + v.h * 60 / 180; y < v.y + v.h * 120 / 180; ++y)
        elsewhere += differs(v.x + v.w / 2, y);  // inside the selection
    EXPECT_EQ(elsewhere, 0);
}

// Every picture keeps its display shape inside the 16:9 video item,
// centred between black bars: the lit part of the grab, measured pixel by
// pixel, has the aspect the file's pixel shape gives (QuickTime pasp, MXF
// display aspect), within 1 %.
TEST(UiShot, ThePictureKeepsItsDisplayShapeBetweenBlackBars) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("ui_shot_aspect");
    struct Case {
        const char* name;
        int width, height;
        const char* sar;  // ffmpeg's sample aspect ratio
        double display;   // width x sar / height
    };
    const Case cases[] = {
        {"square_4x3.mov", 1440, 1080, "1", 4.0 / 3.0},
        {"ntsc_pasp.mov", 720, 486, "10/11", 720.0 * 10 / (486.0 * 11)},
        {"dci_2k.mov", 2048, 1080, "1", 2048.0 / 1080.0},
        {"anamorphic_hd.mxf", 1440, 1080, "4/3", 16.0 / 9.0},
        {"wide_pasp.mov", 640, 480, "2", 8.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name;
        auto made = testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i " +
                                         shell_quote("color=c=0xC0C0C0:s=" + std::to_string(c.width) + "x" +
                                                     std::to_string(c.height) + ":r=25,setsar=" + c.sar) +
                                         " -frames:v 2 -c:v prores -profile:v 2 " + shell_quote(file),
                                     120);
        ASSERT_EQ(made.status, 0) << made.out;
        const std::string out = dir + "/" + c.name + ".png";
        auto r = testsupport::run(ui_shot("frame " + shell_quote(file) + " " + shell_quote(out) +
                                          " --size 1600 900 --print-video-rect"),
                                  120);
        ASSERT_EQ(r.status, 0) << r.out;
        Rect v, p;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "video %d %d %d %d\npicture %d %d %d %d", &v.x, &v.y, &v.w, &v.h, &p.x,
                              &p.y, &p.w, &p.h),
                  8)
            << r.out;
        const QImage shot = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        ASSERT_LE(v.x + v.w, shot.width());
        ASSERT_LE(v.y + v.h, shot.height());
        // The item itself stays 16:9.
        EXPECT_NEAR(double(v.w) / v.h, 16.0 / 9.0, 0.02);

        // The lit part of the item is the picture; the rest is bars.
        int x0 = v.x + v.w, x1 = v.x - 1, y0 = v.y + v.h, y1 = v.y - 1;
        for (int y = v.y; y < v.y + v.h; ++y)
            for (int x = v.x; x < v.x + v.w; ++x)
                if (qGray(shot.pixel(x, y)) > 96) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        ASSERT_GT(x1, x0);
        ASSERT_GT(y1, y0);
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        EXPECT_NEAR(double(w) / h / c.display, 1.0, 0.01) << w << "x" << h;
        // As large as fits: it touches two opposite sides of the item.
        EXPECT_TRUE((w >= v.w - 2) || (h >= v.h - 2)) << w << "x" << h << " in " << v.w << "x" << v.h;
        // Centred, and where the interface says it draws it.
        EXPECT_LE(std::abs((x0 - v.x) - (v.x + v.w - 1 - x1)), 2);
        EXPECT_LE(std::abs((y0 - v.y) - (v.y + v.h - 1 - y1)), 2);
        EXPECT_LE(std::abs(p.x - x0) + std::abs(p.w - w) + std::abs(p.y - y0) + std::abs(p.h - h), 4) << r.out;
        // The bars are black.
        int lit_bars = 0, bar_pixels = 0;
        for (int y = v.y + 1; y < v.y + v.h - 1; ++y)
            for (int x = v.x + 1; x < v.x + v.w - 1; ++x) {
                if (x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1) continue;
                const QRgb px = shot.pixel(x, y);
                ++bar_pixels;
                lit_bars += std::max({qRed(px), qGreen(px), qBlue(px)}) > 8;
            }
        EXPECT_EQ(lit_bars, 0) << "of " << bar_pixels;

        // The selection outline lies in picture pixels: a rectangle from a
        // quarter to three quarters of the picture is drawn there, not at
        // a quarter of the item.
        const std::string outlined = dir + "/" + c.name + ".rect.png";
        r = testsupport::run(ui_shot("frame " + shell_quote(file) + " " + shell_quote(outlined) + " --rect " +
                                     std::to_string(c.width / 4) + " " + std::to_string(c.height / 4) + " " +
                                     std::to_string(c.width * 3 / 4) + " " + std::to_string(c.height * 3 / 4) +
                                     " --size 1600 900 --print-video-rect"),
                             120);
        ASSERT_EQ(r.status, 0) << r.out;
        const QImage with_rect = QImage(QString::fromStdString(outlined)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(with_rect.size(), shot.size());
        const int row = y0 + h / 2, column = x0 + w / 2;
        int left = -1, top = -1;
        for (int x = v.x; x < v.x + v.w && left < 0; ++x)
            if (with_rect.pixel(x, row) != shot.pixel(x, row)) left = x;
        for (int y = v.y; y < v.y + v.h && top < 0; ++y)
            if (with_rect.pixel(column, y) != shot.pixel(column, y)) top = y;
        EXPECT_NEAR(left, x0 + w / 4.0, 3);
        EXPECT_NEAR(top, y0 + h / 4.0, 3);
    }
}

// The Metadata Editor over a QuickTime and an MXF file; the grabs stay in
// the build tree for a look.
TEST(UiShot, GrabsTheMetadataEditorPage) {
    const std::string dir = testsupport::scratch_dir("ui_shot_meta");
    for (const char* fixture : {"prores_std_free.mov", "mxf_prores_op1a.mxf"}) {
        const std::string out = dir + "/" + fixture + ".png";
        auto r = testsupport::run(ui_shot("meta " + shell_quote(testsupport::fixture(fixture)) + " " + shell_quote(out)),
                                  120);
        ASSERT_EQ(r.status, 0) << fixture << ": " << r.out;
        QImage shot(QString::fromStdString(out));
        ASSERT_FALSE(shot.isNull()) << out;
        EXPECT_GE(shot.width(), 640);
        // Text is drawn: white pixels on the dark page.
        int white = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QRgb p = shot.pixel(x, y);
                white += qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
            }
        EXPECT_GT(white, 100) << out;
        std::cout << "grab kept: " << out << std::endl;
    }
    auto r = testsupport::run(ui_shot("meta /no/such/file.mov " + dir + "/none.png") + " 2>/dev/null", 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open /no/such/file.mov\n");
}

// --size holds on every page: the grab is the window at that size.
TEST(UiShot, EveryPageTakesTheSizeAsked) {
    const std::string dir = testsupport::scratch_dir("ui_shot_sizes");
    const std::string clip = shell_quote(testsupport::fixture("prores_std_free.mov"));
    for (const char* page : {"frame", "meta", "f2f"}) {
        const std::string out = dir + "/" + page + ".png";
        auto r = testsupport::run(ui_shot(std::string(page) + " " + clip + " " + shell_quote(out) + " --size 1280 720"),
                                  120);
        ASSERT_EQ(r.status, 0) << page << ": " << r.out;
        QImage shot(QString::fromStdString(out));
        EXPECT_EQ(shot.size(), QSize(1280, 720)) << page;
    }
}

TEST(UiShot, RefusesWhatItCannotShow) {
    std::string dir = testsupport::scratch_dir("ui_shot_refusals");
    struct Case {
        std::string args;
        int status;
        const char* first_words;
    };
    for (const Case& c : {Case{"frame /no/such/file.mov " + dir + "/a.png", 1, "Cannot open"},
                          Case{"frame " + testsupport::fixture("dnxhd_1080.mov") + " " + dir + "/v.png", 1,
                               "Cannot open"},
                          Case{"frame " + testsupport::fixture("prores_4444.mov") + " " + dir + "/b.png --frame 99",
                               1, "Frame 99"},
                          Case{"nosuchpage " + testsupport::fixture("prores_4444.mov") + " " + dir + "/c.png", 2,
                               "Unknown page"},
                          Case{"frame", 2, "usage"},
                          Case{"f2f " + testsupport::fixture("prores_4444.mov") + " " + dir + "/e.png --frame 1", 2,
                               "usage"},
                          Case{"f2f " + testsupport::fixture("prores_4444.mov") + " /no/such/target.mov " + dir +
                                   "/d.png",
                               1, "Cannot open"}}) {
        auto r = testsupport::run(ui_shot(c.args) + " 2>/dev/null", 120);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.rfind(c.first_words, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

// A clip of one flat colour, and how the video item shows it: ffmpeg
// decodes the Y'CbCr of its first frame, the item's BT.709 formula makes
// it RGB.
struct Flat {
    std::string file;
    QRgb rgb = 0;
};
Flat flat_clip(const std::string& dir, const char* name, const char* colour) {
    Flat f{dir + "/" + name + ".mov"};
    const std::string tags = "-colorspace bt709 -color_primaries bt709 -color_trc bt709";
    if (!media::make_prores(f.file, std::string("color=c=") + colour + ":s=320x180:r=25", 2,
                            "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le " + tags))
        return f;
    auto r = testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(f.file) +
                              " -frames:v 1 -vf crop=2:2:160:90,format=yuv444p -f rawvideo - | od -An -tu1 -w12");
    int y = 0, u = 0, v = 0, skip = 0;
    if (std::sscanf(r.out.c_str(), "%d %d %d %d %d %d %d %d %d", &y, &skip, &skip, &skip, &u, &skip, &skip, &skip,
                    &v) == 9) {
        const Rgb c = expected_rgb8(y, u, v, 1);
        f.rgb = qRgb(c.r, c.g, c.b);
    }
    return f;
}

// Pixels of the window's left and right halves near a colour.
std::pair<int, int> count_near(const QImage& shot, QRgb want, int tolerance) {
    std::pair<int, int> n{0, 0};
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(want)) <= tolerance && std::abs(qGreen(p) - qGreen(want)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(want)) <= tolerance)
                (x < shot.width() / 2 ? n.first : n.second) += 1;
        }
    return n;
}

// The File To File page shows the source's first frame on the left and the
// target's on the right, in the colours ffmpeg decodes; with one file both.
TEST(UiShot, GrabsTheFileToFilePageWithBothPictures) {
    if (!testsupport::have_tool("ffmpeg")) {
        if (testsupport::in_ci()) FAIL() << "missing ffmpeg in CI";
        GTEST_SKIP() << "needs ffmpeg";
    }
    const std::string dir = testsupport::scratch_dir("ui_shot_f2f");
    const Flat src = flat_clip(dir, "orange", "0xD06020");
    const Flat dst = flat_clip(dir, "blue", "0x3050C0");
    ASSERT_NE(src.rgb, 0u);
    ASSERT_NE(dst.rgb, 0u);
    const std::string out = dir + "/f2f.png";
    auto r = testsupport::run(ui_shot("f2f " + testsupport::shell_quote(src.file) + " " +
                                      testsupport::shell_quote(dst.file) + " " + testsupport::shell_quote(out)),
                              120);
    ASSERT_EQ(r.status, 0) << r.out;
    QImage shot(QString::fromStdString(out));
    ASSERT_FALSE(shot.isNull());
    std::cout << "File To File grab kept in " << out << std::endl;
    // Each preview is a good part of its half of the window.
    const int enough = shot.width() * shot.height() / 4 / 10;
    const auto orange = count_near(shot, src.rgb, 6), blue = count_near(shot, dst.rgb, 6);
    EXPECT_GT(orange.first, enough);
    EXPECT_EQ(orange.second, 0);
    EXPECT_GT(blue.second, enough);
    EXPECT_EQ(blue.first, 0);

    const std::string same = dir + "/f2f_same.png";
    r = testsupport::run(ui_shot("f2f " + testsupport::shell_quote(src.file) + " " + testsupport::shell_quote(same)),
                         120);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto both = count_near(QImage(QString::fromStdString(same)), src.rgb, 6);
    EXPECT_GT(both.first, enough);
    EXPECT_GT(both.second, enough);

    // Pictures that take longer to decode arrive while the page still
    // settles: each side still shows its own (colour bars, no black).
    const std::string bars = dir + "/f2f_bars.png";
    r = testsupport::run(ui_shot("f2f " + testsupport::shell_quote(testsupport::fixture("prores_4444.mov")) + " " +
                                 testsupport::shell_quote(testsupport::fixture("prores_std_2pcm_tc.mov")) + " " +
                                 testsupport::shell_quote(bars)),
                         120);
    ASSERT_EQ(r.status, 0) << r.out;
    const QImage bars_shot(QString::fromStdString(bars));
    std::pair<int, int> coloured{0, 0};
    for (int y = 0; y < bars_shot.height(); y += 2)
        for (int x = 0; x < bars_shot.width(); x += 2) {
            const QRgb p = bars_shot.pixel(x, y);
            const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            if (spread > 120) (x < bars_shot.width() / 2 ? coloured.first : coloured.second) += 1;
        }
    EXPECT_GT(coloured.first, enough);
    EXPECT_GT(coloured.second, enough);
}

}  // namespace
