// Encoding side of PRPicture: the slice grid with its buffers, the rate
// loop that finds quantiser scales for a target size, the picture writer
// and the merge of re-encoded slices into a stored picture.
#include "codecs/prores_picture.h"

#include "codecs/mb_fetch.h"
#include "codecs/prores_memory.h"
#include "codecs/rate_control.h"
#include "codecs/slice_pass.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPictureHeader = 8;
constexpr int kSliceHeader = PRSlice::kHeaderBytes;
// Slices a pass job takes from the shared cursor at a time: small enough
// that the jobs finish together, large enough to keep the cursor cool.
constexpr int kSliceRun = 4;

// Trial scales above 128 must be multiples of 4 to be written in a slice
// header; 243 and 255 become 240 and 252.
int legal_scale(int q) {
    if (q > 255) q = 255;
    if (q > 128) q &= ~3;
    return q < 1 ? 1 : q;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

bool PRPicture::init(int width, int height, int format, int profile, int maximum, int target, int slice_log2) {
    slices_.clear();
    output_.reset();
    coefficients_.reset();
    chroma_ = 0;
    width_ = width;
    height_ = height;
    slice_log2_ = slice_log2;
    const std::vector<SliceGeometry> geometry = grid(width, height, slice_log2);
    const size_t count = geometry.size();
    macroblocks_ = 0;
    // The picture header counts slices in 16 bits.
    if (count > 0xFFFF) {
        set_target_size(target, maximum);
        return false;
    }
    for (const SliceGeometry& g : geometry) macroblocks_ += g.macroblocks;
    // Coefficients, levels and output room in proportion to each slice's
    // macroblocks.
    if (count) {
        coefficients_ = ProRes::mem_shared(size_t(macroblocks_) * 2 * ProRes::kMacroblockBytes);
        output_ = ProRes::mem_shared(size_t(macroblocks_) * kOutputBytesPerMacroblock);
    }
    if (count && (!coefficients_ || !output_)) {
        // Out of memory: an empty picture, which encode() reports as -1.
        coefficients_.reset();
        output_.reset();
        macroblocks_ = 0;
        set_target_size(target, maximum);
        return false;
    }
    const int quant = RateControl::get_quant(profile);
    int16_t* coefficients = reinterpret_cast<int16_t*>(coefficients_.get());
    int16_t* levels = coefficients + size_t(macroblocks_) * ProRes::kMacroblockValues;
    uint8_t* output = output_.get();
    slices_.reserve(count);
    for (const SliceGeometry& g : geometry) {
        auto slice = std::make_shared<PRSlice>(g.macroblocks, width, height, g.x, g.y, quant, profile, format,
                                               coefficients, levels);
        const int room = g.macroblocks * kOutputBytesPerMacroblock;
        slice->set_dst(output, room);
        const size_t values = size_t(g.macroblocks) * ProRes::kMacroblockValues;
        coefficients += values;
        levels += values;
        output += room;
        slices_.push_back(slice);
    }
    set_target_size(target, maximum);
    return true;
}

void PRPicture::set_target_size(int size) { set_target_size(size, size); }

void PRPicture::set_target_size(int target, int max) {
    maximum_ = max;
    target_ = target;
    const int64_t payload = int64_t(target) - int64_t(kSliceHeader) * int64_t(slices_.size());
    mb_budget_ = macroblocks_ ? static_cast<int>(payload / macroblocks_) : 0;
    mb_budget_fifth_ = mb_budget_ > 0 ? static_cast<uint32_t>(mb_budget_ / 5) : 0;
}

int PRPicture::encode(void** planes, int* pitches, int count, bool transform) {
    const int n = static_cast<int>(slices_.size());
    if (!n) return macroblocks_ == 0 && width_ > 0 && height_ > 0 ? -1 : kPictureHeader;
    const std::vector<std::shared_ptr<PRSlice>>& all = slices_;

    // 1, 2. Fetch and transform (or only re-quantise) every slice, and
    // estimate it at the starting scale, which init has made current (one
    // pass: a slice's estimate needs nothing of the others).
    ProRes::run_shared_pass(pool_, semaphore_, n, kSliceRun, [&](int first, int c) {
        for (int k = first; k < first + c; ++k) {
            all[k]->init(planes, pitches, count, field_, transform);
            all[k]->estimate(all[k]->get_quant());
        }
    });
    int q = all[0]->get_quant();

    // A budget that cannot even hold the picture header, the size table and
    // the slice headers (or a negative one) cannot be met at any scale.
    const int64_t fixed = kPictureHeader + int64_t(2 + kSliceHeader) * n;
    if (int64_t(target_) < fixed || int64_t(maximum_) < fixed) return -1;
    const int64_t header = kPictureHeader + 2 * int64_t(n);
    int64_t total = header;
    for (const auto& s : all) total += s->get_total_size();

    // 3, 4. Rate loop: triple the scale of the slices not yet frozen until
    // the picture fits its target or the largest scale has been tried.
    int previous_q = q;
    bool looped = false;
    int q3 = q;
    std::vector<PRSlice*> open;
    open.reserve(size_t(n));
    while (total > target_ && (!looped || q3 < 255)) {
        looped = true;
        q3 = 3 * q;
        const int next = legal_scale(q3);
        total = header;
        open.clear();
        for (const auto& s : all) {
            if (!s->is_final() &&
                uint32_t(s->get_total_size() - kSliceHeader) < uint32_t(s->block_count()) * mb_budget_fifth_)
                s->mark_final();
            if (s->is_final())
                total += s->get_total_size();
            else
                open.push_back(s.get());
        }
        ProRes::run_shared_pass(pool_, semaphore_, int(open.size()), kSliceRun, [&](int first, int c) {
            for (int k = first; k < first + c; ++k) open[size_t(k)]->estimate(next);
        });
        for (PRSlice* s : open) total += s->get_total_size();
        previous_q = q;
        q = next;
        if (q3 >= 255) break;
    }

    if (looped) {
        // 5. Cannot fit even at the largest scale.
        if (q3 >= 255 && total > maximum_) return -1;
        int64_t frozen = 0, at_previous = 0, at_last = 0;
        bool any_open = false;
        for (const auto& s : all) {
            if (s->is_final()) {
                s->set_encode_quant(s->get_quant());
                frozen += s->get_total_size() - kSliceHeader;
            } else {
                any_open = true;
                at_previous += s->get_previous_size() - kSliceHeader;
                at_last += s->get_total_size() - kSliceHeader;
            }
        }
        if (any_open) {
            int64_t budget = int64_t(target_) - int64_t(kSliceHeader) * n - frozen;
            if (budget < 0) budget = 0;
            const int scale = legal_scale(RateControl::interpolate_quant(
                uint32_t(std::min<int64_t>(budget, UINT32_MAX)), previous_q, q,
                uint32_t(std::min<int64_t>(at_previous, UINT32_MAX)), uint32_t(std::min<int64_t>(at_last, UINT32_MAX))));
            for (const auto& s : all)
                if (!s->is_final()) s->set_encode_quant(scale);
        }
    }

    // 6. Code every slice.
    ProRes::run_shared_pass(pool_, semaphore_, n, kSliceRun, [&](int first, int c) {
        for (int k = first; k < first + c; ++k) all[k]->encode();
    });
    int64_t size = header;
    for (const auto& s : all) {
        const int slice_size = s->get_total_size();
        // The size table holds 16 bits per slice; a slice cut short by its
        // output room is no slice at all.
        if (slice_size > 0xFFFF || s->overflowed()) return -1;
        size += slice_size;
    }
    return size > INT32_MAX ? -1 : static_cast<int>(size);
}

void PRPicture::set_reciprocals(const uint16_t* luma, const uint16_t* chroma) {
    for (auto& s : slices_) s->set_reciprocals(luma, chroma);
}

void PRPicture::transform(void** planes, int* pitches, int count) {
    const std::vector<std::shared_ptr<PRSlice>>& all = slices_;
    ProRes::run_shared_pass(pool_, semaphore_, int(all.size()), kSliceRun, [&](int first, int c) {
        for (int k = first; k < first + c; ++k) all[k]->init(planes, pitches, count, field_, true);
    });
}

int64_t PRPicture::estimate_at(const std::vector<int>& scales) {
    const std::vector<std::shared_ptr<PRSlice>>& all = slices_;
    const int n = int(std::min(all.size(), scales.size()));
    ProRes::run_shared_pass(pool_, semaphore_, n, kSliceRun, [&](int first, int c) {
        for (int k = first; k < first + c; ++k)
            if (scales[size_t(k)] > 0) all[k]->estimate(scales[size_t(k)]);
    });
    int64_t total = 0;
    for (int k = 0; k < n; ++k)
        if (scales[size_t(k)] > 0) total += all[k]->get_total_size();
    return total;
}

int64_t PRPicture::code_at(const std::vector<int>& scales) {
    const std::vector<std::shared_ptr<PRSlice>>& all = slices_;
    const int n = int(std::min(all.size(), scales.size()));
    ProRes::run_shared_pass(pool_, semaphore_, n, kSliceRun, [&](int first, int c) {
        for (int k = first; k < first + c; ++k)
            if (scales[size_t(k)] > 0) {
                all[k]->set_encode_quant(scales[size_t(k)]);
                all[k]->encode();
            }
    });
    int64_t total = 0;
    for (int k = 0; k < n; ++k) {
        if (scales[size_t(k)] <= 0) continue;
        const int size = all[k]->get_total_size();
        if (size > 0xFFFF || all[k]->overflowed()) return -1;
        total += size;
    }
    return total;
}

uint32_t PRPicture::write_picture(uint8_t* dst) {
    const uint32_t n = static_cast<uint32_t>(slices_.size());
    dst[0] = 0x40;
    dst[5] = static_cast<uint8_t>(n >> 8);
    dst[6] = static_cast<uint8_t>(n);
    dst[7] = static_cast<uint8_t>(slice_log2_ << 4);
    uint8_t* table = dst + kPictureHeader;
    uint32_t offset = kPictureHeader + 2 * n;
    for (uint32_t k = 0; k < n; ++k) {
        const int size = slices_[k]->write_slice(dst + offset);
        table[2 * k] = static_cast<uint8_t>(size >> 8);
        table[2 * k + 1] = static_cast<uint8_t>(size);
        offset += uint32_t(size);
    }
    put_be32(dst + 1, offset);
    return offset;
}

int64_t PRPicture::merged_size(const PRPicture& decoded) const {
    const std::vector<std::shared_ptr<PRSlice>>& stored = decoded.slices();
    if (stored.empty() || stored.size() > 0xFFFF) return -1;
    const int rx = decoded.x(), ry = decoded.y();
    int64_t size = kPictureHeader + 2 * int64_t(stored.size());
    size_t next = 0;
    for (const auto& s : stored) {
        if (s->is_final()) {
            size += int64_t(s->kept_bytes().size());
            continue;
        }
        // The rectangle's slices take this picture's slices in order; each
        // must be the same run of macroblocks at the same place.
        if (next >= slices_.size()) return -1;
        const PRSlice& mine = *slices_[next++];
        if (mine.block_count() != s->block_count() || mine.x0() != s->x0() - rx || mine.y0() != s->y0() - ry ||
            !mine.is_final())
            return -1;
        size += mine.get_total_size();
    }
    if (next != slices_.size()) return -1;
    return size;
}

uint32_t PRPicture::write_picture(uint8_t* dst, const PRPicture& decoded) {
    const int64_t expected = merged_size(decoded);
    if (expected < 0 || expected > INT32_MAX) return 0;
    const std::vector<std::shared_ptr<PRSlice>>& stored = decoded.slices();
    const uint32_t n = static_cast<uint32_t>(stored.size());
    dst[0] = 0x40;
    dst[5] = static_cast<uint8_t>(n >> 8);
    dst[6] = static_cast<uint8_t>(n);
    dst[7] = static_cast<uint8_t>(decoded.slice_log2() << 4);
    uint8_t* table = dst + kPictureHeader;
    uint32_t offset = kPictureHeader + 2 * n;
    size_t next = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const PRSlice& s = *stored[k];
        uint32_t size;
        if (s.is_final()) {
            // Not decoded: its coded bytes go back exactly as stored.
            const std::vector<uint8_t>& kept = s.kept_bytes();
            if (!kept.empty()) std::memcpy(dst + offset, kept.data(), kept.size());
            size = static_cast<uint32_t>(kept.size());
        } else {
            size = static_cast<uint32_t>(slices_[next++]->write_slice(dst + offset));
        }
        table[2 * k] = static_cast<uint8_t>(size >> 8);
        table[2 * k + 1] = static_cast<uint8_t>(size);
        offset += size;
    }
    put_be32(dst + 1, offset);
    return offset;
}
