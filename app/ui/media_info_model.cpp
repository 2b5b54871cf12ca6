/*
 * Holds the Frame Editor's view of one open media file and drives its player. open reads the media
 * information inside a stamped read, turns each track into a name and label/value rows for the
 * panel, and takes size, rate, matrix and length from the video track. It then builds a player
 * that is handed to the PlaybackController. fail_open, a new open and the destructor each detach
 * the controller before release drops the player and the information. The two CuePoints are reset
 * to the video length on every open, and set_in_point and set_out_point keep them from crossing.
 */
#include "media_info_model.h"

#include "labels.h"
#include "page_file.h"

#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"

#include <QtCore/QUrl>

namespace {

// Pads to at least two digits: 7 becomes "07", while 123 stays "123".
QString two_digits(uint64_t v) { return QStringLiteral("%1").arg(qulonglong(v), 2, 10, QLatin1Char('0')); }

// Labels with no mapping, such as an unknown colour matrix, come back null and become an empty
// QString here.
QString text_of(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

QString duration_text(uint32_t frames, uint32_t rate_num, uint32_t rate_den) {
    // The rate is rounded up to whole frames a second. For 30000/1001, (30000 + 1000) / 1001 gives
    // 30, and 24/1 gives 24. A zero denominator gives rate 0, which leaves the zero time below.
    const uint64_t rate = rate_den ? (uint64_t(rate_num) + rate_den - 1) / rate_den : 0;
    const uint64_t d = frames;
    QString time = QStringLiteral("(00:00:00.00)");
    // For 1800 frames at rate 30 the parts are frames 0, seconds 0, minutes 1 and hours 0, so the
    // text is "1800 frames (00:01:00.00)".
    if (rate)
        time = QStringLiteral("(%4:%3:%2.%1)")
                   .arg(two_digits(d % rate))
                   .arg(two_digits((d / rate) % 60))
                   .arg(two_digits((d / (60 * rate)) % 60))
                   .arg(two_digits((d / (3600 * rate)) % 60));
    return QStringLiteral("%1 frames ").arg(frames) + time;
}

QString url_to_path(const QString& path) {
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return QString::fromStdString(normalize_path(path.toStdString()));
}

MediaInfoModel::MediaInfoModel(QObject* parent)
    : QObject(parent),
      controller_(new PlaybackController(this)),
      in_point_(new CuePoint(this)),
      out_point_(new CuePoint(this)) {}

MediaInfoModel::~MediaInfoModel() {
    // The controller must not reach the player once it is gone.
    controller_->set_player(nullptr, 1, 0, 1, 0, 0);
    // The player was made with a pointer to the information, and release drops the player before
    // the information.
    release();
}

void MediaInfoModel::release() {
    player_.reset();
    info_.reset();
}

void MediaInfoModel::set_status(const QString& text) {
    // An equal text emits nothing, so setting the same status again does not notify the QML
    // bindings.
    if (status_ == text) return;
    status_ = text;
    emit status_changed();
}

void MediaInfoModel::set_stamp(const orvex_io::FileStamp& stamp) {
    stamp_ = stamp;
    // The stamp is also passed to note_own_write under the current path, so this write is recorded
    // as the program's own.
    note_own_write(path_.toStdString(), stamp);
}

void MediaInfoModel::reload_changed() {
    // The change line is built from the file's current stamp before the reopen. If the reopen
    // fails, its own error follows the line on a new row.
    const QString line = changed_line(path_, orvex_io::stamp_of(path_.toStdString()));
    error_.clear();
    open(path_);
    set_error(error_.isEmpty() ? line : line + QLatin1Char('\n') + error_);
}

void MediaInfoModel::set_error(const QString& text) {
    error_ = text;
    emit error_changed();
}

void MediaInfoModel::fail_open(const QString& message) {
    // Nothing of the previous file, nor of this one, stays on show: a
    // stale track list or picture would pass for the file named.
    controller_->set_player(nullptr, 1, 0, 1, 0, 0);
    release();
    track_names_.clear();
    records_.clear();
    // Zeroing the count makes the next open's track list differ in size from this empty one.
    previous_name_count_ = 0;
    audio_tracks_.clear();
    width_ = height_ = 0;
    // A length of 1 keeps the cue points and the controller at one frame when no video is known.
    length_ = 1;
    in_point_->reset(1);
    out_point_->reset(1);
    emit width_changed();
    emit height_changed();
    emit valid_changed();
    // A matrix of -1 stands for no file, unlike the default of 1 that a fresh model starts with.
    matrix_ = -1;
    emit matrix_changed();
    emit track_names_changed();
    emit audio_tracks_changed();
    controller_->show_blank();
    set_error(message);
}

bool MediaInfoModel::open(QString path) {
    // The path is converted before the job check, so the refusal names the file that was asked
    // for.
    const QString wanted = url_to_path(path);
    // A running job reads and writes the open file through its media
    // information: nothing of it may go before the job ends.
    if (job_running_) {
        set_error(QStringLiteral("Failed to open: ") + wanted + QStringLiteral("\nA job is running on ") + path_);
        return false;
    }
    // The controller is detached first so that it holds no pointer to the player that release is
    // about to free.
    controller_->set_player(nullptr, 1, 0, 1, 0, 0);
    release();
    track_names_.clear();
    records_.clear();
    width_ = height_ = 0;
    in_point_->reset(1);
    out_point_->reset(1);
    emit width_changed();
    emit height_changed();
    emit valid_changed();

    path_ = wanted;
    const QByteArray utf8 = path_.toUtf8();
    // The media information is read inside read_stamped's callback, and the stamp it returns
    // becomes stamp_.
    stamp_ = orvex_io::read_stamped(utf8.toStdString(),
                                     [&] { info_ = CoreFacade::instance().get_info(utf8.constData()); });
    audio_tracks_.clear();
    // What was said of the previous file does not stand for this one.
    set_status(take_restored_lines());
    emit file_path_changed();
    if (!info_) {
        fail_open(QStringLiteral("Failed to open: ") + path_ + QLatin1Char('\n') +
                  QString::fromStdString(open_failure_cause(utf8.toStdString())));
        return false;
    }
    emit valid_changed();

    // Size, rate, length, matrix, timecode start and drop take their values from the last track of
    // each kind. A file with several video tracks keeps the values of the last one.
    const unsigned tracks = info_->tracks();
    length_ = 1;
    uint rate_num = 0, rate_den = 1, tc_start = 0;
    int drop = 0;
    double pixel_aspect = 1.0;
    for (unsigned i = 0; i < tracks; ++i) {
        orvex_track_info t;
        // A track counts as known only when track_info returns 0 and also supplies an info
        // pointer; any other track gets a single Unknown row.
        const bool known = info_->track_info(i, &t) == 0 && t.info;
        QString name = QStringLiteral("Track #%1 ").arg(i);
        Rows rows;
        if (known && (t.kind & orvex_track_video)) {
            const auto& v = *static_cast<const orvex_video_info*>(t.info);
            // Codec 1 is the only value orvex_video_codec_name labels, and any other codec fails
            // the whole open. fail_open clears the tracks already listed.
            if (v.codec != 1) {
                fail_open(QStringLiteral("Failed to open: ") + path_ + QStringLiteral("\nNo ProRes stream found"));
                return false;
            }
            name += QStringLiteral("Video");
            width_ = v.width;
            height_ = v.height;
            rate_num = v.fps_num;
            rate_den = v.fps_den;
            pixel_aspect = pixel_aspect_of(v);
            emit width_changed();
            emit height_changed();
            length_ = v.frame_count;
            in_point_->reset(length_);
            out_point_->reset(length_);
            rows = video_rows(v);
            // A chroma format of 3 gives subsampling 1 and any other value gives 2, the same split
            // pixel_format makes between 444 and 422.
            subsampling_ = v.chroma_format == 3 ? 1 : 2;
            emit subsampling_changed();
            matrix_ = int(v.color_matrix);
            emit matrix_changed();
        } else if (known && (t.kind & orvex_track_audio)) {
            name += QStringLiteral("Audio");
            audio_tracks_.append(QStringLiteral("Track %1").arg(i));
            rows = audio_rows(*static_cast<const orvex_audio_info*>(t.info));
        } else if (known && (t.kind & orvex_track_timecode)) {
            const auto& tc = *static_cast<const orvex_timecode_info*>(t.info);
            name += QStringLiteral("Timecode");
            // Only the low 32 bits of the start frame reach the controller.
            tc_start = uint(tc.start_frame & 0xFFFFFFFFu);
            drop = int(tc.drop);
            rows = timecode_rows(tc);
        } else {
            rows.append({QStringLiteral("Unknown"), QStringLiteral("Unknown")});
        }
        records_.append(rows);
        track_names_.append(name);
    }

    // The player is built only after the loop, so the controller receives the final length, rate,
    // timecode start and drop together.
    player_ = CoreFacade::instance().get_player(utf8.constData(), info_.get(), controller_);
    controller_->set_player(player_.get(), int(length_), rate_num, rate_den, int(tc_start), drop);
    controller_->set_color_matrix(matrix_);
    controller_->set_pixel_aspect(pixel_aspect);
    controller_->show_frame(0);
    emit audio_tracks_changed();
    // The list view rebuilds only when the count changes.
    if (track_names_.size() == previous_name_count_) track_names_.append(QString());
    // When a three-track file is opened twice, the lists hold 3 names and then 4 (the last one
    // blank), so the size changes on each open.
    previous_name_count_ = track_names_.size();
    emit track_names_changed();
    return true;
}

// The rows appear in panel order. Any label that has no mapping shows an empty value through
// text_of.
MediaInfoModel::Rows MediaInfoModel::video_rows(const orvex_video_info& v) {
    return {
        {QStringLiteral("Width"), QStringLiteral("%1").arg(v.width)},
        {QStringLiteral("Height"), QStringLiteral("%1").arg(v.height)},
        {QStringLiteral("Frame Rate"), QStringLiteral("%1/%2").arg(v.fps_num).arg(v.fps_den)},
        {QStringLiteral("Duration"), duration_text(v.frame_count, v.fps_num, v.fps_den)},
        {QStringLiteral("Codec"), text_of(orvex_video_codec_name(int(v.codec)))},
        {QStringLiteral("Profile"), text_of(orvex_video_profile_name(int(v.fourcc)))},
        {QStringLiteral("Frame Layout"), text_of(frame_layout_info(v.field_layout))},
        {QStringLiteral("Pixel Format"), QString::fromStdString(pixel_format(int(v.chroma_format))) +
                                             QStringLiteral(" %1 bits per component").arg(v.bit_depth)},
        {QStringLiteral("Color Matrix"), text_of(frame_color_matrix(int(v.color_matrix)))},
    };
}

MediaInfoModel::Rows MediaInfoModel::audio_rows(const orvex_audio_info& a) {
    QString fourcc;
    // A code padded with zero bytes (MXF's sound) shows its letters only.
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Bytes are read from the most significant one down, and any byte below 0x20 is skipped.
        const uchar c = uchar((a.fourcc >> shift) & 0xFF);
        if (c >= 0x20) fourcc += QChar(c);
    }
    return {
        {QStringLiteral("Bits per sample"), QStringLiteral("%1").arg(a.bits)},
        {QStringLiteral("Sample Frequency"), QStringLiteral("%1").arg(a.rate_den ? a.rate_num / a.rate_den : 0)},
        {QStringLiteral("Channels"), QStringLiteral("%1").arg(a.channels)},
        {QStringLiteral("Endianness"), a.big_endian ? QStringLiteral("Big Endian") : QStringLiteral("Little Endian")},
        {QStringLiteral("Fourcc"), fourcc},
    };
}

MediaInfoModel::Rows MediaInfoModel::timecode_rows(const orvex_timecode_info& t) {
    // The display takes the low 32 bits of the start frame, while the row's number shows all of
    // it.
    const QString tc = tc_display(uint32_t(t.start_frame), t.timebase, int(t.drop));
    return {
        {QStringLiteral("Timecode"),
         QStringLiteral("%1 / %2").arg(qulonglong(t.start_frame)).arg(tc)},
        {QStringLiteral("Timebase"), QStringLiteral("%1").arg(t.timebase)},
        {QStringLiteral("Drop Flag"), t.drop ? QStringLiteral("True") : QStringLiteral("False")},
    };
}

// The index is bounded by the number of tracks the last open listed; a failed open leaves none.
bool MediaInfoModel::is_valid_record(int index) const { return index >= 0 && index < records_.size(); }

int MediaInfoModel::records(int index) const { return is_valid_record(index) ? records_[index].size() : 0; }

QString MediaInfoModel::record(int track_index, int index) const {
    // An out-of-range track or row gives an empty QString rather than a row.
    if (!is_valid_record(track_index) || index < 0 || index >= records_[track_index].size()) return QString();
    const auto& row = records_[track_index][index];
    // A row reads, for example, "Width: 1920".
    return row.first + QStringLiteral(": ") + row.second;
}

void MediaInfoModel::reset_error() {
    error_.clear();
    emit error_changed();
}

void MediaInfoModel::reset_in_out() {
    // Both cue points go back to the full length of the video.
    in_point_->reset(length_);
    out_point_->reset(length_);
}

void MediaInfoModel::set_audio_track(uint index) {
    // An index past the listed audio tracks is ignored without an error.
    if (index < uint(audio_tracks_.size())) controller_->set_audio_track(index);
}

void MediaInfoModel::set_in_point(uint point) {
    // Only a valid out point constrains the in point, so an in point equal to the out point is
    // accepted.
    if (out_point_->valid() && out_point_->point() < point) {
        set_error(QStringLiteral("In point should be less or equal of Out point"));
        return;
    }
    in_point_->set_point(point);
}

void MediaInfoModel::set_out_point(uint point) {
    // Only a valid in point constrains the out point, so an out point equal to the in point is
    // accepted.
    if (in_point_->valid() && in_point_->point() > point) {
        set_error(QStringLiteral("Out point should be greater or equal of In point"));
        return;
    }
    out_point_->set_point(point);
}
