// ui-shot PAGE FILE OUT.png [--frame N] [--rect X0 Y0 X1 Y1]
//
// Starts the interface under the current display with FILE opened on PAGE,
// waits until the picture is drawn, grabs the window into OUT.png and exits
// 0. A file that cannot be opened prints one line and exits 1; bad
// arguments exit 2. Pages: frame.
#include "../../gui/pin_drivers.h"
#include "playback_controller.h"
#include "gui_start.h"
#include "ui_manager.h"
#include "video_renderer.h"

#include "codecs/decoder_filters.h"
#include "mov/mov_factories.h"
#include "mxf/mxf_parser.h"
#include "pipeline/core_facade.h"
#include "runtime/media_id.h"
#include "runtime/thread_pool.h"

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

namespace {

struct Options {
    std::string page, file, out;
    unsigned frame = 0;
    bool rect = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool parse_number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

bool parse(int argc, char** argv, Options& o) {
    if (argc < 4) return false;
    o.page = argv[1];
    o.file = argv[2];
    o.out = argv[3];
    for (int i = 4; i < argc; ++i) {
        double v;
        if (!std::strcmp(argv[i], "--frame") && i + 1 < argc && parse_number(argv[i + 1], v) && v >= 0) {
            o.frame = unsigned(v);
            i += 1;
        } else if (!std::strcmp(argv[i], "--rect") && i + 4 < argc && parse_number(argv[i + 1], o.x0) &&
                   parse_number(argv[i + 2], o.y0) && parse_number(argv[i + 3], o.x1) &&
                   parse_number(argv[i + 4], o.y1)) {
            o.rect = true;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Keeps the picture a decoder passes on.
class Capture : public orvex_filter {
public:
    const char* name() override { return "ui-shot capture"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int process(std::shared_ptr<orvex_sample> s) override {
        picture = s;
        return 0;
    }
    int flush(int) override { return 0; }
    int set_next_filter(orvex_filter*) override { return 0; }
    int init() override { return 0; }
    std::shared_ptr<orvex_sample> picture;
};

struct Video {
    unsigned track = 0, codec = 0, frames = 0, width = 0, height = 0, fps_num = 0, fps_den = 1, matrix = 1;
};

bool find_video(orvex_media_info* info, Video& v) {
    for (unsigned i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) == 0 && t.kind == orvex_track_video && t.info) {
            auto* vi = static_cast<const orvex_video_info*>(t.info);
            v = Video{t.track, vi->codec, vi->frame_count, vi->width, vi->height, vi->fps_num, vi->fps_den,
                      vi->color_matrix};
            return true;
        }
    }
    return false;
}

// Frame N decoded straight from the file, for builds without a player.
std::shared_ptr<orvex_sample> decode_frame(const std::string& path, orvex_media_info* info, const Video& v,
                                           unsigned frame) {
    if (v.codec != 1 && v.codec != 2) return nullptr;
    std::shared_ptr<orvex_reader> reader;
    const unsigned kind = file_type(path.c_str());
    if (kind == orvex_container_mov)
        reader = create_mov_reader(path.c_str(), info);
    else if (kind == orvex_container_mxf)
        reader = create_mxf_reader(path.c_str(), info);
    if (!reader || reader->seek(frame, 0) != 0) return nullptr;
    auto coded = reader->read(v.track);
    if (!coded) return nullptr;
    static ORVEXThreadPool pool(orvex_hardware_threads());
    auto filter = v.codec == 1 ? create_prores_decoder() : create_vc3_decoder();
    Capture capture;
    set_thread_pool(filter.get(), &pool);
    filter->set_next_filter(&capture);
    filter->process(coded);
    return capture.picture;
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::printf("usage: ui-shot PAGE FILE OUT.png [--frame N] [--rect X0 Y0 X1 Y1]\n");
        return 2;
    }
    if (o.page != "frame") {
        std::printf("Unknown page: %s\n", o.page.c_str());
        return 2;
    }
    std::shared_ptr<orvex_media_info> info = CoreFacade::instance().get_info(o.file.c_str());
    Video video;
    if (!info || !find_video(info.get(), video)) {
        std::printf("Cannot open %s\n", o.file.c_str());
        return 1;
    }
    if (video.frames && o.frame >= video.frames) {
        std::printf("Frame %u is past the last frame (%u)\n", o.frame, video.frames - 1);
        return 1;
    }

    QGuiApplication app(argc, argv);
    init_ui_resources();
    registerate_objects();
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("ui"), new UIManager(&engine));
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty()) {
        std::printf("The interface did not load\n");
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    auto* renderer = window ? find_item<VideoRenderer>(window->contentItem(), "video_renderer") : nullptr;
    if (!renderer) {
        std::printf("The page has no video item\n");
        return 1;
    }

    PlaybackController controller;
    renderer->set_controller(&controller);
    controller.set_color_matrix(video.matrix <= 2 ? int(video.matrix) : 3);
    std::shared_ptr<orvex_player> player = CoreFacade::instance().get_player(o.file.c_str(), info.get(), &controller);
    bool received = false;
    QObject::connect(&controller, &PlaybackController::received, [&](uint f) {
        if (f == o.frame) received = true;
    });
    if (player) {
        controller.set_player(player.get(), int(video.frames), video.fps_num, video.fps_den, 0, 0);
        controller.show_frame(o.frame);
    } else {
        auto picture = decode_frame(o.file, info.get(), video, o.frame);
        if (!picture) {
            std::printf("Frame %u of %s does not decode\n", o.frame, o.file.c_str());
            return 1;
        }
        controller.process(picture);
    }
    if (o.rect && video.width && video.height)
        controller.set_rect(float(o.x0 / video.width), float(o.x1 / video.width), float(o.y0 / video.height),
                            float(o.y1 / video.height));

    QElapsedTimer timer;
    timer.start();
    while (!(received && window->isExposed() && renderer->frames_drawn() > 0) && timer.elapsed() < 30000)
        app.processEvents(QEventLoop::AllEvents, 20);
    if (!received) {
        std::printf("Frame %u was not shown\n", o.frame);
        return 1;
    }
    QImage shot = window->grabWindow();
    pin_gl_drivers();
    controller.reset_renderer();
    if (player) player->pause();
    if (shot.isNull() || !shot.save(QString::fromStdString(o.out), "PNG")) {
        std::printf("Cannot write %s\n", o.out.c_str());
        return 1;
    }
    return 0;
}
