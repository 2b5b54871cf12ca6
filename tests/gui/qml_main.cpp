// Qt Quick Test over the real window: the module types and the "ui" object
// as the program publishes them.
#include "pin_drivers.h"
#include "ui/gui_start.h"
#include "ui/ui_manager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QVariantMap>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

// Fresh copies for the File To File page to write into.
QVariantMap f2f_files() {
    const QString dir = QStringLiteral(CLIPMEND_SCRATCH "/qml_f2f");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QVariantMap files;
    for (const char* side : {"source", "target"}) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(side) + QStringLiteral(".mov");
        QFile::copy(QStringLiteral(CLIPMEND_FIXTURES "/prores_std_2pcm_tc.mov"), path);
        files.insert(QLatin1String(side), path);
    }
    return files;
}

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        // As on a machine without a sound device, whatever this one has.
        qputenv("CLIPMEND_AUDIO_SINK", "clock");
        init_ui_resources();
        registerate_objects();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("ui"), new UIManager(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), QStringLiteral(CLIPMEND_FIXTURES));
        engine->rootContext()->setContextProperty(QStringLiteral("f2f_files"), f2f_files());
    }
    void cleanupTestCase() { pin_gl_drivers(); }
};

QUICK_TEST_MAIN_WITH_SETUP(clipmend_qml, Setup)

#include "qml_main.moc"
