// Scene-graph side of the video item: a textured quad whose texture is a
// framebuffer the frame texture renders into before each draw.
#pragma once

#include "frame_texture.h"

#include <QtCore/QRect>
#include <QtQuick/QSGDynamicTexture>
#include <QtQuick/QSGGeometryNode>
#include <QtQuick/QSGTextureMaterial>

#include <memory>

class QOpenGLFramebufferObject;
class QQuickWindow;

class RendererTexture final : public QSGDynamicTexture {
public:
    RendererTexture(int width, int height, FrameTextureP* frame, QQuickWindow* window);
    ~RendererTexture() override;

    int textureId() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    void bind() override;
    bool updateTexture() override;

    FrameTextureP* frame() { return frame_.get(); }
    void set_pending() { pending_ = true; }
    // The part of the framebuffer the picture is drawn into; the rest is
    // black.
    void set_viewport(const QRect& r) { viewport_ = r; }

private:
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    std::unique_ptr<FrameTextureP> frame_;
    QQuickWindow* window_;
    bool pending_ = false;
    QRect viewport_;
};

class RendererNode final : public QSGGeometryNode {
public:
    RendererNode(int width, int height, int format);
    ~RendererNode() override;

    void preprocess() override;

    bool built_for(int width, int height, int format) const {
        return width_ == width && height_ == height && format_ == format;
    }
    RendererTexture* texture() { return texture_.get(); }
    void set_texture(RendererTexture* texture);

private:
    QSGOpaqueTextureMaterial material_;
    QSGGeometry geometry_;
    std::unique_ptr<RendererTexture> texture_;
    int width_;
    int height_;
    int format_;
};
