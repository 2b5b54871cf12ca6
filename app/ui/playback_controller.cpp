/*
 * Sits at the end of a core player's video chain and carries its pictures to a VideoRenderer and
 * its state to QML. Core threads call process and set_property. Everything they touch (renderer,
 * player, duration, last sample, blank flag) is under the link_ mutex, and what QML reads is
 * changed only by lambdas queued onto the controller's own thread. The GUI-thread methods attach
 * the player and renderer, keep drawing settings so a renderer attaching later takes them, and
 * drive play, seek and frame steps. A step the player refuses as busy is retried from a
 * single-shot timer.
 */
#include "playback_controller.h"

#include "labels.h"
#include "page_file.h"
#include "video_renderer.h"

#include "pipeline/audio_renderer.h"
#include "runtime/sample.h"

#include <QtCore/QMetaObject>

PlaybackController::PlaybackController(QObject* parent) : QObject(parent) {
    // show_pending_frame restarts this 2 ms single-shot timer itself while the step is still
    // refused.
    pending_timer_.setSingleShot(true);
    pending_timer_.setInterval(2);
    connect(&pending_timer_, &QTimer::timeout, this, &PlaybackController::show_pending_frame);
}

PlaybackController::~PlaybackController() {
    // Taking the lock waits for a core thread inside process before the pointers are cleared.
    QMutexLocker locker(&link_);
    renderer_ = nullptr;
    player_ = nullptr;
}

int PlaybackController::set_property(const orvex_property* property) {
    // 5 is returned in every case, whether or not the property was used.
    if (!property) return 5;
    // The paused property always means paused; the state property carries its own flag.
    if (property->id == orvex_prop_pb_state && property->value)
        set_paused_later(static_cast<const orvex_pb_state_value*>(property->value)->paused != 0);
    else if (property->id == orvex_prop_paused)
        set_paused_later(true);
    return 5;
}

void PlaybackController::set_paused_later(bool paused) {
    // Queued, so paused_ and its signal change on the controller's thread, not on the calling core
    // thread.
    QMetaObject::invokeMethod(
        this,
        [this, paused] {
            paused_ = paused;
            emit player_paused_changed();
        },
        Qt::QueuedConnection);
}

int PlaybackController::process(std::shared_ptr<orvex_sample> sample) {
    QMutexLocker locker(&link_);
    // Pictures that were not decoded would show as noise or a flat colour.
    if (blank_pictures_ && sample && sample->color_space() != 9) {
        std::shared_ptr<orvex_sample> blank = create_planar_sample(9, 16, 16, sample->frame(), 0, 1);
        // If no blank can be made, the picture is dropped and nothing is recorded.
        if (!blank) return 0;
        blank->set_timecode(sample->timecode());
        sample = blank;
    }
    // Kept even with no renderer attached, so last_sample still gives the latest picture.
    last_sample_ = sample;
    if (!renderer_ || !sample) return 0;
    renderer_->process(sample);
    const unsigned frame = sample->frame();
    const unsigned timecode = sample->timecode();
    // Only frame and timecode are copied into the lambda; the sample itself is not passed on.
    QMetaObject::invokeMethod(
        this,
        [this, frame, timecode] {
            position_ = frame;
            timecode_ = timecode;
            emit player_position_changed();
            emit received(frame);
        },
        Qt::QueuedConnection);
    // The last frame pauses playback: with a duration of 100, frame 99 pauses. A duration of 0
    // wraps link_duration_ - 1 to UINT_MAX, so no lower frame pauses.
    if (player_ && frame >= link_duration_ - 1u) player_->pause_async();
    return 0;
}

std::shared_ptr<orvex_sample> PlaybackController::last_sample() {
    QMutexLocker locker(&link_);
    return last_sample_;
}

QString PlaybackController::tc_position() const {
    // No file, no timecode.
    if (!player_) return QString();
    // A zero denominator (never given by the models) reads as 1.
    const uint64_t den = rate_den_ ? rate_den_ : 1;
    // The rate is rounded up to whole frames: 30000/1001 gives 30, and 25/1 gives 25.
    const uint32_t rate = uint32_t((uint64_t(rate_num_) + den - 1) / den);
    return QStringLiteral("%1 / %2").arg(tc_display(timecode_, rate, drop_)).arg(position_);
}

void PlaybackController::set_player(orvex_player* player, int duration, uint rate_numerator, uint rate_denominator,
                                    int timecode, int drop) {
    // The view is reset to paused and any held step dropped before the player changes, so a retry
    // cannot reach the new player with the old frame.
    paused_ = true;
    pending_frame_ = -1;
    pending_timer_.stop();
    emit player_paused_changed();
    {
        // This lock is what makes set_player wait until no core thread is still in process with
        // the old player.
        QMutexLocker locker(&link_);
        player_ = player;
        link_duration_ = unsigned(duration);
    }
    duration_ = unsigned(duration);
    rate_num_ = rate_numerator;
    rate_den_ = rate_denominator;
    timecode_start_ = unsigned(timecode);
    drop_ = drop;
    position_ = 0;
    timecode_ = unsigned(timecode);
    // Each file starts on its first audio track, and the sound output is then read again.
    if (player) player->set_audio_track(0);
    update_sound_output();
    emit player_duration_changed();
    emit player_position_changed();
}

void PlaybackController::set_video_renderer(VideoRenderer* renderer) {
    {
        QMutexLocker locker(&link_);
        renderer_ = renderer;
    }
    if (renderer) {
        // A renderer that attaches takes the settings kept here, so a rebuilt page draws as
        // before.
        renderer->set_color_matrix(matrix_);
        renderer->set_rect(rect_[0], rect_[1], rect_[2], rect_[3]);
        renderer->set_pixel_aspect(pixel_aspect_);
    }
}

void PlaybackController::set_pixel_aspect(double aspect) {
    // Zero, negative and NaN all become 1, square pixels.
    pixel_aspect_ = aspect > 0 ? aspect : 1.0;
    if (renderer_) renderer_->set_pixel_aspect(pixel_aspect_);
}

void PlaybackController::detach_renderer(VideoRenderer* renderer) {
    QMutexLocker locker(&link_);
    // Only the attached renderer is detached, so a renderer being replaced cannot clear its
    // successor.
    if (renderer_ == renderer) renderer_ = nullptr;
}

void PlaybackController::reset_renderer() {
    QMutexLocker locker(&link_);
    renderer_ = nullptr;
}

void PlaybackController::set_rect(float x0, float x1, float y0, float y1) {
    rect_[0] = x0;
    rect_[1] = x1;
    rect_[2] = y0;
    rect_[3] = y1;
    if (renderer_) renderer_->set_rect(x0, x1, y0, y1);
}

void PlaybackController::set_color_matrix(int matrix) {
    // The renderer is told even when the value is unchanged; only the signal depends on a change.
    const bool changed = matrix_ != matrix;
    matrix_ = matrix;
    if (renderer_) renderer_->set_color_matrix(matrix);
    if (changed) emit color_matrix_changed();
}

void PlaybackController::set_picture_note(const QString& note) {
    {
        QMutexLocker locker(&link_);
        // Set under the lock because process reads it on core threads; the note text itself stays
        // on the GUI thread.
        blank_pictures_ = !note.isEmpty();
    }
    if (note == picture_note_) return;
    picture_note_ = note;
    emit picture_note_changed();
}

void PlaybackController::show_blank() {
    // A 16×16 format-9 sample at frame 0 goes through process like any picture, so it also becomes
    // last_sample_ and, with a renderer attached, queues position 0.
    std::shared_ptr<orvex_sample> blank = create_planar_sample(9, 16, 16, 0, 0, 1);
    if (blank) process(blank);
}

// The player is only ever replaced on the GUI thread, where these run.
bool PlaybackController::play() {
    pending_frame_ = -1;
    // Clearing the held step first keeps a retry from pulling the player back once play starts.
    return player_ && player_->play() == 0;
}
bool PlaybackController::pause() { return player_ && player_->pause() == 0; }
bool PlaybackController::seek(uint frame) {
    pending_frame_ = -1;
    return player_ && player_->seek(frame) == 0;
}

bool PlaybackController::show_frame(uint frame) {
    if (!player_) return false;
    const int rc = player_->show_frame(frame);
    if (rc == 0) {
        pending_frame_ = -1;
        return true;
    }
    // The position of a step is told before its loop is at rest again; a
    // key pressed in that moment waits for it instead of being dropped.
    if (rc != orvex_error_code::busy || !paused_) return false;
    pending_frame_ = int(frame);
    pending_tries_ = 0;
    pending_timer_.start();
    return true;
}

void PlaybackController::show_pending_frame() {
    if (!player_ || pending_frame_ < 0) return;
    // The retry ends once the frame is shown, playback resumes, or after 1000 tries, at least two
    // seconds at 2 ms each.
    if (player_->show_frame(unsigned(pending_frame_)) == 0 || !paused_ || ++pending_tries_ > 1000) {
        pending_frame_ = -1;
        return;
    }
    pending_timer_.start();
}

void PlaybackController::set_audio_track(uint index) {
    if (player_) player_->set_audio_track(index);
    update_sound_output();
}

void PlaybackController::update_sound_output() {
    orvex_sound_output_value output;
    if (player_) {
        orvex_property asked{orvex_prop_sound_output, &output};
        player_->get_property(&asked);
    }
    // No device while the file has sound means nothing is playing it, and only the clock keeps
    // time.
    const bool no_sound = output.has_sound && !output.device;
    if (no_sound != no_sound_output_) {
        no_sound_output_ = no_sound;
        emit no_sound_output_changed();
    }
}

void CuePoint::set_point(uint point) {
    // Signals fire only on a change, but the first set always marks the point valid.
    if (point_ != point) {
        point_ = point;
        emit point_changed();
        emit progress_point_changed();
    }
    if (!valid_) {
        valid_ = true;
        emit valid_changed();
    }
}

// reset always signals valid_changed, even when the point was already invalid; the point is kept,
// and its progress now measures against the new length.
void CuePoint::reset(uint length) {
    length_ = length;
    valid_ = false;
    emit valid_changed();
}
