// ProRes frame encoder: the frame start (size word, "icpf", frame header
// with both quantisation matrices) and one picture per progressive frame or
// per field, each brought under its budget by the picture's rate loop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PRPicture;
class ORVEXPRDecoder;
class ORVEXThreadPool;
struct ORVEXSemaphore;

class ORVEXPREcnoder {
public:
    static constexpr int kFrameStart = 156;  // size word, tag, 148-byte header

    ORVEXPREcnoder();
    ~ORVEXPREcnoder();
    ORVEXPREcnoder(const ORVEXPREcnoder&) = delete;
    ORVEXPREcnoder& operator=(const ORVEXPREcnoder&) = delete;

    // Builds the pictures and their budgets. False (and no pictures) for a
    // size below 1x1, a profile outside 0..5, an unknown source format or an
    // interlace mode outside 0..2.
    bool init(int width, int height, int format, int profile, int interlace);

    // Size of the frame read(dst) would write, or -1 when a picture cannot
    // be brought under its maximum (or the encoder is not initialised).
    // transform false re-quantises the coefficients of the last call only.
    int32_t encode(void** planes, int* pitches, int count, bool transform);

    // The whole frame; returns its size.
    uint32_t read(void* dst);
    // Merges the encoded rectangle into the stored frame in dst (its own
    // header kept); see the source for the checks made before writing.
    uint32_t read(void* dst, int size, ORVEXPRDecoder* decoder);

    // Bytes 0..155, the size word 0.
    int encode_header(void* dst) const;

    void set_target_size(int size);
    void set_target_size(int target, int max);
    void set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore);

    int width() const { return width_; }
    int height() const { return height_; }
    int format() const { return format_; }
    int profile() const { return profile_; }
    int interlace() const { return interlace_; }
    size_t picture_count() const { return pictures_.size(); }
    PRPicture* picture(size_t i) const { return i < pictures_.size() ? pictures_[i].get() : nullptr; }

    static bool is_supported_format(int format);

private:
    std::vector<std::shared_ptr<PRPicture>> pictures_;
    int width_ = 0;
    int height_ = 0;
    int format_ = 0;
    int profile_ = 0;
    int interlace_ = 0;
    int target_ = 0;
    ORVEXSemaphore* semaphore_ = nullptr;
    ORVEXThreadPool* pool_ = nullptr;
    bool transformed_ = false;  // the pictures hold coefficients
    bool encoded_ = false;      // the last encode succeeded
};
