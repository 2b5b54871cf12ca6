#include "video_renderer.h"

#include "plane_copy.h"
#include "playback_controller.h"
#include "renderer_node.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {
const QEvent::Type repaint_event = QEvent::Type(1000);
}

QRect picture_rect(int width, int height, double aspect) {
    if (!(aspect > 0) || width <= 0 || height <= 0) return QRect(0, 0, width, height);
    int w = width, h = height;
    if (double(width) / double(height) > aspect)
        w = std::max(1, int(std::lround(height * aspect)));
    else
        h = std::max(1, int(std::lround(width / aspect)));
    return QRect((width - w) / 2, (height - h) / 2, w, h);
}

VideoRenderer::VideoRenderer(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

VideoRenderer::~VideoRenderer() {
    emit beforeDestroying();
    // A controller still pointing here would hand pictures to freed
    // memory; detaching waits for a hand-over in flight.
    if (controller_) controller_->detach_renderer(this);
    QMutexLocker locker(&lock_);
    latest_.reset();
}

int VideoRenderer::process(std::shared_ptr<orvex_sample> sample) {
    {
        QMutexLocker locker(&lock_);
        // Interleaved and float RGB pictures have no planes to show; they
        // leave the last picture on screen.
        if (sample && !pixfmt::can_show(sample->color_space())) return 0;
        latest_ = sample;
        if (sample) {
            format_ = sample->color_space();
            frame_width_ = unsigned((uint64_t(sample->width()) + 15) & ~uint64_t(15));
            picture_width_ = sample->width();
            frame_height_ = sample->height();
        }
    }
    request_repaint();
    return 0;
}

uint VideoRenderer::frame_width() const {
    QMutexLocker locker(&lock_);
    return frame_width_;
}

uint VideoRenderer::frame_height() const {
    QMutexLocker locker(&lock_);
    return frame_height_;
}

void VideoRenderer::set_controller(PlaybackController* controller) {
    if (controller_ == controller) return;
    if (controller_) controller_->detach_renderer(this);
    controller_ = controller;
    if (controller) controller->set_video_renderer(this);
    emit controller_changed();
}

void VideoRenderer::set_scale_factor(uint factor) {
    scale_factor_ = factor;
    emit scale_factor_changed();
    request_repaint();
}

void VideoRenderer::set_color_matrix(int matrix) {
    if (matrix == color_matrix_) return;
    color_matrix_ = matrix;
    request_repaint();
}

void VideoRenderer::set_rect(float x0, float x1, float y0, float y1) {
    // An outline taken away is drawn again too, or it would stay on show.
    const bool was_drawn = selection_.drawn();
    selection_ = Selection{x0, x1, y0, y1};
    if (selection_.drawn() || was_drawn) request_repaint();
}

void VideoRenderer::set_pixel_aspect(double aspect) {
    if (!(aspect > 0)) aspect = 1.0;
    if (aspect == pixel_aspect_) return;
    pixel_aspect_ = aspect;
    request_repaint();
}

QRect VideoRenderer::shown_picture_rect() const {
    unsigned fw, fh, pw;
    {
        QMutexLocker locker(&lock_);
        fw = frame_width_;
        fh = frame_height_;
        pw = picture_width_;
    }
    const unsigned shown_width = pw > 0 && pw <= fw ? pw : fw;
    if (fh == 0 || shown_width == 0) return QRect(0, 0, int(width()), int(height()));
    return picture_rect(int(width()), int(height()), double(shown_width) * pixel_aspect_ / double(fh));
}

void VideoRenderer::request_repaint() { QCoreApplication::postEvent(this, new QEvent(repaint_event)); }

bool VideoRenderer::event(QEvent* e) {
    if (e->type() == repaint_event) {
        update();
        e->accept();
        return true;
    }
    return QQuickItem::event(e);
}

QSGNode* VideoRenderer::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // One snapshot: the picture with the geometry and format it came with,
    // so a picture arriving meanwhile cannot meet textures of another size.
    std::shared_ptr<orvex_sample> sample;
    unsigned fw, fh, pw;
    int format;
    {
        QMutexLocker locker(&lock_);
        sample = latest_;
        fw = frame_width_;
        fh = frame_height_;
        pw = picture_width_;
        format = format_;
    }
    // The software backend has no GL context to host the textures.
    if (scale_factor_ == 0 || fw == 0 || fh == 0 || width() <= 0 || height() <= 0 ||
        !QOpenGLContext::currentContext() || !pixfmt::can_show(format)) {
        delete old;
        return nullptr;
    }
    const int w = int(width()), h = int(height());
    if (w <= 0 || h <= 0) {
        delete old;
        return nullptr;
    }

    auto* node = static_cast<RendererNode*>(old);
    bool rebuild = rebuild_pending_;
    unsigned tw = 0, th = 0;
    if (node && node->texture()) node->texture()->frame()->size(tw, th);
    if (!node || !node->built_for(w, h, format) || !node->texture() || tw != fw || th != fh) {
        delete old;
        node = new RendererNode(w, h, format);
        rebuild = true;
    }
    if (rebuild) {
        const unsigned h_div = pixfmt::is_444_cs(format) ? 1 : 2;
        const unsigned v_div = pixfmt::is_420_cs(format) ? 2 : 1;
        auto* frame = new FrameTextureP(fw, fh, h_div, v_div, pixfmt::bits_over_8(format));
        node->set_texture(new RendererTexture(w, h, frame, window()));
        rebuild_pending_ = false;
    }
    FrameTextureP* frame = node->texture()->frame();
    // The item keeps its 16:9 shape; the picture inside it keeps its own,
    // centred between black bars. Columns added to reach a multiple of 16
    // are left out of the picture.
    const unsigned shown_width = pw > 0 && pw <= fw ? pw : fw;
    frame->set_visible_width(double(shown_width) / double(fw));
    node->texture()->set_viewport(picture_rect(w, h, double(shown_width) * pixel_aspect_ / double(fh)));
    frame->set_matrix(color_matrix_);
    frame->set_selection(selection_);
    frame->upload(sample, scale_factor_, pixfmt::bits_over_8(format));
    node->texture()->set_pending();
    node->markDirty(QSGNode::DirtyMaterial);
    frames_drawn_.fetch_add(1);
    return node;
}
