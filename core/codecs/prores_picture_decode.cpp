// Decoding form of PRPicture: header and slice-table checks, whole and
// rectangle decoding, read-out into 16-bit planes.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "codecs/mb_fetch.h"
#include "codecs/prores_memory.h"
#include "codecs/prores_picture.h"
#include "codecs/slice_pass.h"
#include "runtime/work_crew.h"

namespace {

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Runs of slices at least this many macroblocks long: short enough that
// the threads end a picture together, long enough that claiming them costs
// nothing.
constexpr int kRunMacroblocks = 16;

using SliceSpan = PRPicture::SliceSpan;

// Whether a slice's own header fits the bytes the size table gives it.
bool slice_fits(const SliceSpan& span) {
    const int header = span.data[0] >> 3;
    return header >= PRSlice::kHeaderBytes && header + be16(span.data + 2) + be16(span.data + 4) <= span.size;
}

// Checks the picture header and slice table against the grid and the bytes
// available, and with `slice_headers` each slice's own header too; fills
// one span per slice. Returns the picture size, 0 when the picture is
// damaged.
int parse_picture(const void* data, int limit, size_t slice_count, std::vector<SliceSpan>& spans,
                  bool slice_headers) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || limit < 8) return 0;
    const int header = p[0] >> 3;
    const uint32_t picture_size = be32(p + 1);
    const uint32_t count = be16(p + 5);
    if (header < 8 || picture_size > static_cast<uint32_t>(limit) || count != slice_count || slice_count == 0)
        return 0;
    const uint64_t table_end = uint64_t(header) + 2ull * count;
    if (table_end > picture_size) return 0;
    spans.resize(count);
    uint64_t offset = table_end;
    for (uint32_t k = 0; k < count; ++k) {
        const int size = be16(p + header + 2 * k);
        if (size < PRSlice::kHeaderBytes || offset + size > picture_size) return 0;
        spans[k] = {p + offset, size};
        if (slice_headers && !slice_fits(spans[k])) return 0;
        offset += size;
    }
    return static_cast<int>(picture_size);
}

}  // namespace

bool PRPicture::init(int width, int height, int is444, const uint8_t* luma_matrix, const uint8_t* chroma_matrix,
                     int slice_log2) {
    slices_.clear();
    coefficients_.reset();
    width_ = width;
    height_ = height;
    chroma_ = is444 ? 1 : 0;
    slice_log2_ = slice_log2;
    const std::vector<SliceGeometry> cells = grid(width, height, slice_log2);
    macroblocks_ = 0;
    if (cells.empty()) return slice_log2 >= 0 && slice_log2 <= 3;
    for (const SliceGeometry& g : cells) macroblocks_ += g.macroblocks;
    // The coefficient areas come with the first decode that keeps samples
    // in them (ensure_areas): decode_read needs none.
    slices_.reserve(cells.size());
    for (const SliceGeometry& g : cells) {
        auto slice = std::make_shared<PRSlice>(g.macroblocks, width, height, g.x, g.y, nullptr, luma_matrix,
                                               chroma_matrix);
        slice->init(nullptr, 0, is444, field_);
        slices_.push_back(std::move(slice));
    }
    return true;
}

bool PRPicture::ensure_areas() {
    if (coefficients_ || slices_.empty()) return true;
    // Each slice's area holds its own macroblocks only.
    coefficients_ = ProRes::mem_shared(size_t(macroblocks_) * ProRes::kMacroblockBytes);
    if (!coefficients_) return false;
    int16_t* area = reinterpret_cast<int16_t*>(coefficients_.get());
    for (auto& slice : slices_) {
        slice->set_coefficients(area);
        area += size_t(slice->block_count()) * ProRes::kMacroblockValues;
    }
    return true;
}

void PRPicture::forget_scales() {
    for (auto& s : slices_) s->forget_scale();
}

int PRPicture::decode(const void* data, int limit) { return decode_read(data, limit, nullptr, nullptr, 0); }

int PRPicture::decode_read(const void* data, int limit, uint8_t* const* planes, const int* pitches, int count) {
    const bool direct = count > 0 && planes && pitches;
    // Straight into the planes, each slice's own header is checked by the
    // thread that decodes it, which spares the calling thread a pass over
    // the whole picture (the planes may then hold part of a damaged one);
    // kept samples change only when every slice fits.
    std::vector<SliceSpan>& spans = spans_;
    const int size = parse_picture(data, limit, slices_.size(), spans, !direct);
    if (!size) return 0;
    samples_kept_ = !direct;
    if (!direct && !ensure_areas()) return -1;
    std::atomic<bool> failed{false};
    auto work = [&](int first, int n) {
        // Samples go straight to the planes through a small area that
        // stays in cache and is left zero by each slice for the next.
        alignas(64) static thread_local int16_t scratch[8 * ProRes::kMacroblockValues] = {};
        bool ok = true;
        for (int k = first; k < first + n; ++k) {
            PRSlice& s = *slices_[k];
            // Every slice is decoded now, so none keeps bytes of an older
            // frame that a later merge could write back.
            if (!direct)
                ok &= s.decode_rect(spans[k].data, spans[k].size, s.x0(), s.y0(), 0, 0);
            else
                ok &= s.decode_put(spans[k].data, spans[k].size, scratch, planes, pitches, count) &&
                      slice_fits(spans[k]);
        }
        if (!ok) failed.store(true, std::memory_order_relaxed);
    };
    const int total = static_cast<int>(spans.size());
    const int run = std::max(1, kRunMacroblocks >> slice_log2_);
    if (crew_)
        crew_->run(total, run, work);
    else
        work(0, total);
    return failed.load(std::memory_order_relaxed) ? 0 : size;
}

int PRPicture::decode_rect(const void* data, int limit, int x, int y, int w, int h) {
    std::vector<SliceSpan> spans;
    const int size = parse_picture(data, limit, slices_.size(), spans, true);
    if (!size) return 0;
    samples_kept_ = true;
    if (!ensure_areas()) return -1;
    ProRes::run_pass(pool_, semaphore_, static_cast<int>(spans.size()), 0, [&](int first, int count) {
        for (int k = first; k < first + count; ++k) slices_[k]->decode_rect(spans[k].data, spans[k].size, x, y, w, h);
    });
    return size;
}

namespace {

enum class ReadMode { native, as422, as444 };

void read_pass(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, const std::vector<PRSlice*>& list, ReadMode mode,
               bool rect, uint8_t* const* planes, const int* pitches, int count, int x, int y) {
    ProRes::run_pass(pool, semaphore, static_cast<int>(list.size()), 0, [&](int first, int n) {
        for (int k = first; k < first + n; ++k) {
            const PRSlice& s = *list[k];
            if (rect) {
                if (mode == ReadMode::native) s.read_rect(planes, pitches, count, x, y);
                if (mode == ReadMode::as422) s.read_rect422(planes, pitches, count, x, y);
                if (mode == ReadMode::as444) s.read_rect444(planes, pitches, count, x, y);
            } else {
                if (mode == ReadMode::native) s.read(planes, pitches, count);
                if (mode == ReadMode::as422) s.read422(planes, pitches, count);
                if (mode == ReadMode::as444) s.read444(planes, pitches, count);
            }
        }
    });
}

std::vector<PRSlice*> all_slices(const std::vector<std::shared_ptr<PRSlice>>& slices, bool decoded_only) {
    std::vector<PRSlice*> list;
    list.reserve(slices.size());
    for (const auto& s : slices)
        if (!decoded_only || !s->is_final()) list.push_back(s.get());
    return list;
}

}  // namespace

void PRPicture::read(uint8_t* const* planes, const int* pitches, int count) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, false), ReadMode::native, false, planes, pitches, count, 0, 0);
}
void PRPicture::read422(uint8_t* const* planes, const int* pitches, int count) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, false), ReadMode::as422, false, planes, pitches, count, 0, 0);
}
void PRPicture::read444(uint8_t* const* planes, const int* pitches, int count) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, false), ReadMode::as444, false, planes, pitches, count, 0, 0);
}
void PRPicture::read_rect(uint8_t* const* planes, const int* pitches, int count, int x, int y) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, true), ReadMode::native, true, planes, pitches, count, x, y);
}
void PRPicture::read_rect422(uint8_t* const* planes, const int* pitches, int count, int x, int y) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, true), ReadMode::as422, true, planes, pitches, count, x, y);
}
void PRPicture::read_rect444(uint8_t* const* planes, const int* pitches, int count, int x, int y) {
    if (!samples_kept_) return;
    read_pass(pool_, semaphore_, all_slices(slices_, true), ReadMode::as444, true, planes, pitches, count, x, y);
}

int PRPicture::x() const {
    for (const auto& s : slices_)
        if (!s->is_final()) return s->x0();
    return 0;
}

int PRPicture::y() const {
    for (const auto& s : slices_)
        if (!s->is_final()) return s->y0();
    return 0;
}

int PRPicture::w() const {
    for (auto it = slices_.rbegin(); it != slices_.rend(); ++it)
        if (!(*it)->is_final()) return (*it)->x1() - x();
    return 0;
}

int PRPicture::h() const {
    for (auto it = slices_.rbegin(); it != slices_.rend(); ++it)
        if (!(*it)->is_final()) return (*it)->y1() - y();
    return 0;
}

uint32_t PRPicture::rect_size() const {
    uint32_t size = 8;
    for (const auto& s : slices_)
        if (!s->is_final()) size += static_cast<uint32_t>(s->size()) + 2;
    return size;
}
