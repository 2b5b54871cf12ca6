// A fixture's frame on screen against ffmpeg's decode of the same frame.
#include "gui_support.h"

#include "codecs/decoder_filters.h"
#include "mov/mov_factories.h"
#include "pipeline/core_facade.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

namespace {

// Holds one video track's index, frame count and rate as numerator over denominator. The defaults
// (track 0, 0 frames, rate 0/1) are what video_of returns when no track qualifies.
struct Video {
    unsigned track = 0, frames = 0, num = 0, den = 1;
};

// Walks the tracks in order and returns the first one whose track_info call returns 0, whose kind
// is video and whose info pointer is non-null. That pointer is read as orvex_video_info for the
// frame count and the rate.
Video video_of(orvex_media_info* info) {
    for (unsigned i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) == 0 && t.kind == orvex_track_video && t.info) {
            auto* v = static_cast<const orvex_video_info*>(t.info);
            return {t.track, v->frame_count, v->fps_num, v->fps_den};
        }
    }
    return {};
}

// Shows frame n the way the interface does: through a player when this
// build makes one, else straight through the ProRes decoder filter that
// the player's video chain uses.
bool show_frame(PlaybackController& controller, const std::string& path, unsigned n,
                std::shared_ptr<orvex_player>& player) {
    // A file without media info ends here with false, before any player or reader is made.
    auto info = CoreFacade::instance().get_info(path.c_str());
    if (!info) return false;
    Video v = video_of(info.get());
    // The player is bound to the controller. When this build makes none, player stays null and
    // control falls through to the direct decode below.
    player = CoreFacade::instance().get_player(path.c_str(), info.get(), &controller);
    if (player) {
        bool received = false;
        // The lambda captures the flag by reference. Only a received signal that carries frame n
        // sets it; a signal for any other frame leaves it as it was.
        QObject::connect(&controller, &PlaybackController::received, [&](uint f) { received |= f == n; });
        controller.set_player(player.get(), int(v.frames), v.num, v.den, 0, 0);
        // A refused show_frame fails at once rather than waiting out the 30 seconds below.
        if (!controller.show_frame(n)) return false;
        QElapsedTimer t;
        // The loop below runs the event loop in 20 ms slices for at most 30 s, so the player's
        // delivery can reach the controller. The result is whether frame n arrived within that
        // time.
        t.start();
        while (!received && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return received;
    }
    auto reader = create_mov_reader(path.c_str(), info.get());
    // Without a player, a failed seek to frame n or an empty read of the video track gives false.
    if (!reader || reader->seek(n, 0) != 0) return false;
    auto coded = reader->read(v.track);
    if (!coded) return false;
    ORVEXThreadPool pool(2);
    auto picture = decode_picture(1, pool, coded);
    if (!picture) return false;
    // The picture is stamped with frame n before the controller gets it, so the frame it carries
    // is the one asked for.
    picture->set_frame(n);
    controller.process(picture);
    return true;
}

// Holds three 16-bit planes of one frame, each height rows tall. The luma plane is width samples
// wide and the chroma planes chroma_width wide: 160 for the 320-wide 4:2:2 fixture, 320 for 4:4:4.
struct Planes {
    unsigned width = 0, height = 0, chroma_width = 0;
    std::vector<uint16_t> y, u, v;
};

// ffmpeg's decode of frame n as 16-bit planes in the stream's own depth.
Planes ffmpeg_planes(const std::string& path, unsigned n, const char* pix_fmt, unsigned w, unsigned h, unsigned cw) {
    // The select filter keeps only frame n by index; its comma is escaped so the filtergraph keeps
    // it inside eq. One frame is written to standard output as raw video in the pixel format asked
    // for.
    std::string cmd = "ffmpeg -nostdin -v error -i " + testsupport::shell_quote(path) + " -vf 'select=eq(n\\," +
                      std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt " + pix_fmt + " -";
    auto r = testsupport::run(cmd, 120);
    Planes p{w, h, cw, {}, {}, {}};
    size_t ys = size_t(w) * h, cs = size_t(cw) * h;
    // The output must be exactly two bytes per sample over Y and both chroma planes. For 320x180
    // at 4:2:2 that is 2 × (57600 + 2 × 28800) = 230400 bytes. Any other size, or a nonzero exit,
    // returns empty planes, which the caller catches through y.empty().
    if (r.status != 0 || r.out.size() != 2 * (ys + 2 * cs)) return p;
    // The little-endian formats requested here are read as native 16-bit words, so the planes hold
    // sample values as stored on a little-endian host.
    const auto* words = reinterpret_cast<const uint16_t*>(r.out.data());
    p.y.assign(words, words + ys);
    p.u.assign(words + ys, words + ys + cs);
    p.v.assign(words + ys + cs, words + ys + 2 * cs);
    return p;
}

void compare_with_ffmpeg(const char* fixture, unsigned n, const char* pix_fmt, bool is_444, int bits) {
    REQUIRE_TOOL("ffmpeg");
    const std::string path = testsupport::fixture(fixture);
    // Both fixtures are 320x180. Chroma width is 160 for 4:2:2 and 320 for 4:4:4, the same widths
    // ffmpeg_planes uses to size its output.
    const unsigned w = 320, h = 180, cw = is_444 ? w : w / 2;
    Planes ff = ffmpeg_planes(path, n, pix_fmt, w, h, cw);
    ASSERT_FALSE(ff.y.empty()) << "ffmpeg gave no frame";

    VideoWindow view{int(w), int(h)};
    PlaybackController controller;
    view.item->set_controller(&controller);
    // Matrix 1 is the case that expected_rgb8 is called with below, so the screen and the
    // reference use the same coefficients.
    controller.set_color_matrix(1);
    std::shared_ptr<orvex_player> player;
    ASSERT_TRUE(show_frame(controller, path, n, player));
    QImage shot = view.grab();
    // The grab is kept as a PNG in a scratch folder named after the fixture and frame, for
    // inspection after a failure.
    testsupport::scratch_dir("gui_fixture_grabs");
    shot.save(QString::fromStdString(std::string(CLIPMEND_BINARY_DIR) + "/scratch/gui_fixture_grabs/" + fixture +
                                     "_frame" + std::to_string(n) + ".png"));
    controller.reset_renderer();
    if (player) player->pause();

    // The shader's formula over ffmpeg's samples narrowed to 8 bits, in the
    // middle of the picture (clear of the edges' filtering).
    const int shift = bits - 8;
    double total = 0;
    int worst = 0, count = 0;
    // Every third pixel in a band 20 pixels in from each edge. For 320x180 that is 94 columns (20
    // to 299) by 47 rows (20 to 158), 4418 samples.
    for (unsigned y = 20; y < h - 20; y += 3) {
        for (unsigned x = 20; x < w - 20; x += 3) {
            // Drops the bits above 8 and caps at 255. With 10 bits the shift is 2, so 940 becomes
            // 235; with 12 bits the shift is 4.
            auto n8 = [shift](unsigned v) { return double(std::min(v >> shift, 255u)); };
            double u, v;
            if (is_444) {
                u = n8(ff.u[y * cw + x]);
                v = n8(ff.v[y * cw + x]);
            } else {
                // Half-width chroma textures are filtered linearly between
                // the two nearest samples.
                double pos = (x + 0.5) / 2.0 - 0.5;
                // The chroma position falls between two samples. For x = 21, pos = 21.5 / 2 − 0.5
                // = 10.25, giving c0 = 10, c1 = 11 and f = 0.25. For x = 20, pos = 9.75, giving c0
                // = 9 and f = 0.75. The min keeps c1 inside the row.
                unsigned c0 = unsigned(pos), c1 = std::min(c0 + 1, cw - 1);
                double f = pos - c0;
                u = n8(ff.u[y * cw + c0]) * (1 - f) + n8(ff.u[y * cw + c1]) * f;
                v = n8(ff.v[y * cw + c0]) * (1 - f) + n8(ff.v[y * cw + c1]) * f;
            }
            Rgb want = expected_rgb8(n8(ff.y[y * w + x]), u, v, 1);
            QRgb got = shot.pixel(int(x), int(y));
            // A pixel's error is its largest channel difference, so one bad channel is not
            // averaged away by the other two.
            int d = std::max({std::abs(qRed(got) - want.r), std::abs(qGreen(got) - want.g),
                              std::abs(qBlue(got) - want.b)});
            worst = std::max(worst, d);
            total += d;
            ++count;
        }
    }
    // The decoders' own rounding differs by a unit, and the GPU filters
    // with limited precision.
    EXPECT_LE(total / count, 1.5) << fixture;
    // A single outlier may reach 6 units, while the mean over all 4418 samples must stay at 1.5 or
    // below.
    EXPECT_LE(worst, 6) << fixture;
}

// The first call checks frame 3 of a 4:2:2 10-bit fixture and the second frame 2 of a 4:4:4 12-bit
// one. The pixel format and the bit depth must agree, since the depth sets the shift that narrows
// ffmpeg's samples.
TEST(FixtureGrab, ProResFrameMatchesFfmpegDecode) {
    compare_with_ffmpeg("prores_lt_faststart.mov", 3, "yuv422p10le", false, 10);
    compare_with_ffmpeg("prores_4444.mov", 2, "yuv444p12le", true, 12);
}

}  // namespace
