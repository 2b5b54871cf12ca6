// Between a core player and QML: the last filter of the player's video
// chain. Pictures arrive on core threads; what QML sees changes on the GUI
// thread only.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/orvex.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <memory>

class VideoRenderer;

// Horizontal over vertical spacing of a track's pixels; 1 when the file
// says nothing or something no picture could mean (beyond 1:10 or 10:1).
inline double pixel_aspect_of(const orvex_video_info& v) {
    if (!v.pixel_aspect_h || !v.pixel_aspect_v) return 1.0;
    const double aspect = double(v.pixel_aspect_h) / double(v.pixel_aspect_v);
    return aspect >= 0.1 && aspect <= 10.0 ? aspect : 1.0;
}

class PlaybackController : public QObject, public EndFilter {
    Q_OBJECT
    Q_PROPERTY(int player_position READ player_position NOTIFY player_position_changed)
    Q_PROPERTY(int player_duration READ player_duration NOTIFY player_duration_changed)
    Q_PROPERTY(bool player_paused READ player_paused NOTIFY player_paused_changed)
    Q_PROPERTY(QString tc_position READ tc_position NOTIFY player_position_changed)
    // The open file has sound but no sound device plays it: the clock
    // alone keeps time.
    Q_PROPERTY(bool no_sound_output READ no_sound_output NOTIFY no_sound_output_changed)
    // One line over the picture when this program does not draw the
    // file's pictures; empty otherwise.
    Q_PROPERTY(QString picture_note READ picture_note NOTIFY picture_note_changed)
    // The colour matrix the picture is drawn with: the file's when it is
    // opened, then the user's choice, kept across page switches.
    Q_PROPERTY(int color_matrix READ color_matrix NOTIFY color_matrix_changed)

public:
    explicit PlaybackController(QObject* parent = nullptr);
    ~PlaybackController() override;

    // orvex_filter; process and set_property run on core threads.
    const char* name() override { return "MediaInfo renderer filter"; }
    int set_property(const orvex_property* property) override;
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int) override { return 6; }

    int player_position() const { return int(position_); }
    int player_duration() const { return int(duration_); }
    bool player_paused() const { return paused_; }
    bool no_sound_output() const { return no_sound_output_; }
    QString tc_position() const;
    QString picture_note() const { return picture_note_; }
    int color_matrix() const { return matrix_; }

    // GUI thread. The player is not owned; set_player(nullptr, 1, 0, 1, 0, 0)
    // ends a file's playback and returns only when no core thread is still
    // inside a call that uses the old player.
    void set_player(orvex_player* player, int duration, uint rate_numerator, uint rate_denominator, int timecode,
                    int drop);
    void set_video_renderer(VideoRenderer* renderer);
    // Detaches `renderer` if it is the one attached; waits for a hand-over
    // in flight.
    void detach_renderer(VideoRenderer* renderer);
    void set_rect(float x0, float x1, float y0, float y1);
    // GUI thread. The shape of the file's pixels, horizontal over vertical
    // spacing (1 for square); the picture is drawn at the display aspect
    // it gives, with bars.
    void set_pixel_aspect(double aspect);
    double pixel_aspect() const { return pixel_aspect_; }
    void show_blank();
    // GUI thread. A non-empty note makes every picture received the blank
    // one (position and timecode still follow the player) and is shown
    // over it; an empty note draws pictures again.
    void set_picture_note(const QString& note);

    std::shared_ptr<orvex_sample> last_sample();

public slots:
    bool play();
    bool pause();
    bool seek(uint frame);
    bool set_in_point(uint) { return false; }
    bool set_out_point(uint) { return false; }
    bool show_frame(uint frame);
    void set_audio_track(uint index);
    void set_color_matrix(int matrix);
    void reset_renderer();

signals:
    void received(uint frame);
    void out_point_passed();
    void player_duration_changed();
    void player_position_changed();
    void player_paused_changed();
    void no_sound_output_changed();
    void picture_note_changed();
    void color_matrix_changed();

private:
    // Reads what the player's sound output is (it may reopen on a track
    // switch) and tells the view.
    void update_sound_output();
    void set_paused_later(bool paused);
    void show_pending_frame();

    // Guards what core threads read: the renderer, the player and the
    // duration, and the last sample.
    QMutex link_;
    VideoRenderer* renderer_ = nullptr;
    orvex_player* player_ = nullptr;
    unsigned link_duration_ = 1;
    std::shared_ptr<orvex_sample> last_sample_;
    bool blank_pictures_ = false;

    // GUI thread only.
    unsigned position_ = 0;
    unsigned timecode_ = 0;
    int drop_ = 0;
    unsigned duration_ = 1;
    unsigned rate_num_ = 0;
    unsigned rate_den_ = 1;
    unsigned timecode_start_ = 0;
    bool paused_ = true;
    // A frame asked for while the player still shows the previous one:
    // shown as soon as it is free, so quick steps are not lost.
    int pending_frame_ = -1;
    int pending_tries_ = 0;
    QTimer pending_timer_;
    bool no_sound_output_ = false;
    QString picture_note_;
    // What the picture is drawn with; a renderer that attaches (a page
    // was rebuilt) takes them, so a page switch changes nothing on show.
    int matrix_ = 0;
    float rect_[4] = {0, 0, 0, 0};
    double pixel_aspect_ = 1.0;
};

class CuePoint : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint point READ point WRITE set_point NOTIFY point_changed)
    Q_PROPERTY(bool valid READ valid NOTIFY valid_changed)
    Q_PROPERTY(double progress_point READ progress_point NOTIFY progress_point_changed)

public:
    explicit CuePoint(QObject* parent = nullptr) : QObject(parent) {}

    uint point() const { return point_; }
    bool valid() const { return valid_; }
    // Where the point lies along the timeline; 0 on a timeline of length 0.
    double progress_point() const { return length_ ? double(point_) / double(length_) : 0.0; }

    void set_point(uint point);
    void reset(uint length);

signals:
    void point_changed();
    void valid_changed();
    void progress_point_changed();

private:
    bool valid_ = false;
    uint point_ = 0;
    uint length_ = 1;
};
