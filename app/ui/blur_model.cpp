/*
 * Runs the Frame Editor's jobs on the file a MediaInfoModel holds: blurring a pixel rectangle over
 * a frame range, exporting frames as PNG files into a folder, or inserting a PNG image. start
 * checks the range, the rectangle, the file's stamp and, for writing jobs, its write lock, then
 * builds an editor through CoreFacade with this model as its progress filter. process and flush
 * run on the core thread and post the position and the end to the GUI thread, where finish reports
 * the result and lets go of the write lock. The rectangle is kept in pixels, and update_rect
 * mirrors it to the controller as fractions of the picture.
 */
#include "blur_model.h"

#include "labels.h"
#include "media_info_model.h"
#include "page_file.h"

#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>

BlurModel::BlurModel(MediaInfoModel* media, QObject* parent) : QObject(parent), media_(media) {
    // Without a media model no connection is made, so the rectangle does not follow newly opened
    // pictures.
    if (!media) return;
    // Every open announces its picture's size: the rectangle becomes the
    // whole picture again, whichever page is on show.
    connect(media, &MediaInfoModel::width_changed, this, [this] {
        // Each setter runs update_rect, and a right edge of 0 becomes the width there, so after
        // both calls the horizontal span is the whole picture.
        set_x0(0);
        set_x1(media_->width());
    });
    connect(media, &MediaInfoModel::height_changed, this, [this] {
        set_y0(0);
        set_y1(media_->height());
    });
    // What the last job said was about the previous file.
    connect(media, &MediaInfoModel::file_path_changed, this, [this] {
        // An empty status is not announced again.
        if (status_.isEmpty()) return;
        status_.clear();
        emit status_changed();
    });
}

BlurModel::~BlurModel() {
    // The job calls back into this model until it has ended: it goes (and
    // joins its loop) before anything else of the model does.
    if (job_) job_->abort();
    // The job is released first, then the media information it read, then the write lock, so the
    // lock outlives the writer.
    job_.reset();
    job_info_.reset();
    guard_.reset();
    // in_progress_ still set means finish never ran. media_ is a QPointer, null if the media model
    // went first.
    if (in_progress_ && media_) media_->set_job_running(false);
}

void BlurModel::set_x0(uint v) { set_coordinate(x0_, v, &BlurModel::x0_changed); }
void BlurModel::set_x1(uint v) { set_coordinate(x1_, v, &BlurModel::x1_changed); }
void BlurModel::set_y0(uint v) { set_coordinate(y0_, v, &BlurModel::y0_changed); }
void BlurModel::set_y1(uint v) { set_coordinate(y1_, v, &BlurModel::y1_changed); }

// All four setters share this. The member-signal pointer picks the notify to emit. update_rect may
// also turn a zero x1_ or y1_ into the picture's size without emitting their signals.
void BlurModel::set_coordinate(uint& field, uint value, void (BlurModel::*changed)()) {
    if (field == value) return;
    field = value;
    update_rect();
    emit(this->*changed)();
}

// A zero right or bottom edge stands for the picture's edge. For example, 480, 1440, 270 and 810
// in a 1920x1080 picture give 0.25, 0.75, 0.25 and 0.75, passed as x0, x1, y0, y1.
void BlurModel::update_rect() {
    if (!media_) return;
    const uint width = media_->width(), height = media_->height();
    if (x1_ == 0) x1_ = width;
    if (y1_ == 0) y1_ = height;
    // The whole picture is not outlined; no picture, nothing to outline.
    if (!width || !height || (x0_ == 0 && x1_ == width && y0_ == 0 && y1_ == height)) {
        media_->controller()->set_rect(0, 0, 0, 0);
        return;
    }
    media_->controller()->set_rect(float(x0_) / float(width), float(x1_) / float(width), float(y0_) / float(height),
                                   float(y1_) / float(height));
}

// One frame, unless both cue points are set: start prefers them.
void BlurModel::apply(int frame) { start(Kind::blur, frame, frame, QString()); }

void BlurModel::save_png(int frame_in, int frame_out, QString path) {
    start(Kind::save_png, frame_in, frame_out, path);
}

void BlurModel::apply_img(int frame_in, int frame_out, QString path) {
    start(Kind::insert_png, frame_in, frame_out, path);
}

// Only asks the job to stop. Its end still comes through flush and finish.
void BlurModel::abort_process() {
    if (job_) job_->abort();
}

// The media model gets every status. This model's own signal fires only on a change.
void BlurModel::set_status(const QString& text) {
    if (media_) media_->set_status(text);
    if (status_ == text) return;
    status_ = text;
    emit status_changed();
}

// Errors go to the media model, and status_ stays as it was.
void BlurModel::fail(const QString& text) {
    if (media_) media_->set_error(text);
}

void BlurModel::start(Kind kind, int frame_in, int frame_out, const QString& path) {
    if (!media_) return;
    // A second job would release the running one's state under it.
    if (in_progress_) return fail(QStringLiteral("A job is already running"));
    std::shared_ptr<orvex_media_info> info = media_->info();
    if (!info) return fail(QStringLiteral("No file is open"));

    CuePoint* in = media_->in_point();
    CuePoint* out = media_->out_point();
    int64_t first = frame_in, last = frame_out;
    // Both cue points must be valid to replace the slot's frames. One alone is ignored.
    if (in->valid() && out->valid()) {
        first = in->point();
        last = out->point();
    }
    const uint frames = media_->length();
    // For a file of 100 frames, 10 to 99 passes, and 10 to 100 is refused because last must be
    // below 100.
    if (first < 0 || first > last || last >= int64_t(frames))
        return fail(QStringLiteral("Invalid frame range\nFrames %1 to %2 of a file of %3 frames")
                        .arg(first)
                        .arg(last)
                        .arg(frames));
    // Runs first so that zero right or bottom edges are the picture's size before they are
    // checked.
    update_rect();
    const uint width = media_->width(), height = media_->height();
    // Unsigned differences of a reversed rectangle would wrap to about
    // four billion.
    if (!(x0_ < x1_ && x1_ <= width && y0_ < y1_ && y1_ <= height))
        return fail(QStringLiteral("Invalid region\nLeft %1, Right %2, Top %3, Bottom %4 in a %5x%6 picture")
                        .arg(x0_)
                        .arg(x1_)
                        .arg(y0_)
                        .arg(y1_)
                        .arg(width)
                        .arg(height));

    const std::string media_path = media_->path().toStdString();
    const std::string chosen = url_to_path(path).toStdString();
    // Only the file the page read is written (or exported from): a job
    // built on a stale reading would put frames where they no longer are.
    std::unique_ptr<orvex_io::StampedWrite> guard;
    // An export only reads, so it takes no lock. A changed stamp makes the page read the file
    // again instead of running.
    if (kind == Kind::save_png) {
        if (orvex_io::stamp_of(media_path) != media_->stamp()) return media_->reload_changed();
    } else {
        // StampedWrite both takes the file's write lock and compares the stamp. in_use means the
        // lock could not be had.
        guard.reset(new orvex_io::StampedWrite(media_path, media_->stamp()));
        if (guard->status() == orvex_error_code::in_use)
            return fail(QStringLiteral("Failed to create Processor\n") +
                        QString::fromStdString(result_cause(media_path, orvex_error_code::in_use)));
        if (!guard->unchanged()) {
            // The lock is dropped before the reload reads the file again.
            guard.reset();
            return media_->reload_changed();
        }
    }
    // Every frame's export would fail into a folder that is not there.
    if (kind == Kind::save_png && !QFileInfo(QString::fromStdString(chosen)).isDir())
        return fail(QStringLiteral("PNG folder missing: ") + QString::fromStdString(chosen));
    // Only writing jobs refuse a file whose state reports it truncated. get_property returns 0
    // when it answered.
    if (kind != Kind::save_png) {
        orvex_file_state state;
        orvex_property p{orvex_prop_file_state, &state};
        if (info->get_property(&p) == 0 && state.truncated)
            return fail(QStringLiteral("Failed to create Processor\n") + QString::fromStdString(state.reason));
    }
    CoreFacade& core = CoreFacade::instance();
    std::shared_ptr<orvex_linear_editor> job;
    switch (kind) {
    case Kind::blur: job = core.get_editor(media_path.c_str(), info.get(), this); break;
    case Kind::save_png: {
        // The saver gets the chosen folder joined with the media file's name as its base.
        const std::string base = chosen + "/" + get_media_name(media_path);
        job = core.get_png_saver(media_path.c_str(), base.c_str(), info.get(), this);
        break;
    }
    case Kind::insert_png: job = core.get_img_inserter(media_path.c_str(), chosen.c_str(), info.get(), this); break;
    }
    if (!job) {
        // An export has no write cause. An insert with no write cause is explained by the PNG it
        // was given.
        std::string cause = kind == Kind::save_png ? std::string() : write_failure_cause(media_path);
        if (cause.empty() && kind == Kind::insert_png) cause = png_failure_cause(chosen);
        return fail(QStringLiteral("Failed to create Processor") +
                    (cause.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(cause)));
    }
    job_.reset();
    job_info_ = info;
    job_ = job;
    job_path_ = media_->path();
    job_kind_ = kind;
    job_folder_ = QString::fromStdString(chosen);
    // The one chosen path is the folder for an export and the image for an insert.
    job_image_ = QString::fromStdString(chosen);
    job_first_ = first;
    job_last_ = last;
    guard_ = std::move(guard);
    set_status(QString());

    // Frames 10 to 19 give a length of 10.
    length_ = int(last + 1 - first);
    position_ = 0;
    // Cleared before start, so process counts this job's frames from 0.
    reported_.store(0);
    emit length_changed();
    emit position_changed();
    in_progress_ = true;
    media_->set_job_running(true);
    emit in_progress_changed();

    job_->set_in_point(uint32_t(first), 1);
    // The out point is exclusive (last + 1), while the region's frame range is inclusive: frames
    // 10 to 19 give out point 20 and region 10 to 19.
    job_->set_out_point(uint32_t(last + 1), 1);
    // Width and height are positive, as the check above requires x0_ < x1_ and y0_ < y1_.
    rect_of_interest region{uint32_t(first), uint32_t(last), x0_, y0_, x1_ - x0_, y1_ - y0_, 0};
    orvex_property p{orvex_prop_region, &region};
    job_->set_property(&p);
    job_->start();
}

int BlurModel::process(std::shared_ptr<orvex_sample>) {
    // Runs on the core thread and ignores the sample itself. Only every eighth frame (8, 16, 24,
    // …) is posted, to limit queued calls.
    const uint32_t n = reported_.fetch_add(1) + 1;
    if (n % 8 == 0)
        QMetaObject::invokeMethod(
            this,
            [this, n] {
                position_ = int(n);
                emit position_changed();
            },
            Qt::QueuedConnection);
    return 0;
}

int BlurModel::flush(int code) {
    // The count is read here so that finish sees every frame reported before the end.
    const uint32_t n = reported_.load();
    QMetaObject::invokeMethod(this, [this, code, n] { finish(code, n); }, Qt::QueuedConnection);
    return 0;
}

void BlurModel::finish(int code, uint32_t frames) {
    // A second end, or one after no start, does nothing.
    if (!in_progress_) return;
    position_ = int(frames);
    emit position_changed();
    in_progress_ = false;
    if (media_) media_->set_job_running(false);
    emit in_progress_changed();

    const orvex_frame_tally_value tally = get_frame_tally(job_.get());
    // The file as our job left it is the one the page shows.
    if (guard_ && media_) media_->set_stamp(guard_->stamp());
    guard_.reset();
    // Complete means no write failure, no refusal, and at least the expected number of frames
    // written.
    const bool complete = code != orvex_error_code::write_failed && !tally.refused && tally.written >= tally.expected;
    const QString range = QStringLiteral("(frames %1 to %2)").arg(job_first_).arg(job_last_);
    // With no expected count in the tally, the frames process counted are used.
    const uint32_t done = tally.expected ? tally.written : frames;
    // An export's status is shown even when frames failed. The error below then follows it.
    if (job_kind_ == Kind::save_png) {
        set_status(QStringLiteral("%1 PNG file%2 written to %3")
                       .arg(done)
                       .arg(done == 1 ? QString() : QStringLiteral("s"))
                       .arg(job_folder_));
    } else if (complete && job_kind_ == Kind::insert_png) {
        set_status(QStringLiteral("%1 inserted into %2 frame%3 of %4 %5")
                       .arg(job_image_)
                       .arg(done)
                       .arg(done == 1 ? QString() : QStringLiteral("s"))
                       .arg(job_path_, range));
    } else if (complete) {
        set_status(QStringLiteral("Region blurred in %1 frame%2 of %3 %4")
                       .arg(done)
                       .arg(done == 1 ? QString() : QStringLiteral("s"))
                       .arg(job_path_, range));
    }
    // Only the first matching error is shown: write failure, then refusal, then missing frames.
    if (code == orvex_error_code::write_failed)
        fail(QStringLiteral("Failed to write the video file\n") +
             QString::fromStdString(write_cause(job_path_.toStdString(), code)));
    else if (tally.refused)
        fail(QString::fromUtf8(tally.cause));
    else if (tally.written < tally.expected)
        fail(QString::fromStdString(failed_frames_text(tally)));
    // The current frame again, from the changed file.
    if (media_) media_->controller()->show_frame(uint(media_->controller()->player_position()));
}
