// Qt Quick Test over the real window: the module types and the "ui" object
// as the program publishes them.
#include "pin_drivers.h"
#include "ui/gui_start.h"
#include "ui/ui_manager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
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

// A fresh copy of a fixture for a page that writes it.
QString fresh_copy(const char* fixture, const char* name) {
    const QString dir = QStringLiteral(CLIPMEND_SCRATCH "/qml_copies");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile::remove(path);
    QFile::copy(QStringLiteral(CLIPMEND_FIXTURES "/") + QLatin1String(fixture), path);
    return path;
}

// A clip long enough to be caught playing (250 frames of 64x36 ProRes at
// 25 a second) with two sound tracks, made by ffmpeg; "" when it could not.
QString long_clip() {
    const QString dir = QStringLiteral(CLIPMEND_SCRATCH "/qml_keys");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/long_2pcm.mov");
    if (QFile::exists(path)) return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000",
                  "-map", "0:v", "-map", "1:a", "-map", "2:a", "-frames:v", "250", "-t", "10", "-c:v", "prores_ks",
                  "-profile:v", "2", "-c:a", "pcm_s16le", path + QStringLiteral(".part.mov")});
    if (!ffmpeg.waitForFinished(120000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return QString();
    }
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return QString();
    return QFile::rename(path + QStringLiteral(".part.mov"), path) ? path : QString();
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
        engine->rootContext()->setContextProperty(QStringLiteral("long_clip"), long_clip());
        engine->rootContext()->setContextProperty(QStringLiteral("meta_copy"),
                                                  fresh_copy("prores_proxy_pcm_tc.mov", "meta_copy.mov"));
    }
    void cleanupTestCase() { pin_gl_drivers(); }
};

QUICK_TEST_MAIN_WITH_SETUP(clipmend_qml, Setup)

#include "qml_main.moc"
