/*
 * Copies a range of frames, optionally a rectangle of each, from a source file into a target file,
 * each side held as a Side with its path, media information, player, controller, cue points and
 * rectangle. open reads a file under a stamp, keeps its first picture track and builds a player
 * for it. apply checks codecs, sizes, cue points, rectangles, overlap, stamps and the target's
 * write lock, then starts an inserter with this model as its filter. process and flush run on the
 * core thread under listen_ and post frame_written and transfer_ended tagged with the run number,
 * so posts from an earlier run or after destruction are dropped. Per-side signal tables let one
 * code path emit either side's notifications.
 */
#include "file_to_file_model.h"

#include "labels.h"
#include "page_file.h"

#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"

#include <QtCore/QMetaObject>

#include <algorithm>

namespace {

// A fixed message is followed by its cause on a line of its own, when
// there is one.
QString with_cause(const QString& message, const std::string& cause) {
    // "Failed to open: a.mov" with cause "x" becomes two lines. An empty cause leaves the message
    // alone.
    return cause.empty() ? message : message + QLatin1Char('\n') + QString::fromStdString(cause);
}

}  // namespace

FileToFileModel::FileToFileModel(QObject* parent) : QObject(parent) {
    // Static and shared by all instances. Entries follow the order of the Signals aggregate's
    // members, so a reordering here emits the wrong signal.
    static const Signals src_signals{
        &FileToFileModel::src_error_changed,      &FileToFileModel::src_valid_changed,
        &FileToFileModel::src_width_changed,      &FileToFileModel::src_height_changed,
        &FileToFileModel::src_matrix_changed,     &FileToFileModel::src_subsampling_changed,
        &FileToFileModel::src_file_path_changed,  &FileToFileModel::src_audio_tracks_changed,
        &FileToFileModel::src_x0_changed,         &FileToFileModel::src_x1_changed,
        &FileToFileModel::src_y0_changed,         &FileToFileModel::src_y1_changed};
    static const Signals dst_signals{
        &FileToFileModel::dst_error_changed,      &FileToFileModel::dst_valid_changed,
        &FileToFileModel::dst_width_changed,      &FileToFileModel::dst_height_changed,
        &FileToFileModel::dst_matrix_changed,     &FileToFileModel::dst_subsampling_changed,
        &FileToFileModel::dst_file_path_changed,  &FileToFileModel::dst_audio_tracks_changed,
        &FileToFileModel::dst_x0_changed,         &FileToFileModel::dst_x1_changed,
        &FileToFileModel::dst_y0_changed,         &FileToFileModel::dst_y1_changed};
    src_.notify = &src_signals;
    // Only the source side is marked. clipped_rect puts this flag in the rectangle, and open picks
    // its message wording by it.
    src_.source = true;
    dst_.notify = &dst_signals;
    // Children of the model: they outlive neither it nor its players.
    for (Side* side : {&src_, &dst_}) {
        side->controller = new PlaybackController(this);
        side->in = new CuePoint(this);
        side->out = new CuePoint(this);
    }
}

FileToFileModel::~FileToFileModel() {
    {
        // Cleared under the lock before the inserter is aborted, so a callback arriving meanwhile
        // posts nothing to a model being destroyed.
        QMutexLocker lock(&listen_);
        listening_ = false;
    }
    release_transfer();
    // The players call into the controllers from their own threads until
    // they are gone; the controllers go with the QObject children after this.
    for (Side* side : {&src_, &dst_}) {
        side->controller->set_player(nullptr, 1, 0, 1, 0, 0);
        side->player.reset();
        side->info.reset();
    }
}

uint FileToFileModel::length() const {
    // The shorter side's span decides: source 10 to 19 and target 0 to 4 give min(9, 4) + 1 = 5
    // frames.
    return std::min(src_.out->point() - src_.in->point(), dst_.out->point() - dst_.in->point()) + 1u;
}

void FileToFileModel::set_error(Side& side, const QString& text) {
    // Always emits, even for the same text, unlike set_status.
    side.error = text;
    emit(this->*side.notify->error)();
}

void FileToFileModel::set_status(const QString& text) {
    if (status_ == text) return;
    status_ = text;
    emit status_changed();
}

void FileToFileModel::reload_changed(Side& side) {
    const QString path = side.path;
    // The line about the change uses the stamp found now. If the reopen fails, its own error
    // follows that line.
    const QString line = changed_line(path, orvex_io::stamp_of(path.toStdString()));
    side.error.clear();
    open(side, path);
    set_error(side, side.error.isEmpty() ? line : line + QLatin1Char('\n') + side.error);
}

// Keeps the path and the error. Cue points go back to a length of 1.
void FileToFileModel::close(Side& side) {
    side.controller->set_player(nullptr, 1, 0, 1, 0, 0);
    side.controller->set_picture_note(QString());
    side.player.reset();
    side.info.reset();
    side.audio.clear();
    side.width = 0;
    side.height = 0;
    side.in->reset(1);
    side.out->reset(1);
    emit(this->*side.notify->width)();
    emit(this->*side.notify->height)();
    emit(this->*side.notify->valid)();
    // The next file starts from its whole picture, without an outline.
    const Signals& n = *side.notify;
    side.x0 = side.y0 = side.x1 = side.y1 = 0;
    side.controller->set_rect(0, 0, 0, 0);
    emit(this->*n.x0)();
    emit(this->*n.x1)();
    emit(this->*n.y0)();
    emit(this->*n.y1)();
}

void FileToFileModel::fail_open(Side& side, const QString& message) {
    // Nothing of the previous file stays on show next to the error.
    side.info.reset();
    side.player.reset();
    side.audio.clear();
    side.width = side.height = 0;
    emit(this->*side.notify->width)();
    emit(this->*side.notify->height)();
    emit(this->*side.notify->valid)();
    // -1 marks that there is no colour matrix.
    side.matrix = -1;
    emit(this->*side.notify->matrix)();
    emit(this->*side.notify->audio_tracks)();
    side.controller->show_blank();
    set_error(side, message);
}

// Refused while a transfer runs. read_stamped takes the stamp around get_info, so the stamp
// matches the file as it was read. Lines about a restored journal become the status.
bool FileToFileModel::open(Side& side, const QString& path) {
    if (in_progress_) return false;
    close(side);
    side.path = QString::fromStdString(normalize_path(path.toStdString()));
    const QByteArray utf8 = side.path.toUtf8();
    side.stamp = orvex_io::read_stamped(utf8.toStdString(),
                                        [&] { side.info = CoreFacade::instance().get_info(utf8.constData()); });
    set_status(take_restored_lines());
    emit(this->*side.notify->file_path)();
    if (!side.info) {
        fail_open(side, with_cause(QStringLiteral("Failed to open: ") + side.path,
                                   open_failure_cause(utf8.toStdString())));
        return false;
    }
    emit(this->*side.notify->valid)();
    // Defaults for a file without picture or timecode tracks.
    side.length = 1;
    side.timecode = 0;
    side.drop = 0;
    side.rate_num = 0;
    side.rate_den = 1;

    bool have_video = false;
    uint family = 0;
    for (unsigned i = 0; i < side.info->tracks(); ++i) {
        orvex_track_info t;
        // A track that cannot be described is skipped.
        if (side.info->track_info(i, &t) != 0 || !t.info) continue;
        if (t.kind & orvex_track_video) {
            // The first picture track is the one the player and the
            // transfer use.
            if (have_video) continue;
            have_video = true;
            const auto* v = static_cast<const orvex_video_info*>(t.info);
            family = v->codec;
            side.family = v->codec;
            emit rect_ready_changed();
            // Only codec families 1 and 2 are read further. Family 2 is the one the VC-3 note
            // below refers to. Any other family stops the scan and is refused after the loop.
            if (family != 1 && family != 2) break;
            side.width = v->width;
            side.height = v->height;
            side.rate_num = v->fps_num;
            side.rate_den = v->fps_den;
            side.pixel_aspect = pixel_aspect_of(*v);
            emit(this->*side.notify->width)();
            emit(this->*side.notify->height)();
            side.length = v->frame_count;
            side.in->reset(side.length);
            side.out->reset(side.length);
            // chroma_format 3 gives 1, anything else 2.
            side.subsampling = v->chroma_format == 3 ? 1 : 2;
            emit(this->*side.notify->subsampling)();
            side.matrix = int(v->color_matrix);
            emit(this->*side.notify->matrix)();
        } else if (t.kind & orvex_track_audio) {
            side.audio << QStringLiteral("Track %1").arg(i);
        } else if (t.kind & orvex_track_timecode) {
            const auto* tc = static_cast<const orvex_timecode_info*>(t.info);
            // Only the low 32 bits of the start frame are kept.
            side.timecode = uint(tc->start_frame & 0xFFFFFFFFu);
            side.drop = int(tc->drop);
        }
    }
    if (family != 1 && family != 2) {
        // A file without a picture track is refused like one whose
        // pictures are not supported.
        fail_open(side, QStringLiteral("Failed to open: ") + side.path + QLatin1Char('\n') +
                            (side.source ? QStringLiteral("No supported video stream found")
                                         : QStringLiteral("No Supported video stream found")));
        return false;
    }

    side.player = CoreFacade::instance().get_player(utf8.constData(), side.info.get(), side.controller);
    side.controller->set_player(side.player.get(), int(side.length), side.rate_num, side.rate_den,
                                int(side.timecode), side.drop);
    side.controller->set_color_matrix(side.matrix);
    side.controller->set_pixel_aspect(side.pixel_aspect);
    // VC-3 pictures are not decoded here: a blank picture and a note say
    // so instead of whatever the undecoded samples would draw.
    if (family == 2)
        side.controller->set_picture_note(
            QStringLiteral("VC-3 pictures are not shown; metadata and file-to-file work"));
    side.controller->show_frame(0);
    emit(this->*side.notify->audio_tracks)();
    return true;
}

// edge picks the field through a member pointer. Nothing changes during a transfer. Fractions are
// clamped at 1: an x1 of 2000 in a 1920-wide picture outlines to the right edge, and clipped_rect
// later cuts it to 1920.
void FileToFileModel::set_edge(Side& side, uint Side::*edge, uint value) {
    if (in_progress_ || side.*edge == value) return;
    side.*edge = value;
    // The old right and bottom edges, to tell whether the zero-to-size replacement below changed
    // them.
    const uint x1 = side.x1, y1 = side.y1;
    if (side.x1 == 0) side.x1 = side.width;
    if (side.y1 == 0) side.y1 = side.height;
    const bool whole = side.x0 == 0 && side.x1 == side.width && side.y0 == 0 && side.y1 == side.height;
    if (!whole && side.width && side.height) {
        auto fraction = [](uint v, uint of) { return std::min(float(v) / float(of), 1.0f); };
        side.controller->set_rect(fraction(side.x0, side.width), fraction(side.x1, side.width),
                                  fraction(side.y0, side.height), fraction(side.y1, side.height));
    } else {
        // The whole picture (or none) is not outlined.
        side.controller->set_rect(0, 0, 0, 0);
    }
    const Signals& n = *side.notify;
    emit(this->*(edge == &Side::x0 ? n.x0 : edge == &Side::x1 ? n.x1 : edge == &Side::y0 ? n.y0 : n.y1))();
    // An edge of 0 that became the picture's is announced as well.
    if (edge != &Side::x1 && x1 != side.x1) emit(this->*n.x1)();
    if (edge != &Side::y1 && y1 != side.y1) emit(this->*n.y1)();
}

void FileToFileModel::set_in_point(Side& side, uint point) {
    if (in_progress_) return;
    // An out point that is not valid does not limit the in point.
    if (side.out->valid() && side.out->point() < point) {
        set_error(side, QStringLiteral("In point should be less or equal of Out point"));
        return;
    }
    side.in->set_point(point);
    emit length_changed();
}

void FileToFileModel::set_out_point(Side& side, uint point) {
    if (in_progress_) return;
    if (side.in->valid() && side.in->point() > point) {
        set_error(side, QStringLiteral("Out point should be greater or equal of In point"));
        return;
    }
    side.out->set_point(point);
    emit length_changed();
}

void FileToFileModel::reset_in_out(Side& side) {
    if (in_progress_) return;
    side.in->reset(side.length);
    side.out->reset(side.length);
}

void FileToFileModel::set_audio_track(Side& side, uint index) {
    // An index past the side's audio tracks is ignored.
    if (index < uint(side.audio.size())) side.controller->set_audio_track(index);
}

void FileToFileModel::eject(Side& side) {
    // The running transfer reads this side's file through its own
    // readers, and its end is reported against both sides.
    if (in_progress_) return;
    close(side);
    side.path.clear();
    emit(this->*side.notify->file_path)();
    emit(this->*side.notify->audio_tracks)();
    side.controller->show_blank();
}

bool FileToFileModel::clipped_rect(const Side& side, rect_of_interest* rect) const {
    // Zero means the picture's edge, and larger values are cut to it: x0 100, x1 0 in a 1920
    // picture give width 1820. The frame fields are 0, since cue points carry the frames.
    const uint x1 = side.x1 == 0 ? side.width : std::min(side.x1, side.width);
    const uint y1 = side.y1 == 0 ? side.height : std::min(side.y1, side.height);
    if (side.x0 >= x1 || side.y0 >= y1) return false;
    *rect = rect_of_interest{0, 0, side.x0, side.y0, x1 - side.x0, y1 - side.y0, side.source ? 1u : 0u};
    return true;
}

void FileToFileModel::apply() {
    // A second transfer would write the target while the first still does.
    if (in_progress_) return;
    // "Targer" is kept on purpose: these messages are matched by their users.
    if (src_.family != dst_.family) return set_error(dst_, QStringLiteral("Source and Targer codecs are different"));
    // Family 1 may differ in size. Other families need equal resolutions.
    if (src_.family != 1 && (src_.width != dst_.width || src_.height != dst_.height))
        return set_error(dst_, QStringLiteral("Source and Targer resolutions are different"));
    if (!src_.in->valid()) return set_error(src_, QStringLiteral("Source In Point is not set"));
    if (!dst_.in->valid()) return set_error(dst_, QStringLiteral("Target In Point is not set"));
    // An out point that was never set (or was cleared) still holds a
    // number; copying up to it would overwrite frames nobody chose.
    if (!src_.out->valid()) return set_error(src_, QStringLiteral("Source Out Point is not set"));
    if (!dst_.out->valid()) return set_error(dst_, QStringLiteral("Target Out Point is not set"));
    if (!src_.info) return set_error(src_, QStringLiteral("Source file is not open"));
    if (!dst_.info) return set_error(dst_, QStringLiteral("Target file is not open"));
    rect_of_interest src_rect, dst_rect;
    if (!clipped_rect(src_, &src_rect))
        return set_error(src_, QStringLiteral("Source rectangle lies outside the picture"));
    if (!clipped_rect(dst_, &dst_rect))
        return set_error(dst_, QStringLiteral("Target rectangle lies outside the picture"));
    const QByteArray src_path = src_.path.toUtf8();
    const QByteArray dst_path = dst_.path.toUtf8();
    const uint count = length();
    // Only a target starting after the source and within its copied frames is refused. Source in
    // 10 with 5 frames refuses target in 12 and allows 15 or 8.
    if (same_file(src_path.toStdString(), dst_path.toStdString()) && src_.in->point() < dst_.in->point() &&
        uint64_t(dst_.in->point()) < uint64_t(src_.in->point()) + count)
        return set_error(dst_, QStringLiteral("Source and target frames overlap in the same file"));
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    if (dst_.info->get_property(&p) == 0 && state.truncated)
        return set_error(dst_, QString::fromStdString(state.reason));
    // Frames are read and written where the pages read them to be: a file
    // changed since then is read again, and nothing is written.
    if (orvex_io::stamp_of(src_path.toStdString()) != src_.stamp) return reload_changed(src_);
    std::unique_ptr<orvex_io::StampedWrite> guard(new orvex_io::StampedWrite(dst_path.toStdString(), dst_.stamp));
    if (guard->status() == orvex_error_code::in_use)
        return set_error(dst_, with_cause(QStringLiteral("Failed to create Inserter. Incompatible streams?"),
                                          result_cause(dst_path.toStdString(), orvex_error_code::in_use)));
    if (!guard->unchanged()) {
        guard.reset();
        return reload_changed(dst_);
    }

    // Aborts and drops an inserter left from the previous run.
    release_transfer();
    inserter_ = CoreFacade::instance().get_f2f_inserter(src_path.constData(), dst_path.constData(), src_.info.get(),
                                                        dst_.info.get(), this, 0);
    if (!inserter_)
        return set_error(dst_, with_cause(QStringLiteral("Failed to create Inserter. Incompatible streams?"),
                                          write_failure_cause(dst_path.toStdString())));

    // One property is reused for both rectangles, told apart by their last field (1 for the
    // source). In and out points are told apart by the second argument: 1 for the source, 0 for
    // the target.
    p = orvex_property{orvex_prop_region, &src_rect};
    inserter_->set_property(&p);
    p.value = &dst_rect;
    inserter_->set_property(&p);
    inserter_->set_in_point(src_.in->point(), 1);
    inserter_->set_in_point(dst_.in->point(), 0);
    inserter_->set_out_point(src_.out->point(), 1);
    inserter_->set_out_point(dst_.out->point(), 0);
    guard_ = std::move(guard);
    set_status(QString());

    // The target's player must not show frames while they are rewritten.
    src_.controller->pause();
    dst_.controller->pause();
    emit length_changed();
    // The run number is copied under the lock, so callbacks of this run carry it and later ones of
    // an older run are dropped.
    ++run_;
    {
        QMutexLocker lock(&listen_);
        listen_run_ = run_;
    }
    written_ = 0;
    expected_ = count;
    // frame_written subtracts target_in_ from frame numbers to give progress.
    target_in_ = dst_.in->point();
    src_in_ = src_.in->point();
    in_progress_ = true;
    emit in_progress_changed();
    progress_ = 0;
    emit progress_changed();
    inserter_->start();
}

void FileToFileModel::release_transfer() {
    if (!inserter_) return;
    inserter_->abort();
    inserter_.reset();
}

int FileToFileModel::process(std::shared_ptr<orvex_sample> sample) {
    // A null sample is not counted.
    if (!sample) return 0;
    QMutexLocker lock(&listen_);
    if (!listening_) return 0;
    const unsigned run = listen_run_;
    // A frame number of 103 with target in point 100 shows progress 3.
    const unsigned frame = sample->frame();
    QMetaObject::invokeMethod(
        this, [this, run, frame] { frame_written(run, frame); }, Qt::QueuedConnection);
    return 0;
}

int FileToFileModel::flush(int code) {
    QMutexLocker lock(&listen_);
    if (!listening_) return 0;
    const unsigned run = listen_run_;
    QMetaObject::invokeMethod(
        this, [this, run, code] { transfer_ended(run, code); }, Qt::QueuedConnection);
    return 0;
}

void FileToFileModel::frame_written(unsigned run, unsigned frame) {
    // Posts from an older run, or after the end, are ignored.
    if (run != run_ || !in_progress_) return;
    ++written_;
    progress_ = frame - target_in_;
    emit progress_changed();
}

void FileToFileModel::transfer_ended(unsigned run, int code) {
    // The processor may say it has ended more than once.
    if (run != run_ || !in_progress_) return;
    in_progress_ = false;
    emit in_progress_changed();
    progress_ = 0;
    emit progress_changed();

    // The inserter stays alive until the next apply or the destructor, so its tally is still
    // readable here.
    const orvex_frame_tally_value tally = get_frame_tally(inserter_.get());
    const std::string target = dst_.path.toStdString();
    // The target as the transfer left it is the file this page shows.
    if (guard_) {
        dst_.stamp = guard_->stamp();
        note_own_write(target, dst_.stamp);
        // When source and target are the same file, the source's stamp follows too, so the next
        // apply does not take the own write for an outside change.
        if (same_file(target, src_.path.toStdString())) src_.stamp = dst_.stamp;
    }
    guard_.reset();
    // Codes 1 and frames_failed are ends whose frames are then judged by the tally. Any other code
    // is a failed write, whose more specific write_failure_cause is preferred when there is one.
    if (code != 1 && code != orvex_error_code::frames_failed) {
        set_error(dst_, with_cause(QStringLiteral("Failed to write the target file"),
                                   code == orvex_error_code::write_failed && !write_failure_cause(target).empty()
                                       ? write_failure_cause(target)
                                       : write_cause(target, code)));
    } else if (tally.refused) {
        set_error(dst_, QString::fromUtf8(tally.cause));
    } else if (tally.written < tally.expected) {
        set_error(dst_, QString::fromStdString(failed_frames_text(tally)));
    } else if (written_ < expected_) {
        // Which file ended the run, as the processor found it; from the
        // frame counts where it said nothing.
        std::string cause = tally.cause;
        // Source in 95 with 10 frames expected in a 100-frame source gives "the source ends at
        // frame 99".
        if (cause.empty() && uint64_t(src_in_) + expected_ > src_.length)
            cause = "the source ends at frame " + std::to_string(int64_t(src_.length) - 1);
        else if (cause.empty() && uint64_t(target_in_) + expected_ > dst_.length)
            cause = "the target ends at frame " + std::to_string(int64_t(dst_.length) - 1);
        set_error(dst_, with_cause(QStringLiteral("Only %1 of %2 frames were copied").arg(written_).arg(expected_),
                                   cause));
    } else {
        // The last source frame is src_in_ + expected_ - 1: from 10 with 5 frames, 14.
        set_status(QStringLiteral("%1 frame%2 written to %3 (from frame %4) from %5 (frames %6 to %7)")
                       .arg(expected_)
                       .arg(expected_ == 1 ? QString() : QStringLiteral("s"))
                       .arg(dst_.path)
                       .arg(target_in_)
                       .arg(src_.path)
                       .arg(src_in_)
                       .arg(uint64_t(src_in_) + expected_ - 1));
    }
    // Show what the target holds now.
    dst_.controller->show_frame(uint(dst_.controller->player_position()));
}
