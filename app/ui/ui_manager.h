// The interface's root object, published to QML as "ui", and the
// registration of the QML module "ORVEXClipmend" 0.5.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// Declared only, since this header names the models only through pointers.
class BlurModel;
class FileToFileModel;
class MediaInfoModel;
class MetaModel;

// Must run before QML loads anything that imports the module's types.
void registerate_objects();

class UIManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(MediaInfoModel* media_info READ media_info CONSTANT)
    Q_PROPERTY(MetaModel* meta_editor READ meta_editor CONSTANT)
    Q_PROPERTY(BlurModel* blur READ blur CONSTANT)
    Q_PROPERTY(FileToFileModel* f2f READ f2f CONSTANT)

public:
    explicit UIManager(QObject* parent = nullptr);
    ~UIManager() override;

    QString title() const;
    MediaInfoModel* media_info() const { return media_info_; }
    MetaModel* meta_editor() const { return meta_editor_; }
    BlurModel* blur() const { return blur_; }
    FileToFileModel* f2f() const { return f2f_; }

public slots:
    // A slot so QML can call it; matrix code 3 is the only one treated as RGB.
    bool is_rgb(int matrix) const { return matrix == 3; }

private:
    // All four are children of this object, made in the constructor and never replaced, which is
    // what CONSTANT promises.
    MediaInfoModel* media_info_;
    MetaModel* meta_editor_;
    BlurModel* blur_;
    FileToFileModel* f2f_;
};
