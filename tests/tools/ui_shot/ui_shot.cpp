// ui-shot PAGE FILE OUT.png [--frame N] [--rect X0 Y0 X1 Y1] [--print-video-rect] [--size W H]
// ui-shot f2f FILE [TARGET] OUT.png [--size W H]
//
// Starts the interface under the current display with FILE opened on PAGE,
// waits until the picture is drawn, grabs the window into OUT.png and exits
// 0. A file that cannot be opened prints one line and exits 1; bad
// arguments exit 2. Pages: frame, meta (the Metadata Editor) and f2f (the
// File To File page with FILE as its source and TARGET, or FILE again, as
// its target). --print-video-rect prints where the Frame Editor's video
// item lies in the grab: "video X Y WIDTH HEIGHT", then where the picture
// lies inside it, between its bars: "picture X Y WIDTH HEIGHT". --size
// shows the window at W x H rather than maximised, on every page.
#include "../../gui/pin_drivers.h"
#include "blur_model.h"
#include "file_to_file_model.h"
#include "gui_start.h"
#include "media_info_model.h"
#include "meta_model.h"
#include "playback_controller.h"
#include "ui_manager.h"
#include "video_renderer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string page, file, target, out;
    unsigned frame = 0;
    bool rect = false;
    bool print_rect = false;
    int width = 0, height = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool parse_number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

bool parse(int argc, char** argv, Options& o) {
    int positional = 1;
    while (positional < argc && std::strncmp(argv[positional], "--", 2) != 0) ++positional;
    if (positional < 4) return false;
    o.page = argv[1];
    o.file = argv[2];
    o.out = argv[3];
    const bool f2f = o.page == "f2f";
    if (f2f) {
        if (positional > 5) return false;
        o.target = o.file;
        if (positional == 5) {
            o.target = argv[3];
            o.out = argv[4];
        }
    } else if (positional > 4) {
        return false;
    }
    for (int i = positional; i < argc; ++i) {
        double v;
        // Every page takes --size; the rest are the Frame Editor's.
        if (f2f && std::strcmp(argv[i], "--size") != 0) return false;
        if (!std::strcmp(argv[i], "--frame") && i + 1 < argc && parse_number(argv[i + 1], v) && v >= 0) {
            o.frame = unsigned(v);
            i += 1;
        } else if (!std::strcmp(argv[i], "--rect") && i + 4 < argc && parse_number(argv[i + 1], o.x0) &&
                   parse_number(argv[i + 2], o.y0) && parse_number(argv[i + 3], o.x1) &&
                   parse_number(argv[i + 4], o.y1)) {
            o.rect = true;
            i += 4;
        } else if (double w; !std::strcmp(argv[i], "--size") && i + 2 < argc && parse_number(argv[i + 1], w) &&
                             parse_number(argv[i + 2], v) && w >= 200 && v >= 200) {
            o.width = int(w);
            o.height = int(v);
            i += 2;
        } else if (!std::strcmp(argv[i], "--print-video-rect")) {
            o.print_rect = true;
        } else {
            return false;
        }
    }
    return true;
}

// The window at the asked size rather than maximised.
void apply_size(QQuickWindow* window, const Options& o) {
    if (o.width <= 0) return;
    window->setVisibility(QWindow::Windowed);
    window->resize(o.width, o.height);
}

// Items made by loaders and stack views hang off the visual tree, not
// always off the object tree.
template <class T>
T* find_item(QQuickItem* root, const char* name) {
    if (!root) return nullptr;
    if (root->objectName() == QLatin1String(name))
        if (T* found = qobject_cast<T*>(root)) return found;
    for (QQuickItem* child : root->childItems())
        if (T* found = find_item<T>(child, name)) return found;
    return nullptr;
}

// The program's window over a fresh "ui", loaded as the program loads it;
// null (with the line said) when it does not load.
QQuickWindow* load_interface(QQmlApplicationEngine& engine, UIManager** ui) {
    init_ui_resources();
    registerate_objects();
    *ui = new UIManager(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("ui"), *ui);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) std::printf("The interface did not load\n");
    return window;
}

// Grabs the window into `out`: 0, or 1 after saying why not.
int save_grab(QQuickWindow* window, const std::string& out) {
    QImage shot = window->grabWindow();
    pin_gl_drivers();
    if (shot.isNull() || !shot.save(QString::fromStdString(out), "PNG")) {
        std::printf("Cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

template <class T>
void find_items(QQuickItem* root, const char* name, std::vector<T*>& found) {
    if (!root) return;
    if (root->objectName() == QLatin1String(name))
        if (T* item = qobject_cast<T*>(root)) found.push_back(item);
    for (QQuickItem* child : root->childItems()) find_items<T>(child, name, found);
}

// The File To File page with both files opened through its model, as a
// user would open them.
int shoot_f2f(int argc, char** argv, const Options& o) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    UIManager* ui = nullptr;
    QQuickWindow* window = load_interface(engine, &ui);
    if (!window) return 1;
    apply_size(window, o);
    // As the page bar's button would: the button shows as active.
    if (QObject* bar = window->findChild<QObject*>(QStringLiteral("page_bar")))
        QMetaObject::invokeMethod(bar, "activate", Q_ARG(QVariant, 2));
    if (!QMetaObject::invokeMethod(window, "show_f2f")) {
        std::printf("The interface has no File To File page\n");
        return 1;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QQuickItem* page = find_item<QQuickItem>(window->contentItem(), "file_to_file_page");
    std::vector<VideoRenderer*> renderers;
    find_items(page, "video_renderer", renderers);
    if (renderers.size() != 2) {
        std::printf("The page has no video items\n");
        return 1;
    }
    FileToFileModel* model = ui->f2f();
    bool received[2] = {false, false};
    PlaybackController* controllers[2] = {model->src_controller(), model->dst_controller()};
    for (int side = 0; side < 2; ++side)
        QObject::connect(controllers[side], &PlaybackController::received, [&received, side](uint frame) {
            if (frame == 0) received[side] = true;
        });
    for (int side = 0; side < 2; ++side) {
        const std::string& path = side ? o.target : o.file;
        const QString file = QString::fromStdString(path);
        if (side ? model->open_dst(file) : model->open_src(file)) continue;
        const QStringList lines = (side ? model->dst_error() : model->src_error()).split(QLatin1Char('\n'));
        std::printf("Cannot open %s%s\n", path.c_str(),
                    lines.size() > 1 ? (": " + lines.last().toStdString()).c_str() : "");
        // The source may have drawn already: keep the GL drivers loaded
        // for the leak check at exit, as after a grab.
        pin_gl_drivers();
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    auto drawn = [&] {
        return received[0] && received[1] && window->isExposed() && renderers[0]->frames_drawn() > 0 &&
               renderers[1]->frames_drawn() > 0;
    };
    while (!drawn() && timer.elapsed() < 30000) app.processEvents(QEventLoop::AllEvents, 20);
    if (!drawn()) {
        std::printf("Frame 0 was not shown on both sides\n");
        return 1;
    }
    for (int i = 0; i < 5; ++i) app.processEvents(QEventLoop::AllEvents, 10);
    return save_grab(window, o.out);
}

// The Metadata Editor with FILE opened in its model.
int shoot_meta(int argc, char** argv, const Options& o) {
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ORVEX"));
    app.setOrganizationDomain(QStringLiteral("orvex.local"));
    QQmlApplicationEngine engine;
    UIManager* ui = nullptr;
    QQuickWindow* window = load_interface(engine, &ui);
    if (!window) return 1;
    apply_size(window, o);
    if (!ui->meta_editor()->open(QString::fromStdString(o.file))) {
        std::printf("Cannot open %s\n", o.file.c_str());
        return 1;
    }
    // Through the page bar, as a click would.
    if (auto* tab = find_item<QQuickItem>(window->contentItem(), "page_metadata_editor"))
        QMetaObject::invokeMethod(tab, "clicked");
    else
        QMetaObject::invokeMethod(window, "show_meta");
    QElapsedTimer timer;
    timer.start();
    QQuickItem* page = nullptr;
    while (!(page && window->isExposed()) && timer.elapsed() < 30000) {
        app.processEvents(QEventLoop::AllEvents, 20);
        page = find_item<QQuickItem>(window->contentItem(), "metadata_editor_page");
    }
    if (!page) {
        std::printf("The Metadata Editor page did not show\n");
        return 1;
    }
    // A few frames for the page's bindings to settle.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) app.processEvents(QEventLoop::AllEvents, 20);
    return save_grab(window, o.out);
}

}  // namespace

int main(int argc, char** argv) {
    // The one line reaches a pipe even when the process ends abruptly
    // after it (a sanitizer's exit at a leak report).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (!parse(argc, argv, o)) {
        std::printf(
            "usage: ui-shot PAGE FILE OUT.png [--frame N] [--rect X0 Y0 X1 Y1] [--print-video-rect] [--size W H]\n");
        return 2;
    }
    if (o.page == "meta") return shoot_meta(argc, argv, o);
    if (o.page == "f2f") return shoot_f2f(argc, argv, o);
    if (o.page != "frame") {
        std::printf("Unknown page: %s\n", o.page.c_str());
        return 2;
    }

    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    UIManager* ui = nullptr;
    QQuickWindow* window = load_interface(engine, &ui);
    if (!window) return 1;
    apply_size(window, o);
    auto* renderer = find_item<VideoRenderer>(window->contentItem(), "video_renderer");
    if (!renderer) {
        std::printf("The page has no video item\n");
        return 1;
    }

    // The file goes through the page's own model, as the Open button does.
    MediaInfoModel* media = ui->media_info();
    PlaybackController* controller = media->controller();
    bool received = false;
    QObject::connect(controller, &PlaybackController::received, [&](uint f) {
        if (f == o.frame) received = true;
    });
    if (!media->open(QString::fromStdString(o.file))) {
        const QStringList lines = media->error().split(QLatin1Char('\n'));
        std::printf("Cannot open %s%s\n", o.file.c_str(),
                    lines.size() > 1 ? (": " + lines.last().toStdString()).c_str() : "");
        return 1;
    }
    if (o.frame >= media->length()) {
        std::printf("Frame %u is past the last frame (%u)\n", o.frame, media->length() - 1);
        return 1;
    }
    // The player takes a frame to show only once the first is shown.
    if (o.frame != 0 && !(controller->pause() && controller->show_frame(o.frame))) {
        std::printf("Frame %u was not shown\n", o.frame);
        return 1;
    }
    if (o.rect) {
        BlurModel* blur = ui->blur();
        blur->set_x0(unsigned(o.x0));
        blur->set_x1(unsigned(o.x1));
        blur->set_y0(unsigned(o.y0));
        blur->set_y1(unsigned(o.y1));
    }

    // Frame N is the item's latest picture once it was received; the grab
    // draws it.
    QElapsedTimer timer;
    timer.start();
    auto shown = [&] { return received && renderer->frames_drawn() > 0 && window->isExposed(); };
    while (!shown() && timer.elapsed() < 30000) app.processEvents(QEventLoop::AllEvents, 20);
    if (!shown()) {
        std::printf("Frame %u was not shown\n", o.frame);
        return 1;
    }
    // Let the track list settle into its layout.
    for (int i = 0; i < 5; ++i) app.processEvents(QEventLoop::AllEvents, 10);
    QImage shot = window->grabWindow();
    pin_gl_drivers();
    controller->pause();
    if (shot.isNull() || !shot.save(QString::fromStdString(o.out), "PNG")) {
        std::printf("Cannot write %s\n", o.out.c_str());
        return 1;
    }
    if (o.print_rect) {
        const QRectF r = renderer->mapRectToScene(QRectF(0, 0, renderer->width(), renderer->height()));
        const qreal ratio = shot.devicePixelRatio();
        std::printf("video %d %d %d %d\n", int(r.x() * ratio + 0.5), int(r.y() * ratio + 0.5),
                    int(r.width() * ratio + 0.5), int(r.height() * ratio + 0.5));
        const QRectF p = renderer->mapRectToScene(QRectF(renderer->shown_picture_rect()));
        std::printf("picture %d %d %d %d\n", int(p.x() * ratio + 0.5), int(p.y() * ratio + 0.5),
                    int(p.width() * ratio + 0.5), int(p.height() * ratio + 0.5));
    }
    return 0;
}
