/*
 * Scene-graph half of the video item. RendererNode is a quad covering the item, textured by a
 * RendererTexture whose framebuffer the frame texture renders into. The node asks for
 * preprocessing, so before each draw updateTexture renders the picture only when set_pending was
 * called since the last render.
 */
#include "renderer_node.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFramebufferObject>
#include <QtGui/QOpenGLFunctions>
#include <QtQuick/QQuickWindow>

RendererTexture::RendererTexture(int width, int height, FrameTextureP* frame, QQuickWindow* window)
    : fbo_(new QOpenGLFramebufferObject(width, height, GL_TEXTURE_2D)), frame_(frame), window_(window) {}

RendererTexture::~RendererTexture() = default;

int RendererTexture::textureId() const { return int(fbo_->texture()); }

QSize RendererTexture::textureSize() const { return fbo_->size(); }

void RendererTexture::bind() {
    // Binds the framebuffer's colour texture, not the frame's planes, for the scene graph to
    // sample.
    QOpenGLContext::currentContext()->functions()->glBindTexture(GL_TEXTURE_2D, fbo_->texture());
    updateBindOptions();
}

bool RendererTexture::updateTexture() {
    if (pending_) {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        // An unset viewport fills the whole framebuffer.
        const QRect r = viewport_.isValid() ? viewport_ : QRect(0, 0, fbo_->width(), fbo_->height());
        gl->glViewport(r.x(), r.y(), r.width(), r.height());
        frame_->bind_planes();
        fbo_->bind();
        frame_->render();
        fbo_->release();
        // Cleared after rendering, so a redraw without a new picture reuses what the framebuffer
        // already holds.
        pending_ = false;
        // Hand the scene graph back the state it expects.
        if (window_) window_->resetOpenGLState();
    }
    return true;
}

RendererNode::RendererNode(int width, int height, int format)
    : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4), width_(width), height_(height),
      format_(format) {
    geometry_.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    QSGGeometry::TexturedPoint2D* v = geometry_.vertexDataAsTexturedPoint2D();
    const float w = float(width), h = float(height);
    // The top corners take v = 1 and the bottom ones v = 0, turning the framebuffer's bottom-up
    // rows upright.
    v[0].set(0, 0, 0, 1);
    v[1].set(w, 0, 1, 1);
    v[2].set(0, h, 0, 0);
    v[3].set(w, h, 1, 0);
    material_.setFiltering(QSGTexture::Linear);
    setGeometry(&geometry_);
    setMaterial(&material_);
    // Without this flag the scene graph never calls preprocess.
    setFlag(QSGNode::UsePreprocess, true);
}

RendererNode::~RendererNode() = default;

void RendererNode::preprocess() {
    if (texture_) texture_->updateTexture();
}

void RendererNode::set_texture(RendererTexture* texture) {
    material_.setTexture(texture);
    // The node owns the texture; the old one is freed only after the material already points at
    // the new one.
    texture_.reset(texture);
    markDirty(QSGNode::DirtyMaterial);
}
