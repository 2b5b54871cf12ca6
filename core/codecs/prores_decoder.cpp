#include "codecs/prores_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/prores_picture.h"
#include "runtime/media_id.h"
#include "runtime/orvex.h"
#include "runtime/thread_pool.h"
#include "runtime/work_crew.h"

namespace {

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline int be16s(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }

constexpr int kFixedHeaderEnd = 28;

// The picture header's slice shape: byte 7 holds log2 of the slice width
// in macroblocks (1, 2, 4 or 8) above log2 of its height. Returns the
// width's log2, -1 for a value the bitstream does not allow, or -2 for
// slices taller than one macroblock row (legal, not supported here).
int slice_shape(const uint8_t* p) {
    if ((p[7] & 15) != 0) return -2;
    const int log2 = p[7] >> 4;
    return log2 <= 3 ? log2 : -1;
}

// 1 when the picture header at p declares slices `log2` wide, `expected`
// of them.
int check_slices(const uint8_t* p, int log2, int expected) {
    const int shape = slice_shape(p);
    if (shape == -2) return orvex_error_code::not_supported;
    const int count = (p[5] << 8) | p[6];
    return shape == log2 && count == expected && expected > 0 ? 1 : 0;
}

}  // namespace

ORVEXPRDecoder::ORVEXPRDecoder() = default;
ORVEXPRDecoder::~ORVEXPRDecoder() = default;

void ORVEXPRDecoder::set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, bool alone) {
    if (pool == pool_ && semaphore == semaphore_ && alone == alone_) return;
    crew_.reset();
    pool_ = pool;
    semaphore_ = semaphore;
    alone_ = alone;
    if (!pool || !semaphore) return;
    if (alone) {
        const unsigned threads = std::min(semaphore->total, orvex_usable_threads());
        if (threads > 1) crew_ = std::make_unique<WorkCrew>(pool, threads - 1);
    } else if (semaphore->total > 1) {
        crew_ = std::make_unique<WorkCrew>(pool, semaphore->total - 1, 0, 0);
    }
}

// Returns 1 when the frame start is usable, else 0 or not_supported.
int ORVEXPRDecoder::read_header(const uint8_t* f, int size) {
    // The frame header's fixed fields end at byte 28.
    if (!f || size < kFixedHeaderEnd) return 0;
    if (std::memcmp(f + 4, "icpf", 4) != 0) return 0;
    // The header may leave out either matrix, or carry bytes beyond them;
    // its size field says where the first picture starts.
    const int start = static_cast<int>(prores_picture_offset(f, static_cast<size_t>(size)));
    if (!start) return 0;
    width_ = be16s(f + 16);
    height_ = be16s(f + 18);
    chroma_format_ = f[20] >> 6;
    interlace_ = (f[20] >> 2) & 3;
    // Alpha needs a fourth plane, which is not handled.
    if ((f[25] & 15) != 0) return orvex_error_code::not_supported;
    if (size < start + 8 || be32(f) < static_cast<uint32_t>(start + 8)) return 0;
    if (width_ < 1 || height_ < 1 || width_ > kMaxDimension || height_ > kMaxDimension) return 0;
    if (interlace_ == 3) return 0;
    frame_start_ = start;
    // A luma matrix left out is flat (all 4); a chroma matrix left out is
    // the luma one.
    alignas(16) uint8_t luma[64], chroma[64];
    const uint8_t* m = f + kFixedHeaderEnd;
    if (f[27] & 2) {
        std::memcpy(luma, m, 64);
        m += 64;
    } else {
        std::memset(luma, 4, 64);
    }
    std::memcpy(chroma, (f[27] & 1) ? m : luma, 64);
    if (std::memcmp(luma_, luma, 64) != 0 || std::memcmp(chroma_, chroma, 64) != 0) {
        std::memcpy(luma_, luma, 64);
        std::memcpy(chroma_, chroma, 64);
        for (auto& p : pictures_) p->forget_scales();
    }
    return 1;
}

bool ORVEXPRDecoder::prepare_pictures() {
    const int is444 = chroma_format_ == 3 ? 1 : 0;
    if (!pictures_.empty() && built_width_ == width_ && built_height_ == height_ &&
        built_interlace_ == (interlace_ != 0) && built_chroma_ == is444 && built_slice_log2_ == slice_log2_)
        return true;
    pictures_.clear();
    built_width_ = built_height_ = built_interlace_ = built_chroma_ = built_slice_log2_ = -1;
    const int fields = interlace_ ? 2 : 1;
    const int field_height = interlace_ ? height_ >> 1 : height_;
    for (int i = 0; i < fields; ++i) {
        auto picture = std::make_shared<PRPicture>(interlace_);
        if (!picture->init(width_, field_height, is444, luma_, chroma_, slice_log2_)) {
            pictures_.clear();
            return false;
        }
        pictures_.push_back(std::move(picture));
    }
    built_width_ = width_;
    built_height_ = height_;
    built_interlace_ = interlace_ != 0;
    built_chroma_ = is444;
    built_slice_log2_ = slice_log2_;
    return true;
}

// The frame start, then the first picture's slice count against the grid
// of the header's size: 1 when both are usable. The grid check comes
// before any buffer is sized for the picture, so a damaged size field
// cannot make the decoder, or a caller sizing planes by it, allocate
// gigabytes. `limit` receives the frame's extent.
int ORVEXPRDecoder::read_frame_start(const uint8_t* f, int size, uint32_t& limit) {
    const int header = read_header(f, size);
    if (header != 1) return header;
    // The frame's own size word bounds it when the slot is larger.
    limit = be32(f);
    if (limit > static_cast<uint32_t>(size)) limit = static_cast<uint32_t>(size);
    if (limit < static_cast<uint32_t>(frame_start_ + 8)) return 0;
    // A picture header of fewer than 8 bytes: the header size pointed
    // elsewhere than a picture (damage, not an unsupported slice shape).
    if ((f[frame_start_] >> 3) < 8) return 0;
    const int shape = slice_shape(f + frame_start_);
    if (shape == -2) return orvex_error_code::not_supported;
    if (shape < 0) return 0;
    slice_log2_ = shape;
    const int expected = PRPicture::grid_size(width_, interlace_ ? height_ >> 1 : height_, slice_log2_);
    return check_slices(f + frame_start_, slice_log2_, expected);
}

int ORVEXPRDecoder::run(const void* frame, int size, bool rect, int x, int y, int w, int h, const Target* target) {
    ready_ = false;
    const uint8_t* f = static_cast<const uint8_t*>(frame);
    uint32_t limit = 0;
    const int start = read_frame_start(f, size, limit);
    if (start != 1) return start;
    if (!prepare_pictures()) return orvex_error_code::out_of_memory;

    if (rect && interlace_) {
        y >>= 1;
        h >>= 1;
    }
    uint32_t offset = static_cast<uint32_t>(frame_start_);
    for (size_t i = 0; i < pictures_.size(); ++i) {
        PRPicture* picture = pictures_[i].get();
        picture->set_thread_pool(pool_, semaphore_);
        picture->set_crew(crew_.get());
        const int left = static_cast<int>(limit - offset);
        if (left < 8) return 0;
        // Both fields of a frame share the first one's slice grid.
        const int slices = check_slices(f + offset, slice_log2_, static_cast<int>(picture->slices().size()));
        if (slices != 1) return slices;
        int used;
        if (rect) {
            used = picture->decode_rect(f + offset, left, x, y, w, h);
        } else if (target) {
            uint8_t* planes[4];
            int pitches[4];
            const int count = field_planes(i, target->planes, target->pitches, target->count, planes, pitches);
            used = picture->decode_read(f + offset, left, planes, pitches, count);
        } else {
            used = picture->decode(f + offset, left);
        }
        if (used < 0) return orvex_error_code::out_of_memory;
        if (used == 0) return 0;
        offset += static_cast<uint32_t>(used);
        if (offset > limit) return 0;
    }
    ready_ = true;
    return 1;
}

int ORVEXPRDecoder::decode(const void* frame, int size) { return run(frame, size, false, 0, 0, 0, 0, nullptr); }

int ORVEXPRDecoder::decode_rect(const void* frame, int size, int x, int y, int w, int h) {
    return run(frame, size, true, x, y, w, h, nullptr);
}

int ORVEXPRDecoder::inspect(const void* frame, int size) {
    uint32_t limit = 0;
    return read_frame_start(static_cast<const uint8_t*>(frame), size, limit);
}

int ORVEXPRDecoder::decode_read(const void* frame, int size, void** planes, const int* pitches, int count) {
    const Target target{planes, pitches, planes && pitches ? count : 0};
    return run(frame, size, false, 0, 0, 0, 0, &target);
}

int ORVEXPRDecoder::field_planes(size_t i, void** planes, const int* pitches, int count, uint8_t** out,
                                 int* out_pitches) const {
    if (!planes || !pitches || count < 1) return 0;
    if (count > 4) count = 4;
    const bool interlaced = pictures_.size() == 2;
    // Bottom field first: the first coded field holds the odd rows.
    const bool odd_rows = interlaced && ((i == 1) != (interlace_ == 2));
    for (int p = 0; p < count; ++p) {
        uint8_t* base = static_cast<uint8_t*>(planes[p]);
        out[p] = base && odd_rows ? base + pitches[p] : base;
        out_pitches[p] = interlaced ? 2 * pitches[p] : pitches[p];
    }
    return count;
}

void ORVEXPRDecoder::read_out(void** planes, const int* pitches, int count, Mode mode, bool rect, int x, int y) {
    if (!ready_ || pictures_.empty()) return;
    const bool interlaced = pictures_.size() == 2;
    if (rect && interlaced) y >>= 1;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        uint8_t* dst[4];
        int pitch[4];
        const int n = field_planes(i, planes, pitches, count, dst, pitch);
        if (n == 0) return;
        PRPicture& p = *pictures_[i];
        if (rect) {
            if (mode == Mode::native) p.read_rect(dst, pitch, n, x, y);
            if (mode == Mode::as422) p.read_rect422(dst, pitch, n, x, y);
            if (mode == Mode::as444) p.read_rect444(dst, pitch, n, x, y);
        } else {
            if (mode == Mode::native) p.read(dst, pitch, n);
            if (mode == Mode::as422) p.read422(dst, pitch, n);
            if (mode == Mode::as444) p.read444(dst, pitch, n);
        }
    }
}

void ORVEXPRDecoder::read(void** planes, const int* pitches, int count, int) {
    read_out(planes, pitches, count, Mode::native, false, 0, 0);
}
void ORVEXPRDecoder::read422(void** planes, const int* pitches, int count) {
    read_out(planes, pitches, count, Mode::as422, false, 0, 0);
}
void ORVEXPRDecoder::read444(void** planes, const int* pitches, int count) {
    read_out(planes, pitches, count, Mode::as444, false, 0, 0);
}
void ORVEXPRDecoder::read_rect(void** planes, const int* pitches, int count, int x, int y) {
    read_out(planes, pitches, count, Mode::native, true, x, y);
}
void ORVEXPRDecoder::read_rect422(void** planes, const int* pitches, int count, int x, int y) {
    read_out(planes, pitches, count, Mode::as422, true, x, y);
}
void ORVEXPRDecoder::read_rect444(void** planes, const int* pitches, int count, int x, int y) {
    read_out(planes, pitches, count, Mode::as444, true, x, y);
}

int ORVEXPRDecoder::x() const { return pictures_.empty() ? 0 : pictures_[0]->x(); }
int ORVEXPRDecoder::y() const {
    if (pictures_.empty()) return 0;
    return pictures_.size() == 2 ? 2 * pictures_[0]->y() : pictures_[0]->y();
}
int ORVEXPRDecoder::w() const { return pictures_.empty() ? 0 : pictures_[0]->w(); }
int ORVEXPRDecoder::h() const {
    if (pictures_.empty()) return 0;
    return pictures_.size() == 2 ? 2 * pictures_[0]->h() : pictures_[0]->h();
}

int ORVEXPRDecoder::rect_size() const {
    uint32_t size = static_cast<uint32_t>(frame_start_);
    for (const auto& p : pictures_) size += p->rect_size();
    return static_cast<int>(size);
}

PRPicture* ORVEXPRDecoder::picture(size_t index) const {
    return index < pictures_.size() ? pictures_[index].get() : nullptr;
}
