// One ProRes picture: a progressive frame or one field. Owns the slice
// grid, the coefficient buffer and the encoder's output regions; runs the
// slice work as passes on the thread pool; writes the picture header and
// slice-size table. One class serves both forms:
//  - encoding: rate loop, encode, write_picture, merge into a stored
//    picture (prores_picture_encode.cpp);
//  - decoding: whole picture or a rectangle of slices, read-out into
//    16-bit planes (prores_picture_decode.cpp).
// Grid construction is shared (prores_picture_grid.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/prores_slice.h"

class ORVEXThreadPool;
struct ORVEXSemaphore;
class WorkCrew;

class PRPicture {
public:
    // Encoder output room per macroblock of a slice (8 macroblocks: 65536,
    // the most a slice's 16-bit size can state).
    static constexpr int kOutputBytesPerMacroblock = 8192;

    // One slice of the grid: macroblock count and top-left pixel.
    struct SliceGeometry {
        int macroblocks;
        int x;
        int y;
    };
    // Every macroblock row covered from the left by slices of
    // 2^slice_log2 macroblocks (1, 2, 4 or 8), then one each of the smaller
    // powers of two the row's width in macroblocks requires; rows in order.
    // Empty when width or height is below 1 or slice_log2 is outside 0..3.
    static std::vector<SliceGeometry> grid(int width, int height, int slice_log2 = 3);
    // grid(width, height, slice_log2).size() without building it.
    static int grid_size(int width, int height, int slice_log2 = 3);

    // `field` nonzero for a field picture (interlaced scan).
    explicit PRPicture(int field) : field_(field) {}
    PRPicture(const PRPicture&) = delete;
    PRPicture& operator=(const PRPicture&) = delete;

    // ---- encoding form ----
    bool init(int width, int height, int format, int profile, int maximum, int target, int slice_log2 = 3);
    // Coded picture size, or -1 when even the largest scale leaves it above
    // its maximum. `transform` false re-quantises the kept coefficients.
    int encode(void** planes, int* pitches, int count, bool transform);
    void set_target_size(int size);
    void set_target_size(int target, int max);
    // Codes with these reciprocal tables in place of the profile's (null
    // for the profile's); see PRSlice::set_reciprocals.
    void set_reciprocals(const uint16_t* luma, const uint16_t* chroma);
    // Scale-chosen coding, without the rate loop: transform() fetches and
    // transforms every slice once; then estimate_at() and code_at() take
    // one scale per slice (0 leaves the slice out) and answer the summed
    // sizes of the slices they took (header included), code_at() -1 when
    // a slice ran out of room or outgrew the size table.
    void transform(void** planes, int* pitches, int count);
    int64_t estimate_at(const std::vector<int>& scales);
    int64_t code_at(const std::vector<int>& scales);
    uint32_t write_picture(uint8_t* dst);
    // Merge: the rectangle's slices from this (encoding) picture, every
    // other slice byte for byte from the decoded picture's kept bytes.
    // Returns 0 and writes nothing when this picture's slices do not match
    // the decoded rectangle slice for slice (see merged_size).
    uint32_t write_picture(uint8_t* dst, const PRPicture& decoded);
    // Size of that merged picture, or -1 when the decoded picture's
    // non-final slices are not this picture's grid shifted to the
    // rectangle, or a slice has no bytes to write.
    int64_t merged_size(const PRPicture& decoded) const;

    // ---- decoding form ----
    // One slice's bytes in a coded picture.
    struct SliceSpan {
        const uint8_t* data;
        int size;
    };
    bool init(int width, int height, int is444, const uint8_t* luma_matrix, const uint8_t* chroma_matrix,
              int slice_log2 = 3);
    // Picture size, or 0 when the header's size exceeds `limit`; -1 when
    // the coefficient areas could not be allocated.
    int decode(const void* data, int limit);
    int decode_rect(const void* data, int limit, int x, int y, int w, int h);
    // decode followed by read, each slice's samples written straight into
    // the planes; the slices keep none (samples_kept() false), so the
    // reads below write nothing until the next decode or decode_rect.
    int decode_read(const void* data, int limit, uint8_t* const* planes, const int* pitches, int count);
    bool samples_kept() const { return samples_kept_; }
    void read(uint8_t* const* planes, const int* pitches, int count);
    void read422(uint8_t* const* planes, const int* pitches, int count);
    void read444(uint8_t* const* planes, const int* pitches, int count);
    void read_rect(uint8_t* const* planes, const int* pitches, int count, int x, int y);
    void read_rect422(uint8_t* const* planes, const int* pitches, int count, int x, int y);
    void read_rect444(uint8_t* const* planes, const int* pitches, int count, int x, int y);
    int x() const;
    int y() const;
    int w() const;
    int h() const;
    uint32_t rect_size() const;
    bool is_444() const { return chroma_ != 0; }
    // The frame's quantisation matrices changed: rebuild the slices'
    // dequantisation tables on their next decode.
    void forget_scales();

    // ---- both forms ----
    void set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore) {
        pool_ = pool;
        semaphore_ = semaphore;
    }
    // decode_read shares its slices out on the crew (null: the calling
    // thread decodes them all).
    void set_crew(WorkCrew* crew) { crew_ = crew; }
    const std::vector<std::shared_ptr<PRSlice>>& slices() const { return slices_; }
    int field() const { return field_; }
    // log2 of the widest slices, in macroblocks (0..3).
    int slice_log2() const { return slice_log2_; }
    int maximum() const { return maximum_; }
    int target() const { return target_; }

private:
    // ---- shared state ----
    std::vector<std::shared_ptr<PRSlice>> slices_;
    std::shared_ptr<uint8_t> output_;        // 65536 bytes per slice (encoding)
    int maximum_ = 0;
    int target_ = 0;
    int mb_budget_ = 0;                      // (target - 6 * slices) / macroblocks
    uint32_t mb_budget_fifth_ = 0;           // freeze threshold of the rate loop
    int field_ = 0;
    int slice_log2_ = 3;
    int chroma_ = 0;                         // 4:4:4 stream (decoding)
    int macroblocks_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<uint8_t> coefficients_;  // 3072 (encoding) / 1536 (decoding) bytes per macroblock
    bool samples_kept_ = false;              // the slices' areas hold the last decode (decoding)
    // Allocates the decoding areas if needed; false when that fails.
    bool ensure_areas();
    ORVEXSemaphore* semaphore_ = nullptr;
    ORVEXThreadPool* pool_ = nullptr;
    WorkCrew* crew_ = nullptr;
    // Where each slice of the last decode_read lies in the coded picture.
    std::vector<SliceSpan> spans_;
};
