// The Frame Editor's model: one open media file described track by track
// for the information panel, its player behind the model's controller, and
// the page's in and out points.
#pragma once

#include "playback_controller.h"
#include "runtime/file_stamp.h"
#include "runtime/orvex.h"

#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

// A dialog's file URL (percent escapes undone) or a plain path.
QString url_to_path(const QString& url);
// "N frames (HH:MM:SS.FF)" at the rate rounded up to whole frames a
// second; a record without a rate shows no time.
QString duration_text(uint32_t frames, uint32_t rate_num, uint32_t rate_den);

class MediaInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY error_changed)
    Q_PROPERTY(QString file_path READ file_path NOTIFY file_path_changed)
    Q_PROPERTY(QStringList track_names READ track_names NOTIFY track_names_changed)
    Q_PROPERTY(QStringList audio_tracks READ audio_tracks NOTIFY audio_tracks_changed)
    Q_PROPERTY(PlaybackController* controller READ controller CONSTANT)
    Q_PROPERTY(bool valid READ valid NOTIFY valid_changed)
    Q_PROPERTY(uint width READ width NOTIFY width_changed)
    Q_PROPERTY(uint height READ height NOTIFY height_changed)
    Q_PROPERTY(int matrix READ matrix NOTIFY matrix_changed)
    Q_PROPERTY(int subsampling READ subsampling NOTIFY subsampling_changed)
    Q_PROPERTY(CuePoint* in_point READ in_point CONSTANT)
    Q_PROPERTY(CuePoint* out_point READ out_point CONSTANT)
    // The Frame Editor's one status line: what the last finished job did,
    // or a restore found on opening; cleared when another file is opened.
    Q_PROPERTY(QString status READ status NOTIFY status_changed)

public:
    explicit MediaInfoModel(QObject* parent = nullptr);
    ~MediaInfoModel() override;

    QString error() const { return error_; }
    QString status() const { return status_; }
    void set_status(const QString& text);
    // The file as it was when it was read, and as our own writes leave it.
    orvex_io::FileStamp stamp() const { return stamp_; }
    void set_stamp(const orvex_io::FileStamp& stamp);
    // The file is not the one read: read it again and say so.
    void reload_changed();
    QString file_path() const { return path_; }
    QString path() const { return path_; }
    QStringList track_names() const { return track_names_; }
    QStringList audio_tracks() const { return audio_tracks_; }
    PlaybackController* controller() const { return controller_; }
    bool valid() const { return bool(info_); }
    uint width() const { return width_; }
    uint height() const { return height_; }
    int matrix() const { return matrix_; }
    int subsampling() const { return subsampling_; }
    CuePoint* in_point() const { return in_point_; }
    CuePoint* out_point() const { return out_point_; }
    // Frames of the video track; 1 when there is none.
    uint length() const { return length_; }
    std::shared_ptr<orvex_media_info> info() const { return info_; }

    // Set by the frame jobs while one runs on the open file: the file and
    // its media information must stay while they are in use.
    void set_job_running(bool running) { job_running_ = running; }
    bool job_running() const { return job_running_; }
    // An error of a job on the open file, shown like the model's own.
    void set_error(const QString& text);

public slots:
    bool open(QString path);
    bool is_valid_record(int index) const;
    int records(int index) const;
    QString record(int track_index, int index) const;
    void reset_error();
    void reset_in_out();
    void set_audio_track(uint index);
    void set_in_point(uint point);
    void set_out_point(uint point);

signals:
    void error_changed();
    void track_names_changed();
    void valid_changed();
    void width_changed();
    void height_changed();
    void matrix_changed();
    void subsampling_changed();
    void file_path_changed();
    void audio_tracks_changed();
    void status_changed();

private:
    using Rows = QVector<QPair<QString, QString>>;
    void release();
    void fail_open(const QString& message);
    Rows video_rows(const orvex_video_info& v);
    static Rows audio_rows(const orvex_audio_info& a);
    static Rows timecode_rows(const orvex_timecode_info& t);

    QString error_;
    QString status_;
    orvex_io::FileStamp stamp_;
    QString path_;
    PlaybackController* controller_;
    int previous_name_count_ = 0;
    QStringList track_names_;
    QVector<Rows> records_;
    QStringList audio_tracks_;
    std::shared_ptr<orvex_media_info> info_;
    std::shared_ptr<orvex_player> player_;
    uint width_ = 0;
    uint height_ = 0;
    int matrix_ = 1;
    int subsampling_ = 1;
    uint length_ = 1;
    CuePoint* in_point_;
    CuePoint* out_point_;
    bool job_running_ = false;
};
