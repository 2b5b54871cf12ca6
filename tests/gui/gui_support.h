// Shared pieces of the interface tests: a player that records what it is
// asked, synthetic pictures and a window around one video item.
#pragma once

#include "playback_controller.h"
#include "runtime/sample.h"
#include "video_renderer.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class FakePlayer : public orvex_player {
public:
    const char* name() override { return "fake player"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int f) override { return record("seek", f); }
    int play() override { return record("play", 0); }
    int pause() override { return record("pause", 0); }
    int pause_async() override {
        ++pause_async_calls;
        return 0;
    }
    int set_in_point(unsigned int f) override { return record("in", f); }
    int set_out_point(unsigned int f) override { return record("out", f); }
    int show_frame(unsigned int f) override { return record("show", f); }
    int set_audio_track(unsigned int t) override { return record("audio", t); }

    std::vector<std::string> calls;
    std::atomic<int> pause_async_calls{0};
    int result = 0;

private:
    int record(const char* what, unsigned v) {
        calls.push_back(std::string(what) + " " + std::to_string(v));
        return result;
    }
};

// A planar Y'CbCr picture of vertical bands, one (Y, Cb, Cr) per band.
struct Yuv {
    unsigned y, cb, cr;
};
inline std::shared_ptr<orvex_sample> banded_picture(int format, unsigned width, unsigned height,
                                                    const std::vector<Yuv>& bands, unsigned frame = 0) {
    std::shared_ptr<orvex_sample> s = create_planar_sample(format, width, height, frame, 0, 1);
    const unsigned h_div = format == 6 ? 2 : 1;
    for (unsigned p = 0; p < 3; ++p) {
        unsigned cols = p == 0 ? width : width / h_div;
        for (unsigned r = 0; r < height; ++r) {
            auto* row = reinterpret_cast<uint16_t*>(s->data(p) + size_t(r) * s->pitch(p));
            for (unsigned x = 0; x < cols; ++x) {
                const Yuv& b = bands[(x * (p == 0 ? 1 : h_div)) * bands.size() / width];
                row[x] = uint16_t(p == 0 ? b.y : p == 1 ? b.cb : b.cr);
            }
        }
    }
    return s;
}

struct Rgb {
    int r, g, b;
};
// The shader's formula in double precision over texture values 0..255:
// video range to full range, then the matrix's coefficients.
inline Rgb expected_rgb8(double y8, double u8, double v8, int matrix) {
    double y = y8 / 255.0, u = u8 / 255.0, v = v8 / 255.0;
    double r, g, b;
    if (matrix <= 2) {  // video range stretched to full range
        y = (y - 16.0 / 255.0) * 255.0 / 219.0;
        u = (u - 128.0 / 255.0) * 255.0 / 224.0;
        v = (v - 128.0 / 255.0) * 255.0 / 224.0;
    }
    switch (matrix) {
    case 0: r = y + 1.402 * v; g = y - 0.3441 * u - 0.7141 * v; b = y + 1.772 * u; break;
    case 1: r = y + 1.5748 * v; g = y - 0.1873 * u - 0.4681 * v; b = y + 1.8556 * u; break;
    case 2: r = y + 1.4746 * v; g = y - 0.16455 * u - 0.57135 * v; b = y + 1.8814 * u; break;
    default: r = y; g = u; b = v; break;
    }
    auto q = [](double x) { return int(std::lround(std::min(std::max(x, 0.0), 1.0) * 255.0)); };
    return {q(r), q(g), q(b)};
}

// The same over samples narrowed to 8 bits the way the item narrows them.
inline Rgb expected_rgb(const Yuv& c, int shift, int matrix) {
    auto n = [shift](unsigned v) { return double(std::min(v >> shift, 255u)); };
    return expected_rgb8(n(c.y), n(c.cb), n(c.cr), matrix);
}

inline bool near(QRgb px, const Rgb& want, int tolerance) {
    return std::abs(qRed(px) - want.r) <= tolerance && std::abs(qGreen(px) - want.g) <= tolerance &&
           std::abs(qBlue(px) - want.b) <= tolerance;
}

inline std::string describe(QRgb px) {
    return std::to_string(qRed(px)) + "," + std::to_string(qGreen(px)) + "," + std::to_string(qBlue(px));
}

// A window holding one video item of the given size at its origin; the
// window's own colour is magenta, so "nothing drawn" is visible.
class VideoWindow {
public:
    VideoWindow(int width, int height) {
        window.setColor(QColor(255, 0, 255));
        window.resize(width, height);
        item = new VideoRenderer(window.contentItem());
        item->setSize(QSizeF(width, height));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QImage grab() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return window.grabWindow();
    }

    QQuickWindow window;
    VideoRenderer* item;
};
