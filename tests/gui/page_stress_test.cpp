#include "gui_support.h"

#include "gui_start.h"
#include "media_info_model.h"
#include "ui_manager.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>

namespace {

// The page holding the video item is replaced while a player made by the
// core plays a fixture into it: its pictures arrive on the core's threads
// while the items they are handed to come and go on the GUI thread.
TEST(PageReplacement, HundredTimesWhileAPlayerPlays) {
    init_ui_resources();
    registerate_objects();
    QQmlApplicationEngine engine;
    auto* ui = new UIManager(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("ui"), ui);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // 300 small frames: playback outlasts the replacements.
    MediaInfoModel* media = ui->media_info();
    PlaybackController* controller = media->controller();
    ASSERT_TRUE(media->open(QString::fromStdString(testsupport::fixture("mxf_prores_long.mxf"))))
        << media->error().toStdString();
    unsigned received = 0;
    QObject::connect(controller, &PlaybackController::received, [&](uint) { ++received; });
    ASSERT_TRUE(controller->pause());
    ASSERT_TRUE(controller->play());

    QObject* root = engine.rootObjects().first();
    QElapsedTimer timer;
    timer.start();
    // On a small machine the pages' own loading can starve playback, so the
    // replacements go on until pictures have arrived too.
    for (int i = 0; (i < 100 || received <= 10) && timer.elapsed() < 120000; ++i) {
        const char* page = (i % 2 == 0) ? "show_meta" : "show_main";
        ASSERT_TRUE(QMetaObject::invokeMethod(root, page));
        QTest::qWait(i % 10 == 0 ? 30 : 5);
        if (i % 25 == 0) (void)window->grabWindow();
        // Played to the end: from the start again.
        if (controller->player_paused() && controller->player_position() + 1 >= controller->player_duration()) {
            controller->seek(0);
            controller->play();
        }
    }
    EXPECT_GT(received, 10u);
    ASSERT_TRUE(controller->pause());
    QCoreApplication::sendPostedEvents();
    // The last page is the Frame Editor: its item shows the pictures.
    QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
}

}  // namespace
