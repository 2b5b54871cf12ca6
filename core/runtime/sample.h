// Samples (coded frames, pictures, audio) and 64-byte-aligned buffers.
#pragma once

#include "orvex.h"

#include <memory>
#include <mutex>
#include <vector>

// A block of n bytes whose address is a multiple of 64; null when malloc
// fails or n is too large to be padded.
std::shared_ptr<void> orvex_smart_alloc(unsigned int n);
void orvex_free(void* block);
unsigned int align_64(unsigned int n);

// The frame, timecode, duration, picture size, flags and type both kinds of
// sample keep alike; a sample has no properties.
class SampleFields : public orvex_sample {
public:
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }

    unsigned int frame() override { return frame_; }
    unsigned int timecode() override { return timecode_; }
    unsigned int duration() override { return duration_; }
    unsigned int width() override { return width_; }
    unsigned int height() override { return height_; }
    int flags() override { return flags_; }
    int type() override { return type_; }
    void set_flags(int v) override { flags_ = v; }
    void set_timecode(unsigned int v) override { timecode_ = v; }
    void set_frame(unsigned int v) override { frame_ = v; }
    void set_duration(unsigned int v) override { duration_ = v; }
    void set_width(unsigned int v) override { width_ = v; }
    void set_heigth(unsigned int v) override { height_ = v; }

protected:
    // The timecode starts as the frame number.
    SampleFields(int type, int flags, unsigned int frame, unsigned int duration, unsigned int width,
                 unsigned int height)
        : type_(type), flags_(flags), frame_(frame), timecode_(frame), duration_(duration), width_(width),
          height_(height) {}

    int type_;
    int flags_;
    unsigned int frame_;
    unsigned int timecode_;
    unsigned int duration_;
    unsigned int width_;
    unsigned int height_;
};

class BasicSample final : public SampleFields {
public:
    BasicSample(int type, unsigned int size, unsigned int frame);

    const char* name() override { return "basic sample"; }

    std::shared_ptr<orvex_sample> clone() override;
    int clone(unsigned char**, int*) override { return orvex_error_code::not_supported; }
    unsigned char* data(unsigned int) override { return static_cast<unsigned char*>(buffer_.get()); }
    unsigned int planes() override { return 1; }
    unsigned int size(unsigned int) override { return size_; }
    int pitch(unsigned int) override { return static_cast<int>(pitch_); }
    int color_space() override { return color_space_; }

private:
    friend std::shared_ptr<orvex_sample> create_basic_sample(void*, unsigned int, int, unsigned int);
    unsigned int size_;
    unsigned int pitch_ = 1;
    int color_space_ = 10;
    std::shared_ptr<void> buffer_;
};

class PlanarSample final : public SampleFields {
public:
    PlanarSample(int format, unsigned int width, unsigned int height, unsigned int frame, int flags,
                 unsigned int duration);

    const char* name() override { return "Planar sample"; }

    std::shared_ptr<orvex_sample> clone() override { return nullptr; }
    int clone(unsigned char** planes, int* pitches) override;
    unsigned char* data(unsigned int p) override {
        return p < 4 ? static_cast<unsigned char*>(planes_[p].get()) : nullptr;
    }
    unsigned int planes() override { return format_ == 13 ? 4 : 3; }
    unsigned int size(unsigned int p) override { return p < 4 ? sizes_[p] : 0; }
    int pitch(unsigned int p) override { return p < 4 ? static_cast<int>(pitches_[p]) : 0; }
    int color_space() override { return format_; }

    // False when a plane could not be allocated.
    bool valid() const { return valid_; }

private:
    friend class PicturePool;
    // Planes borrowed from a pooled set: nothing is allocated or cleared.
    PlanarSample(int format, unsigned int width, unsigned int height, unsigned int frame, int flags,
                 unsigned int duration, const std::shared_ptr<void>& set, void* const* planes,
                 const unsigned int* pitches, const unsigned int* sizes);
    unsigned int sizes_[4] = {0, 0, 0, 0};
    unsigned int pitches_[4] = {0, 0, 0, 0};
    int format_;
    std::shared_ptr<void> planes_[4];
    bool valid_ = true;
};

// Empty on allocation failure. A sample whose buffer cannot be allocated
// is not returned either: callers never see a null buffer.
std::shared_ptr<orvex_sample> create_basic_sample(void* data, unsigned int size, int type, unsigned int frame);
// Empty when the sample or one of its planes cannot be allocated, or when
// a plane would not fit in 32 bits.
std::shared_ptr<orvex_sample> create_planar_sample(int format, unsigned int width, unsigned int height,
                                                   unsigned int frame, int flags, unsigned int duration);

// Plane sets of one shape handed out again once the picture that held them
// is released, so that a stream of pictures is not allocated and cleared
// one by one. A new set is cleared once; a reused one keeps the samples of
// its last picture, which a decoder that writes every macroblock covers.
// Pictures may outlive the pool: their sets are then freed.
class PicturePool {
public:
    // `keep`: free sets held for reuse at most.
    explicit PicturePool(unsigned int keep = 8);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // As create_planar_sample; a set of another shape empties the pool.
    std::shared_ptr<orvex_sample> take(int format, unsigned int width, unsigned int height, unsigned int frame,
                                       int flags, unsigned int duration);

    struct PlaneSet;
    struct Shelf;

private:
    std::shared_ptr<Shelf> shelf_;
};
