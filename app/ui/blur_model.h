// The Frame Editor's frame operations on the open file: blurring a
// rectangle over a range of frames, exporting it as PNG files and
// inserting a PNG image into it. One job at a time; the job reports to the
// model on a core thread and the model shows it on the GUI thread.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/file_stamp.h"
#include "runtime/orvex.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <atomic>
#include <memory>

class MediaInfoModel;

class BlurModel : public QObject, public EndFilter {
    Q_OBJECT
    Q_PROPERTY(uint x0 READ x0 WRITE set_x0 NOTIFY x0_changed)
    Q_PROPERTY(uint x1 READ x1 WRITE set_x1 NOTIFY x1_changed)
    Q_PROPERTY(uint y0 READ y0 WRITE set_y0 NOTIFY y0_changed)
    Q_PROPERTY(uint y1 READ y1 WRITE set_y1 NOTIFY y1_changed)
    Q_PROPERTY(bool in_progress READ in_progress NOTIFY in_progress_changed)
    Q_PROPERTY(int length READ length NOTIFY length_changed)
    Q_PROPERTY(int position READ position NOTIFY position_changed)
    // What the last finished job left, for the page's status line (how
    // many PNG files an export wrote, and where); empty otherwise.
    Q_PROPERTY(QString status READ status NOTIFY status_changed)

public:
    // Without a media model (as QML registration makes it) the slots do
    // nothing.
    explicit BlurModel(QObject* parent = nullptr) : BlurModel(nullptr, parent) {}
    BlurModel(MediaInfoModel* media, QObject* parent);
    ~BlurModel() override;

    uint x0() const { return x0_; }
    uint x1() const { return x1_; }
    uint y0() const { return y0_; }
    uint y1() const { return y1_; }
    bool in_progress() const { return in_progress_; }
    int length() const { return length_; }
    int position() const { return position_; }
    QString status() const { return status_; }

    void set_x0(uint v);
    void set_x1(uint v);
    void set_y0(uint v);
    void set_y1(uint v);

    // orvex_filter: the running job's progress and end, on its core thread.
    const char* name() override { return "Blur Progress callback"; }
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int code) override;

public slots:
    void apply(int frame);
    void save_png(int frame_in, int frame_out, QString path);
    void apply_img(int frame_in, int frame_out, QString path);
    void abort_process();

signals:
    void x0_changed();
    void x1_changed();
    void y0_changed();
    void y1_changed();
    void in_progress_changed();
    void length_changed();
    void position_changed();
    void status_changed();

private:
    enum class Kind { blur, save_png, insert_png };
    void set_coordinate(uint& field, uint value, void (BlurModel::*changed)());
    void update_rect();
    void start(Kind kind, int frame_in, int frame_out, const QString& path);
    void finish(int code, uint32_t frames);
    void fail(const QString& text);
    void set_status(const QString& text);

    QPointer<MediaInfoModel> media_;
    uint x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    bool in_progress_ = false;
    int length_ = 1;
    int position_ = 0;
    // The job keeps using the media information it was built with, even
    // if the media model lets go of it.
    std::shared_ptr<orvex_media_info> job_info_;
    std::shared_ptr<orvex_linear_editor> job_;
    QString job_path_;
    Kind job_kind_ = Kind::blur;
    // The folder an export writes into.
    QString job_folder_;
    QString job_image_;
    int64_t job_first_ = 0, job_last_ = 0;
    // The file's write lock from the check that it is the one read until
    // the job that writes it ends.
    std::unique_ptr<orvex_io::StampedWrite> guard_;
    QString status_;
    // Core thread: frames the running job reported.
    std::atomic<uint32_t> reported_{0};
};
