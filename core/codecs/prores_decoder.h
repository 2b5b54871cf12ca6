// ORVEXPRDecoder: a stored ProRes frame decoded whole, or as the rectangle
// of slices that meets a region, into 12-bit samples in 16-bit planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PRPicture;
class ORVEXThreadPool;
struct ORVEXSemaphore;
class WorkCrew;

class ORVEXPRDecoder {
public:
    // Frame start with both matrices in the header: size word, "icpf",
    // 148-byte frame header. A header may leave either matrix out, or carry
    // more: frame_start() is the last frame's own.
    static constexpr int kFrameStart = 156;
    static constexpr int kMaxDimension = 16384;

    ORVEXPRDecoder();
    ~ORVEXPRDecoder();
    ORVEXPRDecoder(const ORVEXPRDecoder&) = delete;
    ORVEXPRDecoder& operator=(const ORVEXPRDecoder&) = delete;

    // Both are handed to the pictures before each decode; without them
    // every slice decodes on the calling thread. decode_read shares its
    // slices out between the calling thread and a crew of pool jobs (the
    // crew keeps its own count and leaves the semaphore's units alone).
    // `alone`: the decoder has the cores to itself, frames one after
    // another; its crew is at most as many threads as the process may run
    // on, and they wait a moment, spinning, for the next picture and the
    // last slices, so that back-to-back pictures never wait for a thread
    // to wake. Otherwise (other pictures or loops share the cores) the
    // crew has up to the semaphore's total of threads and never spins,
    // which would take the cores from the other work.
    void set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, bool alone = true);

    // 1 when every picture decoded; 0 for a damaged or truncated frame;
    // 14 (not supported) for a frame with alpha or slices taller than one
    // macroblock row. A header without matrices decodes with the defaults
    // (flat luma; chroma as luma). Slices of 1, 2,
    // 4 and 8 macroblocks are all decoded. Nothing of a rejected frame may be read out.
    int decode(const void* frame, int size);
    // Decodes only the slices that meet the rectangle (frame pixels, edges
    // included); the others keep their coded bytes. Same results.
    int decode_rect(const void* frame, int size, int x, int y, int w, int h);
    // Reads and checks the frame start and the first picture's slice count
    // only (width, height, chroma format, interlacing become known); same
    // results as decode for those, 1 when they are usable.
    int inspect(const void* frame, int size);
    // decode and read (stream's own layout) in one pass over the slices,
    // the cheaper way when the pixels are wanted at once: the samples go
    // straight into the planes and the decoder keeps none, so read() and
    // the others write nothing after it until the next decode or
    // decode_rect. On failure the planes may hold part of the frame.
    int decode_read(const void* frame, int size, void** planes, const int* pitches, int count);

    // The last decoded frame into planes Y', Cb, Cr (pitches in bytes):
    // in the stream's chroma layout, as 4:2:2, or as 4:4:4. Planes must hold
    // the frame rounded up to whole macroblocks (32 rows when interlaced).
    void read(void** planes, const int* pitches, int count, int format);
    void read422(void** planes, const int* pitches, int count);
    void read444(void** planes, const int* pitches, int count);
    // Only the decoded rectangle; frame position (x, y) lands at the
    // planes' origin (callers pass x() and y()).
    void read_rect(void** planes, const int* pitches, int count, int x, int y);
    void read_rect422(void** planes, const int* pitches, int count, int x, int y);
    void read_rect444(void** planes, const int* pitches, int count, int x, int y);

    int width() const { return width_; }
    int height() const { return height_; }
    bool is_444() const { return chroma_format_ == 3; }
    int field_order() const { return interlace_; }
    // log2 of the frame's widest slices in macroblocks (0..3: 1, 2, 4 or 8
    // macroblocks), from the first picture header. An encoder re-encoding
    // a rectangle to merge into this frame must use the same
    // (ORVEXPREcnoder::init).
    int slice_log2() const { return slice_log2_; }

    // The decoded rectangle, slice-aligned, in frame pixels.
    int x() const;
    int y() const;
    int w() const;
    int h() const;
    // Bytes the decoded slices take in the stored frame, with the frame
    // start, picture headers and size-table entries.
    int rect_size() const;

    // Bytes before the first picture of the last frame read: size word,
    // "icpf" and the frame header (156 when the header carries both
    // matrices, 28 when it carries none).
    int frame_start() const { return frame_start_; }

    // The quantisation matrices of the last frame read (64 bytes each), the
    // defaults where its header left them out.
    const uint8_t* luma_matrix() const { return luma_; }
    const uint8_t* chroma_matrix() const { return chroma_; }

    // Null when there is no such picture.
    PRPicture* picture(size_t index) const;
    size_t picture_count() const { return pictures_.size(); }

private:
    enum class Mode { native, as422, as444 };
    int read_header(const uint8_t* frame, int size);
    int read_frame_start(const uint8_t* frame, int size, uint32_t& limit);
    bool prepare_pictures();
    struct Target {
        void** planes;
        const int* pitches;
        int count;
    };
    int run(const void* frame, int size, bool rect, int x, int y, int w, int h, const Target* target);
    void read_out(void** planes, const int* pitches, int count, Mode mode, bool rect, int x, int y);
    // The planes and pitches that picture i writes into.
    int field_planes(size_t i, void** planes, const int* pitches, int count, uint8_t** out, int* out_pitches) const;

    std::vector<std::shared_ptr<PRPicture>> pictures_;
    int width_ = 0;
    int height_ = 0;
    int interlace_ = 0;
    int chroma_format_ = 0;
    int slice_log2_ = 3;
    int frame_start_ = kFrameStart;
    // Geometry the pictures were built for.
    int built_width_ = -1;
    int built_height_ = -1;
    int built_interlace_ = -1;
    int built_chroma_ = -1;
    int built_slice_log2_ = -1;
    bool ready_ = false;  // the last decode succeeded
    ORVEXThreadPool* pool_ = nullptr;
    ORVEXSemaphore* semaphore_ = nullptr;
    std::unique_ptr<WorkCrew> crew_;
    bool alone_ = true;
    alignas(64) uint8_t luma_matrix_[64] = {};
    alignas(64) uint8_t chroma_matrix_[64] = {};
    uint8_t* luma_ = luma_matrix_;
    uint8_t* chroma_ = chroma_matrix_;
};
