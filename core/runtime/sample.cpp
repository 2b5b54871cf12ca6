/*
 * Hands out 64-byte-aligned blocks owned by shared_ptr and builds two kinds of sample on them: a
 * one-buffer sample that copies the caller's bytes, and a planar picture whose three or four
 * planes are allocated and zeroed. orvex_smart_alloc pads each malloc by 127 bytes and stores the
 * malloc pointer just below the aligned address, where orvex_free reads it back, so every block
 * must come from orvex_smart_alloc. PicturePool reuses whole plane sets: take wraps a set in a
 * shared_ptr whose deleter puts it back on the Shelf it shares with the pool, and each plane of
 * the returned picture shares that owner.
 */
#include "sample.h"

#include "media_id.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// block must be null or an address from orvex_smart_alloc, whose malloc pointer sits in the bytes
// 64 below it.
void orvex_free(void* block) {
    if (!block) return;
    void* start;
    std::memcpy(&start, static_cast<unsigned char*>(block) - 64, sizeof start);
    std::free(start);
}

std::shared_ptr<void> orvex_smart_alloc(unsigned int n) {
    // n + 127 must not wrap in 32 bits.
    if (n > 0xFFFFFFFFu - 127u) return std::shared_ptr<void>();
    void* start = std::malloc(static_cast<size_t>(n) + 127u);
    if (!start) return std::shared_ptr<void>();
    // Rounding start + 127 down to a multiple of 64 puts the block 64 to 127 bytes past start:
    // room for the stored pointer below it and n bytes before the padded end. Start 0x1000 gives
    // 0x1040 (64 past); start 0x1008 gives 0x1080 (120 past).
    uintptr_t a = (reinterpret_cast<uintptr_t>(start) + 127u) & ~uintptr_t(63);
    unsigned char* block = reinterpret_cast<unsigned char*>(a);
    std::memcpy(block - 64, &start, sizeof start);
    try {
        return std::shared_ptr<void>(block, orvex_free);
    } catch (...) {
        std::free(start);
        throw;
    }
}

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128.
unsigned int align_64(unsigned int n) { return (n + 63u) & ~63u; }

// Flags start at 0, duration at 1 and the picture size at 0; create_basic_sample attaches the
// buffer.
BasicSample::BasicSample(int type, unsigned int size, unsigned int frame)
    : SampleFields(type, 0, frame, 1, 0, 0), size_(size) {}

// The copy gets new bytes, the frame and type, but its flags restart at 0 and its timecode at the
// frame.
std::shared_ptr<orvex_sample> BasicSample::clone() {
    return create_basic_sample(buffer_.get(), size_, type_, frame_);
}

std::shared_ptr<orvex_sample> create_basic_sample(void* data, unsigned int size, int type, unsigned int frame) {
    std::shared_ptr<BasicSample> s(new (std::nothrow) BasicSample(type, size, frame));
    if (!s) return nullptr;
    s->buffer_ = orvex_smart_alloc(size);
    // A null buffer means malloc failed or size was too large; the half-built sample is dropped.
    // Size 0 still allocates the padding and copies nothing.
    if (!s->buffer_) return nullptr;
    if (data && size) std::memcpy(s->buffer_.get(), data, size);
    return s;
}

PlanarSample::PlanarSample(int format, unsigned int width, unsigned int height, unsigned int frame, int flags,
                           unsigned int duration)
    : SampleFields(128, flags, frame, duration, width, height), format_(format) {
    // Format 13 has four planes; every other format has three.
    unsigned int count = format == 13 ? 4 : 3;
    // Pitches are 32-bit: no format takes more than 4 bytes a pixel.
    if (uint64_t(width) * 4 + 63 > 0xFFFFFFFFull) {
        // valid_ false tells create_planar_sample to discard the sample; planes already allocated
        // are freed with it.
        valid_ = false;
        return;
    }
    for (unsigned int p = 0; p < count; ++p) {
        unsigned int pitch = plane_pitch(format, width, static_cast<int>(p));
        uint64_t bytes = uint64_t(pitch) * height;
        // The 127-byte padding of orvex_smart_alloc must still fit in 32 bits.
        if (bytes > 0xFFFFFFFFull - 127u) {
            valid_ = false;
            return;
        }
        planes_[p] = orvex_smart_alloc(static_cast<unsigned int>(bytes));
        if (!planes_[p]) {
            valid_ = false;
            return;
        }
        // A fresh picture starts with every plane zeroed.
        std::memset(planes_[p].get(), 0, static_cast<size_t>(bytes));
        pitches_[p] = pitch;
        sizes_[p] = static_cast<unsigned int>(bytes);
    }
}

// Copies the caller's planes row by row, height_ rows each, taking min(caller pitch, own pitch)
// bytes a row. With own pitch 1984 and caller pitch 1920, 1920 bytes a row are copied. Planes null
// on either side, or a caller pitch of 0 or below, are skipped, and the result is still 0.
int PlanarSample::clone(unsigned char** planes, int* pitches) {
    if (!planes || !pitches) return orvex_error_code::bad_argument;
    for (unsigned int p = 0; p < this->planes(); ++p) {
        if (!planes[p] || !planes_[p]) continue;
        int own = static_cast<int>(pitches_[p]);
        int row = pitches[p] < own ? pitches[p] : own;
        if (row <= 0) continue;
        auto* dst = static_cast<unsigned char*>(planes_[p].get());
        for (unsigned int r = 0; r < height_; ++r)
            std::memcpy(dst + size_t(r) * pitches_[p], planes[p] + ptrdiff_t(r) * pitches[p], size_t(row));
    }
    return 0;
}

std::shared_ptr<orvex_sample> create_planar_sample(int format, unsigned int width, unsigned int height,
                                                   unsigned int frame, int flags, unsigned int duration) {
    std::shared_ptr<PlanarSample> s;
    try {
        // make_shared puts the sample and its control block in one allocation; only bad_alloc is
        // caught here.
        s = std::make_shared<PlanarSample>(format, width, height, frame, flags, duration);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!s->valid()) return nullptr;
    return s;
}

PlanarSample::PlanarSample(int format, unsigned int width, unsigned int height, unsigned int frame, int flags,
                           unsigned int duration, const std::shared_ptr<void>& set, void* const* planes,
                           const unsigned int* pitches, const unsigned int* sizes)
    : SampleFields(128, flags, frame, duration, width, height), format_(format) {
    const unsigned int count = format == 13 ? 4 : 3;
    for (unsigned int p = 0; p < count; ++p) {
        // Each plane is an aliasing shared_ptr: it points at its plane but shares ownership of the
        // whole set, so the set's deleter runs once the last plane is released.
        planes_[p] = std::shared_ptr<void>(set, planes[p]);
        pitches_[p] = pitches[p];
        sizes_[p] = sizes[p];
    }
}

// One picture's planes, allocated and cleared together.
struct PicturePool::PlaneSet {
    // The shape the set was made for, compared on return to decide whether the shelf keeps it.
    int format;
    unsigned int width;
    unsigned int height;
    // blocks keep the allocations alive; planes are their raw addresses, handed to the borrowing
    // PlanarSample.
    std::shared_ptr<void> blocks[4];
    void* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    unsigned int pitches[4] = {0, 0, 0, 0};
    unsigned int sizes[4] = {0, 0, 0, 0};
};

// Shared by the pool and, through weak_ptr, by each deleter of a set still out, under one mutex.
struct PicturePool::Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<PlaneSet>> free;
    unsigned int keep;
    // -1 before the first take, so the first call records its shape.
    int format = -1;
    unsigned int width = 0;
    unsigned int height = 0;
    // Room for every kept set from the start: giving one back never allocates.
    explicit Shelf(unsigned int k) : keep(k) { free.reserve(k); }
};

PicturePool::PicturePool(unsigned int keep) : shelf_(std::make_shared<Shelf>(keep)) {}

PicturePool::~PicturePool() = default;

std::shared_ptr<orvex_sample> PicturePool::take(int format, unsigned int width, unsigned int height,
                                                unsigned int frame, int flags, unsigned int duration) {
    std::unique_ptr<PlaneSet> set;
    {
        std::lock_guard<std::mutex> lock(shelf_->mutex);
        // A new shape drops every free set and records the shape; sets still out with the old
        // shape are freed when they come back, because the deleter compares shapes.
        if (shelf_->format != format || shelf_->width != width || shelf_->height != height) {
            shelf_->free.clear();
            shelf_->format = format;
            shelf_->width = width;
            shelf_->height = height;
        }
        if (!shelf_->free.empty()) {
            // The most recently returned set is reused first.
            set = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    try {
        if (!set) {
            // A fresh set: the planes of an ordinary picture, kept.
            PlanarSample fresh(format, width, height, 0, 0, 0);
            if (!fresh.valid()) return nullptr;
            set.reset(new PlaneSet{format, width, height, {}, {}, {}, {}});
            for (unsigned int p = 0; p < fresh.planes(); ++p) {
                set->planes[p] = fresh.data(p);
                set->pitches[p] = static_cast<unsigned int>(fresh.pitch(p));
                set->sizes[p] = fresh.size(p);
                set->blocks[p] = fresh.planes_[p];
            }
        }
        // A weak_ptr lets pictures outlive the pool: once the shelf is gone, lock fails and `back`
        // frees the set.
        std::weak_ptr<Shelf> home = shelf_;
        // From here the deleter owns the set, even when making `owner` fails.
        PlaneSet* raw = set.release();
        std::shared_ptr<void> owner(raw, [home](void* v) {
            std::unique_ptr<PlaneSet> back(static_cast<PlaneSet*>(v));
            auto shelf = home.lock();
            if (!shelf) return;
            std::lock_guard<std::mutex> lock(shelf->mutex);
            // A set is kept only if its shape is still current and fewer than keep sets are free;
            // otherwise `back` frees it when the deleter ends.
            if (shelf->format == back->format && shelf->width == back->width && shelf->height == back->height &&
                shelf->free.size() < shelf->keep)
                shelf->free.push_back(std::move(back));
        });
        // If this allocation throws, owner is destroyed and its deleter puts the set back on the
        // shelf.
        return std::shared_ptr<PlanarSample>(new PlanarSample(format, width, height, frame, flags, duration, owner,
                                                              raw->planes, raw->pitches, raw->sizes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
