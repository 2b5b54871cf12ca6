// The real window with a BT.709 clip made by ffmpeg open on the Frame
// Editor: the picture it draws against ffmpeg's BT.709 decode before and
// after page switches, and the selection outline as the blur model's
// rectangle changes.
// Before any Qt header: Qt's "slots" keyword would rewrite its loops.
#include "support/media_checks.h"
#include "support/test_support.h"

#include "gui_support.h"

#include "blur_model.h"
#include "file_to_file_model.h"
#include "gui_start.h"
#include "media_info_model.h"
#include "ui_manager.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include <functional>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>

namespace {

using testsupport::shell_quote;

struct Window {
    QQmlApplicationEngine engine;
    UIManager* ui = nullptr;
    QQuickWindow* window = nullptr;

    Window() {
        init_ui_resources();
        registerate_objects();
        ui = new UIManager(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("ui"), ui);
        engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    }

    // The video item of `controller` (the media controller by default) on
    // the page on show, once it has drawn more pictures than `after`.
    VideoRenderer* renderer(unsigned long long after = 0, PlaybackController* controller = nullptr) {
        if (!controller) controller = ui->media_info()->controller();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (VideoRenderer* r = find(window->contentItem(), after, controller)) return r;
            QTest::qWait(20);
        }
        return nullptr;
    }

    // Through the visual tree: the pages' items are not all QObject
    // children of the window's.
    VideoRenderer* find(QQuickItem* item, unsigned long long after, PlaybackController* controller) {
        auto* r = qobject_cast<VideoRenderer*>(item);
        if (r && r->controller() == controller && r->isVisible() && r->frames_drawn() > after) return r;
        for (QQuickItem* child : item->childItems())
            if (VideoRenderer* found = find(child, after, controller)) return found;
        return nullptr;
    }

    void switch_page(const char* function) {
        ASSERT_TRUE(QMetaObject::invokeMethod(engine.rootObjects().first(), function));
    }
};

// The item's picture in a grab of the window, and its place.
struct Shot {
    QImage image;
    QRect video;
};
Shot shoot(Window& w, VideoRenderer* r) {
    Shot s;
    s.image = w.window->grabWindow().convertToFormat(QImage::Format_RGB32);
    s.video = r->mapRectToScene(QRectF(0, 0, r->width(), r->height())).toRect();
    return s;
}

// Mean and worst difference over the inside of the picture from one colour.
struct Error {
    double mean = 1e9;
    int worst = 1 << 30;
};
Error error_from(const Shot& s, const unsigned char* want) {
    Error e{0, 0};
    int n = 0;
    const QRect& v = s.video;
    for (int y = v.y() + v.height() / 10; y < v.y() + v.height() * 9 / 10; y += 3)
        for (int x = v.x() + v.width() / 10; x < v.x() + v.width() * 9 / 10; x += 3) {
            const QRgb px = s.image.pixel(x, y);
            const int d = std::max({std::abs(qRed(px) - want[0]), std::abs(qGreen(px) - want[1]),
                                    std::abs(qBlue(px) - want[2])});
            e.mean += d;
            e.worst = std::max(e.worst, d);
            ++n;
        }
    if (n) e.mean /= n;
    return e;
}

// Pixels along the column at fraction `fx` of the picture, between the
// rows at fractions fy0 and fy1, that differ from the colour by over 60.
int marked(const Shot& s, const unsigned char* want, double fx, double fy0, double fy1) {
    const QRect& v = s.video;
    const int x = v.x() + int(v.width() * fx);
    int hits = 0;
    for (int y = v.y() + int(v.height() * fy0); y < v.y() + int(v.height() * fy1); ++y) {
        bool near_line = false;
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb px = s.image.pixel(x + dx, y);
            near_line = near_line || std::abs(qGreen(px) - want[1]) > 60;
        }
        hits += near_line;
    }
    return hits;
}

// The picture is drawn on the render thread some time after it arrives:
// grabs until one is close to the colour, or the last after 30 seconds.
Error settled_error(Window& w, VideoRenderer* r, const unsigned char* want) {
    QElapsedTimer t;
    t.start();
    Error e;
    do {
        e = error_from(shoot(w, r), want);
        if (e.mean <= 3.0 && e.worst <= 6) break;
        QTest::qWait(20);
    } while (t.elapsed() < 30000);
    return e;
}

class PageSwitchGrab : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("ffmpeg");
        dir = testsupport::scratch_dir("page_switch_grab");
        clip = dir + "/red_bt709.mov";
        // A saturated red: BT.601 and BT.709 draw it far apart.
        ASSERT_TRUE(media::make_prores(clip, "color=c=0xC81E1E:s=320x180:r=25", 3,
                                       "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -colorspace bt709 "
                                       "-color_primaries bt709 -color_trc bt709"));
        auto r = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(clip) +
                                      " -vf scale=in_color_matrix=bt709:in_range=tv,format=rgb24 -frames:v 1 "
                                      "-f rawvideo -",
                                  120);
        ASSERT_EQ(r.out.size(), size_t(320 * 180 * 3));
        const size_t centre = (size_t(90) * 320 + 160) * 3;
        for (int i = 0; i < 3; ++i) want[i] = static_cast<unsigned char>(r.out[centre + size_t(i)]);
        ASSERT_NE(w.window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
        ASSERT_TRUE(w.ui->media_info()->open(QString::fromStdString(clip)))
            << w.ui->media_info()->error().toStdString();
        ASSERT_EQ(w.ui->media_info()->matrix(), 1);
    }
    void TearDown() override {
        if (w.ui) w.ui->media_info()->controller()->pause();
    }

    std::string dir, clip;
    unsigned char want[3] = {0, 0, 0};
    Window w;
};

TEST_F(PageSwitchGrab, TheBt709PictureIsDrawnTheSameAfterEachPageSwitch) {
    VideoRenderer* r = w.renderer();
    ASSERT_NE(r, nullptr);
    const Error before = settled_error(w, r, want);
    EXPECT_LE(before.mean, 3.0) << "before any switch";
    EXPECT_LE(before.worst, 6);
    for (const char* away : {"show_meta", "show_f2f"}) {
        SCOPED_TRACE(away);
        w.switch_page(away);
        w.switch_page("show_main");
        VideoRenderer* again = w.renderer();
        ASSERT_NE(again, nullptr);
        const Error after = settled_error(w, again, want);
        EXPECT_LE(after.mean, 3.0);
        EXPECT_LE(after.worst, 6);
    }
}

TEST_F(PageSwitchGrab, TheOutlineIsTheNextJobsRectangleAndNoneForTheWholePicture) {
    BlurModel* blur = w.ui->blur();
    VideoRenderer* r = w.renderer();
    ASSERT_NE(r, nullptr);
    // Left edge at a quarter of the width, from a quarter to three quarters
    // of the height.
    auto set = [&](uint x0, uint x1, uint y0, uint y1) {
        blur->set_x0(x0);
        blur->set_x1(x1);
        blur->set_y0(y0);
        blur->set_y1(y1);
    };
    auto outlined = [&](VideoRenderer* item) { return marked(shoot(w, item), want, 0.25, 0.3, 0.7); };
    auto settled = [&](VideoRenderer* item, bool line) {
        // Drawn on the render thread: wait for a grab that shows it.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            const int hits = outlined(item);
            if (line ? hits > 20 : hits == 0) return true;
            QTest::qWait(20);
        }
        return false;
    };

    set(80, 240, 45, 135);
    EXPECT_TRUE(settled(r, true)) << "no outline for a rectangle";
    // A page switch keeps the rectangle, so it keeps its outline.
    w.switch_page("show_meta");
    w.switch_page("show_main");
    r = w.renderer();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(settled(r, true)) << "outline lost on a page switch";

    set(0, 320, 0, 180);
    EXPECT_TRUE(settled(r, false)) << "outline left for the whole picture";
    const Error whole = error_from(shoot(w, r), want);
    EXPECT_LE(whole.worst, 6);

    set(80, 240, 45, 135);
    EXPECT_TRUE(settled(r, true));
    // Opening a file starts from the whole picture: no outline.
    ASSERT_TRUE(w.ui->media_info()->open(QString::fromStdString(clip)));
    EXPECT_EQ(blur->x0(), 0u);
    EXPECT_EQ(blur->x1(), 320u);
    EXPECT_EQ(blur->y0(), 0u);
    EXPECT_EQ(blur->y1(), 180u);
    EXPECT_TRUE(settled(r, false)) << "outline left after opening a file";
}

// A VC-3 file on File To File: black where the undecoded samples drew a
// flat dark green, apart from the note in the middle.
TEST_F(PageSwitchGrab, AVc3PictureIsBlank) {
    w.switch_page("show_f2f");
    FileToFileModel* f2f = w.ui->f2f();
    ASSERT_TRUE(f2f->open_src(QString::fromStdString(testsupport::fixture("dnxhr_lb.mov"))))
        << f2f->src_error().toStdString();
    VideoRenderer* r = w.renderer(0, f2f->src_controller());
    ASSERT_NE(r, nullptr);
    const unsigned char black[3] = {0, 0, 0};
    auto corners = [&] {
        const Shot s = shoot(w, r);
        const QRect& v = s.video;
        int worst = 0;
        for (double fy : {0.1, 0.2, 0.8, 0.9})
            for (double fx : {0.1, 0.2, 0.8, 0.9}) {
                const QRgb px = s.image.pixel(v.x() + int(v.width() * fx), v.y() + int(v.height() * fy));
                worst = std::max({worst, std::abs(qRed(px) - black[0]), std::abs(qGreen(px) - black[1]),
                                  std::abs(qBlue(px) - black[2])});
            }
        return worst;
    };
    QElapsedTimer t;
    t.start();
    // Once the first picture has arrived and been drawn: before that the
    // item is black anyway.
    while (!f2f->src_controller()->last_sample() && t.elapsed() < 30000) QTest::qWait(20);
    ASSERT_NE(f2f->src_controller()->last_sample(), nullptr);
    const unsigned long long drawn = r->frames_drawn();
    r->update();
    while (r->frames_drawn() <= drawn && t.elapsed() < 30000) QTest::qWait(20);
    int worst = corners();
    while (worst > 4 && t.elapsed() < 30000) {
        QTest::qWait(20);
        worst = corners();
    }
    EXPECT_LE(worst, 4);
    f2f->eject_src();
}

}  // namespace

namespace {

QQuickItem* find_named(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find_named(child, name)) return found;
    return nullptr;
}

// REC 601 picked by hand, with the mouse and the keys, stays the matrix of
// the open file across page switches: the box and the picture, measured
// against ffmpeg's BT.601 decode of the same frame.
TEST_F(PageSwitchGrab, AMatrixPickedByHandStaysAcrossPageSwitches) {
    auto r601 = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(clip) +
                                     " -vf scale=in_color_matrix=bt601:in_range=tv,format=rgb24 -frames:v 1 -f rawvideo -",
                                 120);
    ASSERT_EQ(r601.out.size(), size_t(320 * 180 * 3));
    unsigned char want601[3];
    const size_t centre = (size_t(90) * 320 + 160) * 3;
    for (int i = 0; i < 3; ++i) want601[i] = static_cast<unsigned char>(r601.out[centre + size_t(i)]);
    ASSERT_GT(std::abs(int(want601[0]) - int(want[0])) + std::abs(int(want601[1]) - int(want[1])), 12)
        << "the two matrices must draw this red apart";

    VideoRenderer* r = w.renderer();
    ASSERT_NE(r, nullptr);
    ASSERT_LE(settled_error(w, r, want).mean, 3.0);
    w.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window));
    QQuickItem* box = find_named(w.window->contentItem(), QStringLiteral("color_matrix_box"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->property("currentIndex").toInt(), 1);
    const QPointF centre_of_box = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
    QTest::mouseClick(w.window, Qt::LeftButton, Qt::NoModifier, centre_of_box.toPoint());
    QElapsedTimer open;
    open.start();
    while (!box->property("popup").value<QObject*>()->property("opened").toBool() && open.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_TRUE(box->property("popup").value<QObject*>()->property("opened").toBool()) << "the list did not open";
    // The list's entry, a button in the window's overlay.
    std::function<QQuickItem*(QQuickItem*)> entry = [&](QQuickItem* item) -> QQuickItem* {
        if (item->isVisible() && item->inherits("QQuickAbstractButton") &&
            item->property("text").toString() == QStringLiteral("REC 601"))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = entry(child)) return found;
        return nullptr;
    };
    QQuickItem* rec601 = nullptr;
    open.restart();
    while (!(rec601 = entry(w.window->contentItem()->parentItem() ? w.window->contentItem()->parentItem()
                                                                  : w.window->contentItem())) &&
           open.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_NE(rec601, nullptr);
    QTest::qWait(300);  // the list's opening transition
    const QPointF at = rec601->mapToScene(QPointF(rec601->width() / 2, rec601->height() / 2));
    QTest::mouseClick(w.window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::qWait(100);
    ASSERT_EQ(box->property("currentIndex").toInt(), 0) << "REC 601 was not picked";
    ASSERT_EQ(w.ui->media_info()->controller()->color_matrix(), 0);
    const Error picked = settled_error(w, r, want601);
    EXPECT_LE(picked.mean, 3.0);

    for (const char* away : {"show_meta", "show_f2f"}) {
        SCOPED_TRACE(away);
        w.switch_page(away);
        w.switch_page("show_main");
        VideoRenderer* again = w.renderer();
        ASSERT_NE(again, nullptr);
        QQuickItem* box_again = find_named(w.window->contentItem(), QStringLiteral("color_matrix_box"));
        ASSERT_NE(box_again, nullptr);
        EXPECT_EQ(box_again->property("currentIndex").toInt(), 0);
        const Error after = settled_error(w, again, want601);
        EXPECT_LE(after.mean, 3.0);
        EXPECT_LE(after.worst, 6);
    }
    // Another file starts from its own matrix.
    ASSERT_TRUE(w.ui->media_info()->open(QString::fromStdString(clip)));
    EXPECT_EQ(w.ui->media_info()->controller()->color_matrix(), 1);
}

}  // namespace
