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

#include <string>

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

// A file made by ffmpeg from `args` (output last) in the scratch folder;
// "" when it could not be made.
QString ffmpeg_made(const QString& name, QStringList args) {
    const QString dir = QStringLiteral(CLIPMEND_SCRATCH "/qml_made");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    const QString part = dir + QStringLiteral("/part_") + name;
    QFile::remove(path);
    args.prepend(QStringLiteral("-y"));
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-v"));
    args.prepend(QStringLiteral("-nostdin"));
    args << part;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return QString();
    }
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) return QString();
    return QFile::rename(part, path) ? path : QString();
}

// Files on which the frame jobs cannot do what they are asked: a ProRes
// 4444 clip with alpha, a flat grey clip whose slots are too small for
// noise, a noisy clip and a noise image of its size.
QVariantMap refusal_files() {
    auto prores = [](const QString& name, const QString& source, const QString& profile, const QString& format) {
        return ffmpeg_made(name, {"-f", "lavfi", "-i", source, "-frames:v", "2", "-c:v", "prores_ks", "-profile:v",
                                  profile, "-pix_fmt", format});
    };
    QVariantMap files;
    files.insert(QStringLiteral("alpha"),
                 prores(QStringLiteral("alpha.mov"), QStringLiteral("testsrc2=s=64x36:r=25,format=yuva444p10le"),
                        QStringLiteral("4"), QStringLiteral("yuva444p10le")));
    files.insert(QStringLiteral("flat"), prores(QStringLiteral("flat.mov"), QStringLiteral("color=c=gray:s=320x180:r=25"),
                                                QStringLiteral("3"), QStringLiteral("yuv422p10le")));
    files.insert(QStringLiteral("noisy"),
                 prores(QStringLiteral("noisy.mov"), QStringLiteral("testsrc=s=320x180:r=25,noise=alls=80:allf=t"),
                        QStringLiteral("3"), QStringLiteral("yuv422p10le")));
    files.insert(QStringLiteral("noise_png"),
                 ffmpeg_made(QStringLiteral("noise.png"),
                             {"-f", "lavfi", "-i",
                              "nullsrc=s=320x180,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'",
                              "-frames:v", "1", "-pix_fmt", "rgb24"}));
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
        engine->rootContext()->setContextProperty(QStringLiteral("long_clip"), long_clip());
        engine->rootContext()->setContextProperty(QStringLiteral("refusal_files"), refusal_files());
        // One copy per answer to the question about unapplied changes.
        QVariantMap unapplied;
        for (const char* answer : {"apply", "discard", "cancel", "close"})
            unapplied.insert(QLatin1String(answer),
                             fresh_copy("prores_proxy_pcm_tc.mov", (std::string("unapplied_") + answer + ".mov").c_str()));
        engine->rootContext()->setContextProperty(QStringLiteral("unapplied_files"), unapplied);
        // 29.97 frames a second counted drop-frame.
        engine->rootContext()->setContextProperty(
            QStringLiteral("drop_clip"),
            ffmpeg_made(QStringLiteral("ntsc_drop.mov"),
                        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30000/1001", "-frames:v", "4", "-c:v", "prores_ks",
                         "-profile:v", "0", "-timecode", "01:00:00;00"}));
        engine->rootContext()->setContextProperty(QStringLiteral("meta_copy"),
                                                  fresh_copy("prores_proxy_pcm_tc.mov", "meta_copy.mov"));
    }
    void cleanupTestCase() { pin_gl_drivers(); }
};

QUICK_TEST_MAIN_WITH_SETUP(clipmend_qml, Setup)

#include "qml_main.moc"
