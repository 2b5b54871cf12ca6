#include "ui_manager.h"

#include "playback_controller.h"
#include "video_renderer.h"

#include <QtQml/QQmlEngine>

void registerate_objects() {
    const char* uri = "ORVEXClipmend";
    qmlRegisterType<VideoRenderer>(uri, 0, 5, "VideoRenderer");
    qmlRegisterType<PlaybackController>(uri, 0, 5, "PlaybackController");
    qmlRegisterType<CuePoint>(uri, 0, 5, "CuePoint");
}

UIManager::UIManager(QObject* parent) : QObject(parent) {}

QString UIManager::title() const { return QStringLiteral("ORVEX Clipmend v%1.%2.%3").arg(0).arg(6).arg(7); }
