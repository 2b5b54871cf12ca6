/*
 * Renders synthetic planar pictures through a VideoWindow and checks the grabbed image against
 * colours worked out by expected_rgb. Pictures arrive through process, either on the item or
 * through a PlaybackController. The result is observed only when grab is called, so each check
 * grabs after the change it tests. Two helpers sample the centres of colour bands and count pixels
 * of the selection outline's colour.
 */
#include "gui_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Eight Yuv triples checked with shift 4; expect_bands takes them to lie across the picture's
// width in equal bands.
const std::vector<Yuv> colour_bands = {
    {2000, 1500, 2600}, {3000, 2600, 1500}, {1000, 2048, 2048}, {3500, 1000, 3000},
    {256, 2048, 2048},  {3760, 2048, 2048}, {1800, 3840, 256},  {2400, 300, 3700},
};

// Centres of the bands, clear of the linear filter's blend at their edges.
void expect_bands(const QImage& shot, unsigned width, unsigned height, int shift, int matrix, const char* what) {
    for (size_t i = 0; i < colour_bands.size(); ++i) {
        // Centre of band i: with width 256 and 8 bands, band 0 is checked at x = 16 and band 7 at
        // x = 240; rows 2, height/2 and height-3 stay clear of the top and bottom edges.
        int x = int((2 * i + 1) * width / (2 * colour_bands.size()));
        for (int y : {2, int(height / 2), int(height) - 3}) {
            QRgb px = shot.pixel(x, y);
            Rgb want = expected_rgb(colour_bands[i], shift, matrix);
            EXPECT_TRUE(near(px, want, 3)) << what << " matrix " << matrix << " band " << i << " at " << x << ","
                                           << y << ": got " << describe(px) << " want " << want.r << ","
                                           << want.g << "," << want.b;
        }
    }
}

TEST(VideoRenderer, TwelveBitPicturesInTheColoursOfEachMatrix) {
    const unsigned w = 256, h = 48;
    VideoWindow view(w, h);
    // As the label below says, format 6 is 4:2:2 and 5 is 4:4:4; both are checked with shift 4.
    for (int format : {6, 5}) {
        for (int matrix : {0, 1, 2, 3}) {
            view.item->set_color_matrix(matrix);
            view.item->process(banded_picture(format, w, h, colour_bands));
            QImage shot = view.grab();
            ASSERT_EQ(shot.width(), int(w));
            expect_bands(shot, w, h, 4, matrix, format == 6 ? "4:2:2" : "4:4:4");
        }
    }
    testsupport::scratch_dir("gui_shots");
    view.grab().save(QString::fromStdString(std::string(CLIPMEND_BINARY_DIR) + "/scratch/gui_shots/bands.png"));
}

TEST(VideoRenderer, ABlankPictureIsBlackWhateverTheMatrix) {
    const unsigned w = 64, h = 32;
    VideoWindow view(w, h);
    PlaybackController controller;
    view.item->set_controller(&controller);
    for (int matrix : {1, 0, 2}) {
        view.item->set_color_matrix(matrix);
        // Pixel (4,16) lies in the first band, so it must not be black before the blank.
        controller.process(banded_picture(6, w, h, colour_bands));
        QImage coloured = view.grab();
        EXPECT_FALSE(near(coloured.pixel(4, 16), {0, 0, 0}, 3));
        controller.show_blank();
        QImage blank = view.grab();
        // Samples every fifth column and every seventh row with zero tolerance, so a blank must be
        // exactly black under every matrix.
        for (int y = 0; y < int(h); y += 7)
            for (int x = 0; x < int(w); x += 5)
                ASSERT_TRUE(near(blank.pixel(x, y), {0, 0, 0}, 0)) << x << "," << y << " " << describe(blank.pixel(x, y));
        // The next ordinary picture uses the stored matrix again.
        controller.process(banded_picture(6, w, h, colour_bands));
        expect_bands(view.grab(), w, h, 4, matrix, "after blank");
    }
    QCoreApplication::sendPostedEvents();
}

TEST(VideoRenderer, WidthRoundsUpTo16AndThePaddingStaysBlack) {
    VideoWindow view(1008, 40);
    // Before any picture arrives, the item reports 1920x1080 whatever the window size.
    EXPECT_EQ(view.item->frame_width(), 1920u);
    EXPECT_EQ(view.item->frame_height(), 1080u);
    view.item->set_color_matrix(1);
    view.item->process(banded_picture(5, 1000, 40, {{3000, 2600, 1500}}));
    // A 1000-wide picture is padded to the next multiple of 16: 1000/16 is 62.5, which rounds up
    // to 63, giving 1008.
    EXPECT_EQ(view.item->frame_width(), 1008u);
    EXPECT_EQ(view.item->frame_height(), 40u);
    QImage shot = view.grab();
    Rgb colour = expected_rgb({3000, 2600, 1500}, 4, 1);
    // x = 990 lies inside the 1000 picture columns, while x = 1005 lies in the padding, which must
    // stay black.
    EXPECT_TRUE(near(shot.pixel(990, 20), colour, 3)) << describe(shot.pixel(990, 20));
    EXPECT_TRUE(near(shot.pixel(1005, 20), {0, 0, 0}, 3)) << describe(shot.pixel(1005, 20));
}

// Outline pixels are recognised by colour alone; the test below first checks that the plain band
// gives no matches.
bool is_outline(QRgb px) { return qRed(px) > 200 && qGreen(px) > 150 && qBlue(px) < 80; }

// Counts matching pixels in an inclusive rectangle clipped to the image, so bounds outside it are
// harmless.
int outline_pixels(const QImage& shot, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, shot.height() - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, shot.width() - 1); ++x)
            n += is_outline(shot.pixel(x, y));
    return n;
}

TEST(VideoRenderer, SelectionOutline) {
    const int w = 320, h = 180;
    VideoWindow view(w, h);
    view.item->set_color_matrix(1);
    view.item->process(banded_picture(6, w, h, {{256, 2048, 2048}}));
    EXPECT_EQ(outline_pixels(view.grab(), 0, 0, w - 1, h - 1), 0);

    // These are fractions of the 320x180 frame: edges at x = 80 and x = 240 and the bottom at y =
    // 90, so each probe window straddles those lines by two pixels.
    view.item->set_rect(0.25f, 0.75f, 0.0f, 0.5f);
    QImage shot = view.grab();
    // Left and right edges of the upper half, a line each.
    EXPECT_GT(outline_pixels(shot, 78, 20, 82, 70), 40);
    EXPECT_GT(outline_pixels(shot, 238, 20, 242, 70), 40);
    // The bottom edge at half height, across the middle half.
    EXPECT_GT(outline_pixels(shot, 100, 88, 220, 92), 100);
    // Nothing in the lower half or outside the middle.
    EXPECT_EQ(outline_pixels(shot, 0, 100, w - 1, h - 1), 0);
    EXPECT_EQ(outline_pixels(shot, 0, 0, 70, h - 1), 0);
    EXPECT_EQ(outline_pixels(shot, 250, 0, w - 1, h - 1), 0);

    // x1 and y1 of 0 are kept but draw nothing.
    view.item->set_rect(0.1f, 0.0f, 0.1f, 0.0f);
    view.item->update();
    EXPECT_EQ(outline_pixels(view.grab(), 0, 0, w - 1, h - 1), 0);
}

TEST(VideoRenderer, ScaleFactorZeroDrawsNothing) {
    VideoWindow view(64, 36);
    view.item->set_color_matrix(1);
    view.item->process(banded_picture(6, 64, 36, {{3000, 2600, 1500}}));
    Rgb colour = expected_rgb({3000, 2600, 1500}, 4, 1);
    EXPECT_TRUE(near(view.grab().pixel(32, 18), colour, 3));
    view.item->set_scale_factor(0);
    // With scale 0 the centre reads exactly 255,0,255 instead of the picture; setting 1 brings the
    // picture back.
    EXPECT_TRUE(near(view.grab().pixel(32, 18), {255, 0, 255}, 0)) << describe(view.grab().pixel(32, 18));
    view.item->set_scale_factor(1);
    EXPECT_TRUE(near(view.grab().pixel(32, 18), colour, 3));
}

TEST(VideoRenderer, PicturesItCannotShowAreIgnored) {
    VideoWindow view(64, 36);
    view.item->set_color_matrix(1);
    view.item->process(banded_picture(6, 64, 36, {{3000, 2600, 1500}}));
    Rgb colour = expected_rgb({3000, 2600, 1500}, 4, 1);
    ASSERT_TRUE(near(view.grab().pixel(32, 18), colour, 3));
    // Classification gives can_show false for these formats; frame_width staying 64 and the
    // unchanged colour show each picture was dropped.
    for (int format : {11, 12, 13}) {
        view.item->process(create_planar_sample(format, 32, 16, 0, 0, 1));
        EXPECT_EQ(view.item->frame_width(), 64u) << format;
        EXPECT_TRUE(near(view.grab().pixel(32, 18), colour, 3)) << format;
    }
    // A coded frame (one plane) arriving by mistake draws nothing new and
    // reads nothing it does not hold.
    unsigned char bytes[64] = {};
    auto coded = create_basic_sample(bytes, sizeof bytes, 128, 0);
    // The grab that follows forces a draw, so any read from this one-plane sample happens inside
    // the test.
    view.item->process(coded);
    (void)view.grab();
}

TEST(VideoRenderer, MatrixChangeKeepsTheNodeAndRedraws) {
    VideoWindow view(64, 36);
    view.item->set_color_matrix(1);
    view.item->process(banded_picture(5, 64, 36, {{3000, 2600, 1500}}));
    ASSERT_TRUE(near(view.grab().pixel(32, 18), expected_rgb({3000, 2600, 1500}, 4, 1), 3));
    // Only the matrix changes and no new picture is sent, so the next grab must show the stored
    // picture in the new matrix's colours.
    view.item->set_color_matrix(0);
    EXPECT_TRUE(near(view.grab().pixel(32, 18), expected_rgb({3000, 2600, 1500}, 4, 0), 3));
}

}  // namespace
