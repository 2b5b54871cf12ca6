// The picture side of the video item: staging buffers narrowed to 8 bits,
// three single-channel textures and the YUV-to-RGB program. Render thread
// only, inside the scene graph's GL context.
#pragma once

#include "runtime/orvex.h"

#include <QtGui/qopengl.h>

#include <memory>
#include <vector>

class FrameTexture {
public:
    virtual ~FrameTexture() = default;
    virtual void size(unsigned& width, unsigned& height) const = 0;
    virtual void upload(const std::shared_ptr<orvex_sample>& sample, unsigned scale, int shift) = 0;
    virtual void bind_planes() = 0;
    virtual void render() = 0;
};

struct Selection {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool drawn() const { return x1 > 0 && y1 > 0; }
};

class FrameTextureP final : public FrameTexture {
public:
    // `shift` > 0 selects the 16-bit narrowing copy.
    FrameTextureP(unsigned width, unsigned height, unsigned h_div, unsigned v_div, int shift);
    ~FrameTextureP() override;
    FrameTextureP(const FrameTextureP&) = delete;
    FrameTextureP& operator=(const FrameTextureP&) = delete;

    void size(unsigned& width, unsigned& height) const override {
        width = width_;
        height = height_;
    }
    void upload(const std::shared_ptr<orvex_sample>& sample, unsigned scale, int shift) override;
    void bind_planes() override;
    void render() override;

    void set_matrix(int index) { matrix_ = index; }
    void set_selection(const Selection& s) { selection_ = s; }
    // The share of the texture's width that holds the picture.
    void set_visible_width(double share) { visible_width_ = share > 0 && share <= 1 ? float(share) : 1.0f; }
    unsigned chroma_width() const { return width_ / h_div_; }
    unsigned chroma_height() const { return height_ / v_div_; }

private:
    GLuint textures_[3] = {0, 0, 0};  // Y, U, V
    bool mirror_h_ = false;
    bool mirror_v_ = false;
    std::vector<uint8_t> planes_[3];
    Selection selection_;
    int matrix_ = 1;
    int one_shot_matrix_ = -1;
    float visible_width_ = 1.0f;
    unsigned width_;
    unsigned height_;
    unsigned h_div_;
    unsigned v_div_;
    bool wide_;
};
