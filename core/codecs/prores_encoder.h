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

// The misspelt name is kept on purpose: callers use it.
class ORVEXPREcnoder {
public:
    static constexpr int kFrameStart = 156;  // size word, tag, 148-byte header

    ORVEXPREcnoder();
    ~ORVEXPREcnoder();
    ORVEXPREcnoder(const ORVEXPREcnoder&) = delete;
    ORVEXPREcnoder& operator=(const ORVEXPREcnoder&) = delete;

    // Builds the pictures and their budgets, with slices of 2^slice_log2
    // macroblocks (1, 2, 4 or 8; to merge into a stored frame, the
    // decoder's slice_log2()). False (and no pictures) for a size below
    // 1x1, a profile outside 0..5, an unknown source format, an interlace
    // mode outside 0..2 or a slice_log2 outside 0..3.
    bool init(int width, int height, int format, int profile, int interlace, int slice_log2 = 3);

    // Fetches and transforms the planes into every picture (fields split as
    // encode() does) for PRPicture::estimate_at / code_at, which code
    // with scales of the caller's choice. False when not initialised.
    bool transform(void** planes, int* pitches, int count);

    // Size of the frame read(dst) would write, or -1 when a picture cannot
    // be brought under its maximum (or the encoder is not initialised).
    // transform false re-quantises the coefficients of the last call only.
    int32_t encode(void** planes, int* pitches, int count, bool transform);

    // The whole frame; returns its size.
    uint32_t read(void* dst);
    // Merges the encoded rectangle into the stored frame in dst, which
    // the decoder decoded by rectangle: the rectangle's slices from this
    // encoder, every other slice byte for byte as stored; the stored frame
    // header stays (bytes 4 up to decoder->frame_start()), the pictures
    // follow it, and bytes 0..3 become `size` (the slot). Returns `size`, or 0 with dst
    // untouched when the last encode failed, the pictures do not match the
    // decoded rectangle, or the merged frame would not fit `size` bytes.
    uint32_t read(void* dst, int size, ORVEXPRDecoder* decoder);

    // Budget for re-encoding the decoded rectangle of a frame stored in a
    // slot of `length` bytes: the room the decoded slices take (with the
    // frame start, picture headers and size-table entries) plus the slot's
    // unused tail. -1 for a stored frame that is not ProRes or is larger
    // than its slot.
    static int64_t slot_budget(const void* stored, size_t length, const ORVEXPRDecoder& decoder);
    // encode() from the planes aiming the pictures at what the frame start
    // leaves of `budget`, then, while the frame is above the budget, a
    // bisection over the pictures' target (re-quantising only) until it
    // fits or the coarsest scale has been tried. The size (the encoder then
    // holds that frame), or -1 when no target fits. `frame_start`: the
    // bytes before the pictures in the frame the budget is for (a stored
    // frame's ORVEXPRDecoder::frame_start() when merging into it).
    int32_t encode_to_budget(void** planes, int* pitches, int count, int64_t budget, int frame_start = kFrameStart);

    // Codes with these two 64-byte matrices (a stored frame's own) in place
    // of the profile's, from now on, and writes them in the frame header;
    // null for the profile's again.
    void set_matrices(const uint8_t* luma, const uint8_t* chroma);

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
    int slice_log2() const { return slice_log2_; }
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
    int slice_log2_ = 3;
    int target_ = 0;
    ORVEXSemaphore* semaphore_ = nullptr;
    ORVEXThreadPool* pool_ = nullptr;
    // Reciprocals of the matrices set by set_matrices (empty: the profile's).
    std::vector<uint16_t> recip_luma_, recip_chroma_;
    uint8_t matrices_[128] = {};
    void apply_matrices();
    bool transformed_ = false;  // the pictures hold coefficients
    bool encoded_ = false;      // the last encode succeeded
};
