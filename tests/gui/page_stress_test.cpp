#include "gui_support.h"

#include "gui_start.h"
#include "ui_manager.h"

#include <gtest/gtest.h>

#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>

#include <thread>

// Stands in for the media-information model: the window takes its
// controller from ui.media_info.controller.
class StressMedia : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controller CONSTANT)
public:
    explicit StressMedia(PlaybackController* c) : controller_(c) {}
    QObject* controller() const { return controller_; }

private:
    PlaybackController* controller_;
};

class StressUi : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QObject* media_info READ media_info CONSTANT)
public:
    explicit StressUi(QObject* media) : media_(media) {}
    QString title() const { return QStringLiteral("stress"); }
    QObject* media_info() const { return media_; }

private:
    QObject* media_;
};

namespace {

TEST(PageReplacement, HundredTimesWhileAPlayerDeliversPictures) {
    init_ui_resources();
    registerate_objects();
    PlaybackController controller;
    FakePlayer player;
    controller.set_player(&player, 1000, 25, 1, 0, 0);
    StressMedia media(&controller);
    StressUi ui(&media);

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("ui"), &ui);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    std::atomic<bool> stop{false};
    std::atomic<unsigned> delivered{0};
    std::thread core([&] {
        std::vector<std::shared_ptr<orvex_sample>> pictures;
        for (int format : {6, 5}) pictures.push_back(banded_picture(format, 320, 180, {{3000, 2600, 1500}}));
        unsigned frame = 0;
        while (!stop.load()) {
            auto& p = pictures[frame % pictures.size()];
            p->set_frame(frame % 1000);
            controller.process(p);
            orvex_pb_state_value state{int(frame & 1)};
            orvex_property prop{orvex_prop_pb_state, &state};
            controller.set_property(&prop);
            ++frame;
            delivered.store(frame);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    QObject* root = engine.rootObjects().first();
    for (int i = 0; i < 100; ++i) {
        const char* page = (i % 2 == 0) ? "show_meta" : "show_main";
        ASSERT_TRUE(QMetaObject::invokeMethod(root, page));
        QTest::qWait(i % 10 == 0 ? 30 : 2);
        if (i % 25 == 0) (void)window->grabWindow();
    }
    stop.store(true);
    core.join();
    EXPECT_GT(delivered.load(), 10u);
    QCoreApplication::sendPostedEvents();
    // The last page is the Frame Editor: its item shows the pictures.
    QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
}

}  // namespace

#include "page_stress_test.moc"
