// The ui-shot tool as outside checks run it: under this test's display.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <algorithm>

namespace {

std::string ui_shot(const std::string& args) {
    return testsupport::shell_quote(CLIPMEND_UI_SHOT) + " " + args;
}

TEST(UiShot, GrabsTheFramePageWithTheFrameAndASelection) {
    std::string dir = testsupport::scratch_dir("ui_shot");
    std::string out = dir + "/frame.png";
    auto r = testsupport::run(ui_shot("frame " + testsupport::shell_quote(testsupport::fixture("prores_4444.mov")) +
                                      " " + testsupport::shell_quote(out) + " --frame 2 --rect 80 45 240 135"),
                              120);
    ASSERT_EQ(r.status, 0) << r.out;
    QImage shot(QString::fromStdString(out));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 640);
    // The selection's outline colour appears on the page.
    int outline = 0;
    for (int y = 0; y < shot.height(); y += 1)
        for (int x = 0; x < shot.width(); x += 1) {
            QRgb p = shot.pixel(x, y);
            outline += qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 80;
        }
    EXPECT_GT(outline, 100);
}

// The Metadata Editor over a QuickTime and an MXF file; the grabs stay in
// the build tree for a look.
TEST(UiShot, GrabsTheMetadataEditorPage) {
    std::string dir = testsupport::scratch_dir("ui_shot_meta");
    for (const char* fixture : {"prores_std_free.mov", "mxf_prores_op1a.mxf"}) {
        std::string out = dir + "/" + fixture + ".png";
        auto r = testsupport::run(ui_shot("meta " + testsupport::shell_quote(testsupport::fixture(fixture)) + " " +
                                          testsupport::shell_quote(out)),
                                  120);
        ASSERT_EQ(r.status, 0) << fixture << ": " << r.out;
        QImage shot(QString::fromStdString(out));
        ASSERT_FALSE(shot.isNull()) << out;
        EXPECT_GE(shot.width(), 640);
        // Text is drawn: white pixels on the dark page.
        int white = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                QRgb p = shot.pixel(x, y);
                white += qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
            }
        EXPECT_GT(white, 100) << out;
        std::printf("grab kept: %s\n", out.c_str());
    }
    auto r = testsupport::run(ui_shot("meta /no/such/file.mov " + dir + "/none.png") + " 2>/dev/null", 120);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open /no/such/file.mov\n");
}

TEST(UiShot, RefusesWhatItCannotShow) {
    std::string dir = testsupport::scratch_dir("ui_shot_refusals");
    struct Case {
        std::string args;
        int status;
        const char* first_words;
    };
    for (const Case& c : {Case{"frame /no/such/file.mov " + dir + "/a.png", 1, "Cannot open"},
                          Case{"frame " + testsupport::fixture("prores_4444.mov") + " " + dir + "/b.png --frame 99",
                               1, "Frame 99"},
                          Case{"nosuchpage " + testsupport::fixture("prores_4444.mov") + " " + dir + "/c.png", 2,
                               "Unknown page"},
                          Case{"frame", 2, "usage"}}) {
        auto r = testsupport::run(ui_shot(c.args) + " 2>/dev/null", 120);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.rfind(c.first_words, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

}  // namespace
