// The model behind the File To File page: a source and a target file,
// each with its own player, controller, cue points and rectangle, and the
// transfer of a range of frames from one into the other. As a filter it is
// the transfer's listener; what it hears on the core's thread reaches its
// properties on the GUI thread.
#pragma once

#include "playback_controller.h"
#include "runtime/end_filter.h"
#include "runtime/file_stamp.h"
#include "runtime/orvex.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class FileToFileModel : public QObject, public EndFilter {
    Q_OBJECT
    Q_PROPERTY(QString src_error READ src_error NOTIFY src_error_changed)
    Q_PROPERTY(QString dst_error READ dst_error NOTIFY dst_error_changed)
    Q_PROPERTY(QString src_file_path READ src_file_path NOTIFY src_file_path_changed)
    Q_PROPERTY(QString dst_file_path READ dst_file_path NOTIFY dst_file_path_changed)
    Q_PROPERTY(QStringList src_audio_tracks READ src_audio_tracks NOTIFY src_audio_tracks_changed)
    Q_PROPERTY(QStringList dst_audio_tracks READ dst_audio_tracks NOTIFY dst_audio_tracks_changed)
    Q_PROPERTY(PlaybackController* src_controller READ src_controller CONSTANT)
    Q_PROPERTY(PlaybackController* dst_controller READ dst_controller CONSTANT)
    Q_PROPERTY(bool src_valid READ src_valid NOTIFY src_valid_changed)
    Q_PROPERTY(bool dst_valid READ dst_valid NOTIFY dst_valid_changed)
    Q_PROPERTY(uint src_width READ src_width NOTIFY src_width_changed)
    Q_PROPERTY(uint dst_width READ dst_width NOTIFY dst_width_changed)
    Q_PROPERTY(uint src_height READ src_height NOTIFY src_height_changed)
    Q_PROPERTY(uint dst_height READ dst_height NOTIFY dst_height_changed)
    Q_PROPERTY(int src_matrix READ src_matrix NOTIFY src_matrix_changed)
    Q_PROPERTY(int dst_matrix READ dst_matrix NOTIFY dst_matrix_changed)
    Q_PROPERTY(int src_subsampling READ src_subsampling NOTIFY src_subsampling_changed)
    Q_PROPERTY(int dst_subsampling READ dst_subsampling NOTIFY dst_subsampling_changed)
    Q_PROPERTY(CuePoint* src_in_point READ src_in_point CONSTANT)
    Q_PROPERTY(CuePoint* src_out_point READ src_out_point CONSTANT)
    Q_PROPERTY(CuePoint* dst_in_point READ dst_in_point CONSTANT)
    Q_PROPERTY(CuePoint* dst_out_point READ dst_out_point CONSTANT)
    Q_PROPERTY(uint src_x0 READ src_x0 WRITE set_src_x0 NOTIFY src_x0_changed)
    Q_PROPERTY(uint src_x1 READ src_x1 WRITE set_src_x1 NOTIFY src_x1_changed)
    Q_PROPERTY(uint src_y0 READ src_y0 WRITE set_src_y0 NOTIFY src_y0_changed)
    Q_PROPERTY(uint src_y1 READ src_y1 WRITE set_src_y1 NOTIFY src_y1_changed)
    Q_PROPERTY(uint dst_x0 READ dst_x0 WRITE set_dst_x0 NOTIFY dst_x0_changed)
    Q_PROPERTY(uint dst_x1 READ dst_x1 WRITE set_dst_x1 NOTIFY dst_x1_changed)
    Q_PROPERTY(uint dst_y0 READ dst_y0 WRITE set_dst_y0 NOTIFY dst_y0_changed)
    Q_PROPERTY(uint dst_y1 READ dst_y1 WRITE set_dst_y1 NOTIFY dst_y1_changed)
    Q_PROPERTY(bool rect_ready READ rect_ready NOTIFY rect_ready_changed)
    Q_PROPERTY(bool in_progress READ in_progress NOTIFY in_progress_changed)
    Q_PROPERTY(uint progress READ progress NOTIFY progress_changed)
    Q_PROPERTY(uint length READ length NOTIFY length_changed)
    // The page's one status line: what the last transfer wrote, or a
    // restore found on opening; cleared when either side opens a file.
    Q_PROPERTY(QString status READ status NOTIFY status_changed)

public:
    explicit FileToFileModel(QObject* parent = nullptr);
    ~FileToFileModel() override;

    // orvex_filter: the transfer's listener. process and flush run on the
    // transfer's pool thread.
    const char* name() override { return "FileToFile UI callback"; }
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int code) override;

    QString src_error() const { return src_.error; }
    QString dst_error() const { return dst_.error; }
    QString src_file_path() const { return src_.path; }
    QString dst_file_path() const { return dst_.path; }
    QStringList src_audio_tracks() const { return src_.audio; }
    QStringList dst_audio_tracks() const { return dst_.audio; }
    PlaybackController* src_controller() const { return src_.controller; }
    PlaybackController* dst_controller() const { return dst_.controller; }
    bool src_valid() const { return bool(src_.info); }
    bool dst_valid() const { return bool(dst_.info); }
    uint src_width() const { return src_.width; }
    uint dst_width() const { return dst_.width; }
    uint src_height() const { return src_.height; }
    uint dst_height() const { return dst_.height; }
    int src_matrix() const { return src_.matrix; }
    int dst_matrix() const { return dst_.matrix; }
    int src_subsampling() const { return src_.subsampling; }
    int dst_subsampling() const { return dst_.subsampling; }
    CuePoint* src_in_point() const { return src_.in; }
    CuePoint* src_out_point() const { return src_.out; }
    CuePoint* dst_in_point() const { return dst_.in; }
    CuePoint* dst_out_point() const { return dst_.out; }
    uint src_x0() const { return src_.x0; }
    uint src_x1() const { return src_.x1; }
    uint src_y0() const { return src_.y0; }
    uint src_y1() const { return src_.y1; }
    uint dst_x0() const { return dst_.x0; }
    uint dst_x1() const { return dst_.x1; }
    uint dst_y0() const { return dst_.y0; }
    uint dst_y1() const { return dst_.y1; }
    bool rect_ready() const { return src_.family == 1 && dst_.family == 1; }
    bool in_progress() const { return in_progress_; }
    uint progress() const { return progress_; }
    uint length() const;
    QString status() const { return status_; }

    // Refused (nothing changes) while a transfer runs: it reads both files
    // and the values it was started with.
    void set_src_x0(uint v) { set_edge(src_, &Side::x0, v); }
    void set_src_x1(uint v) { set_edge(src_, &Side::x1, v); }
    void set_src_y0(uint v) { set_edge(src_, &Side::y0, v); }
    void set_src_y1(uint v) { set_edge(src_, &Side::y1, v); }
    void set_dst_x0(uint v) { set_edge(dst_, &Side::x0, v); }
    void set_dst_x1(uint v) { set_edge(dst_, &Side::x1, v); }
    void set_dst_y0(uint v) { set_edge(dst_, &Side::y0, v); }
    void set_dst_y1(uint v) { set_edge(dst_, &Side::y1, v); }

public slots:
    bool open_src(const QString& path) { return open(src_, path); }
    bool open_dst(const QString& path) { return open(dst_, path); }
    void reset_src_error() { set_error(src_, QString()); }
    void reset_dst_error() { set_error(dst_, QString()); }
    void reset_src_in_out() { reset_in_out(src_); }
    void reset_dst_in_out() { reset_in_out(dst_); }
    void set_src_audio_track(uint index) { set_audio_track(src_, index); }
    void set_dst_audio_track(uint index) { set_audio_track(dst_, index); }
    void set_src_in_point(uint point) { set_in_point(src_, point); }
    void set_dst_in_point(uint point) { set_in_point(dst_, point); }
    void set_src_out_point(uint point) { set_out_point(src_, point); }
    void set_dst_out_point(uint point) { set_out_point(dst_, point); }
    void eject_src() { eject(src_); }
    void eject_dst() { eject(dst_); }
    void apply();

signals:
    void src_error_changed();
    void dst_error_changed();
    void src_valid_changed();
    void dst_valid_changed();
    void src_width_changed();
    void dst_width_changed();
    void src_height_changed();
    void dst_height_changed();
    void src_matrix_changed();
    void dst_matrix_changed();
    void src_subsampling_changed();
    void dst_subsampling_changed();
    void src_file_path_changed();
    void dst_file_path_changed();
    void src_audio_tracks_changed();
    void dst_audio_tracks_changed();
    void src_x0_changed();
    void src_x1_changed();
    void dst_x0_changed();
    void dst_x1_changed();
    void src_y0_changed();
    void src_y1_changed();
    void dst_y0_changed();
    void dst_y1_changed();
    void in_progress_changed();
    void progress_changed();
    void length_changed();
    void rect_ready_changed();
    void status_changed();

private:
    using Signal = void (FileToFileModel::*)();
    // The signals of one side, so that one body serves both.
    struct Signals {
        Signal error, valid, width, height, matrix, subsampling, file_path, audio_tracks, x0, x1, y0, y1;
    };

    struct Side {
        const Signals* notify = nullptr;
        bool source = false;
        QString error;
        QString path;
        std::shared_ptr<orvex_media_info> info;
        std::shared_ptr<orvex_player> player;
        PlaybackController* controller = nullptr;
        CuePoint* in = nullptr;
        CuePoint* out = nullptr;
        QStringList audio;
        uint width = 0;
        uint height = 0;
        int matrix = 1;
        double pixel_aspect = 1.0;
        int subsampling = 1;
        uint length = 1;
        uint family = 1;
        uint timecode = 0;
        int drop = 0;
        uint rate_num = 0;
        uint rate_den = 1;
        uint x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The file as it was when this side read it.
        orvex_io::FileStamp stamp;
    };

    bool open(Side& side, const QString& path);
    // Releases the side's player and media information and clears what
    // was read from them.
    void close(Side& side);
    // Clears what the side showed, shows the blank picture and the error.
    void fail_open(Side& side, const QString& message);
    void set_edge(Side& side, uint Side::*edge, uint value);
    void set_in_point(Side& side, uint point);
    void set_out_point(Side& side, uint point);
    void reset_in_out(Side& side);
    void set_audio_track(Side& side, uint index);
    void eject(Side& side);
    void set_error(Side& side, const QString& text);
    void set_status(const QString& text);
    // The side's file is not the one it read: read it again and say so.
    void reload_changed(Side& side);
    // The side's rectangle within its picture, the right and bottom edge
    // 0 meaning the picture's; false when nothing of the picture is left.
    bool clipped_rect(const Side& side, rect_of_interest* rect) const;

    // GUI thread: the transfer `run` reported a frame or its end.
    void frame_written(unsigned run, unsigned frame);
    void transfer_ended(unsigned run, int code);
    // Aborts a running transfer and waits until it has let go of both files.
    void release_transfer();

    Side src_;
    Side dst_;
    std::shared_ptr<orvex_linear_editor> inserter_;
    bool in_progress_ = false;
    uint progress_ = 0;
    // The transfer being run, and the frames it has written so far.
    unsigned run_ = 0;
    uint written_ = 0;
    uint expected_ = 0;
    uint target_in_ = 0;
    uint src_in_ = 0;
    QString status_;
    // The target's write lock from the check that it is the file read
    // until the transfer ends.
    std::unique_ptr<orvex_io::StampedWrite> guard_;

    // Guards what the transfer's thread reads: whether anyone still
    // listens, and which run it belongs to.
    QMutex listen_;
    bool listening_ = true;
    unsigned listen_run_ = 0;
};
