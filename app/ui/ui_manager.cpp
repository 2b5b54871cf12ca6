/*
 * Registers the interface's QML types and builds the root object, which creates the four models as
 * its children and hands them to QML as constant properties.
 */
#include "ui_manager.h"

#include "blur_model.h"
#include "file_to_file_model.h"
#include "media_info_model.h"
#include "meta_model.h"
#include "playback_controller.h"
#include "video_renderer.h"

#include <QtQml/QQmlEngine>

void registerate_objects() {
    const char* uri = "ORVEXClipmend";
    // Every type goes under one module URI at version 0.5, so QML imports them together.
    qmlRegisterType<VideoRenderer>(uri, 0, 5, "VideoRenderer");
    qmlRegisterType<PlaybackController>(uri, 0, 5, "PlaybackController");
    qmlRegisterType<MediaInfoModel>(uri, 0, 5, "MediaInfoModel");
    qmlRegisterType<MetaModel>(uri, 0, 5, "MetaModel");
    qmlRegisterType<BlurModel>(uri, 0, 5, "BlurModel");
    qmlRegisterType<CuePoint>(uri, 0, 5, "CuePoint");
    qmlRegisterType<FileToFileModel>(uri, 0, 5, "FileToFileModel");
}

UIManager::UIManager(QObject* parent)
    : QObject(parent),
      media_info_(new MediaInfoModel(this)),
      meta_editor_(new MetaModel(this)),
      blur_(new BlurModel(media_info_, this)),
      f2f_(new FileToFileModel(this)) {}

UIManager::~UIManager() {
    // A running frame job uses the media model's file: it ends first.
    delete blur_;
}

QString UIManager::title() const { return QStringLiteral("ORVEX Clipmend v%1.%2.%3").arg(0).arg(6).arg(7); }
