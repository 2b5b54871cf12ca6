// The QML item that shows a player's pictures. Core threads hand it
// pictures through `process`; it keeps only the latest, asks the GUI thread
// for a repaint, and the render thread converts the picture to RGB.
#pragma once

#include "frame_texture.h"
#include "runtime/orvex.h"

#include <QtCore/QMutex>
#include <QtCore/QRect>
#include <QtCore/QPointer>
#include <QtQuick/QQuickItem>

#include <atomic>
#include <memory>

class PlaybackController;

// Where a picture of display aspect `aspect` (width over height) is drawn
// inside an item of `width` x `height`: as large as fits, centred.
QRect picture_rect(int width, int height, double aspect);

class VideoRenderer : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(uint frame_width READ frame_width NOTIFY properties_changed)
    Q_PROPERTY(uint frame_height READ frame_height NOTIFY properties_changed)
    Q_PROPERTY(double aspect_ratio READ aspect_ratio NOTIFY aspect_ratio_changed)
    Q_PROPERTY(uint scale_factor READ scale_factor WRITE set_scale_factor NOTIFY scale_factor_changed)
    Q_PROPERTY(PlaybackController* controller READ controller WRITE set_controller NOTIFY controller_changed)

public:
    explicit VideoRenderer(QQuickItem* parent = nullptr);
    ~VideoRenderer() override;

    // Any thread.
    int process(std::shared_ptr<orvex_sample> sample);

    uint frame_width() const;
    uint frame_height() const;
    double aspect_ratio() const { return 16.0 / 9.0; }
    uint scale_factor() const { return scale_factor_; }
    PlaybackController* controller() const { return controller_; }

    void set_controller(PlaybackController* controller);
    void set_scale_factor(uint factor);
    void set_color_matrix(int matrix);
    void set_rect(float x0, float x1, float y0, float y1);
    void set_pixel_aspect(double aspect);
    // GUI thread: where the latest picture is drawn, in item coordinates.
    QRect shown_picture_rect() const;

    // Pictures converted on the render thread so far (for tests and tools
    // that wait for a drawn picture).
    unsigned long long frames_drawn() const { return frames_drawn_.load(); }

signals:
    void properties_changed();
    void aspect_ratio_changed();
    void scale_factor_changed();
    void beforeDestroying();
    void controller_changed();

protected:
    bool event(QEvent* e) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    void request_repaint();

    mutable QMutex lock_;
    // Guarded by lock_: the picture and the geometry it was taken with.
    std::shared_ptr<orvex_sample> latest_;
    unsigned frame_width_ = 1920;
    unsigned frame_height_ = 1080;
    unsigned picture_width_ = 1920;  // frame_width_ before rounding up
    int format_ = 1;

    // GUI thread; read by the render thread while the GUI thread is blocked.
    bool rebuild_pending_ = false;
    unsigned scale_factor_ = 1;
    int color_matrix_ = 0;
    double pixel_aspect_ = 1.0;
    Selection selection_;
    QPointer<PlaybackController> controller_;

    std::atomic<unsigned long long> frames_drawn_{0};
};
