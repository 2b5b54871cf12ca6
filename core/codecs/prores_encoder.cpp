#include "codecs/prores_encoder.h"

#include "codecs/prores_decoder.h"
#include "codecs/prores_picture.h"
#include "codecs/prores_slice.h"
#include "codecs/prores_tables.h"
#include "codecs/rate_control.h"
#include "runtime/media_id.h"

#include <cstring>

namespace {

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void put_be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

ORVEXPREcnoder::ORVEXPREcnoder() = default;
ORVEXPREcnoder::~ORVEXPREcnoder() = default;

bool ORVEXPREcnoder::is_supported_format(int format) {
    return format == 0 || format == 2 || format == 3 || format == 4 || format == 5 || format == 7;
}

bool ORVEXPREcnoder::init(int width, int height, int format, int profile, int interlace, int slice_log2) {
    pictures_.clear();
    transformed_ = false;
    encoded_ = false;
    width_ = width;
    height_ = height;
    format_ = format;
    profile_ = profile;
    interlace_ = interlace;
    slice_log2_ = slice_log2;
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || profile < 0 || profile > 5 ||
        !is_supported_format(format) || interlace < 0 || interlace > 2 || slice_log2 < 0 || slice_log2 > 3)
        return false;
    // An interlaced frame of one row has no second field to code.
    const int picture_height = interlace ? height >> 1 : height;
    if (picture_height < 1) return false;

    int64_t frame_max = target_;
    int64_t frame_target = target_;
    if (!target_) {
        const uint64_t sizes =
            RateControl::frame_size(profile, width, picture_height, 0, PRSlice::is_444_input(format) ? 1 : 0);
        frame_max = static_cast<int64_t>(sizes >> 32);
        frame_target = static_cast<int64_t>(sizes & 0xFFFFFFFFu);
    }
    const int shift = interlace ? 1 : 0;
    // A stored target below the frame start leaves a negative budget, which
    // the pictures report as "cannot fit".
    const int picture_max = static_cast<int>((frame_max - kFrameStart) >> shift);
    const int picture_target = static_cast<int>((frame_target - kFrameStart) >> shift);

    const int fields = interlace ? 2 : 1;
    for (int i = 0; i < fields; ++i) {
        auto picture = std::make_shared<PRPicture>(interlace ? 1 : 0);
        // Out of memory, or more slices than a picture header can count.
        if (!picture->init(width, picture_height, format, profile, picture_max, picture_target, slice_log2)) {
            pictures_.clear();
            return false;
        }
        pictures_.push_back(picture);
    }
    apply_matrices();
    return true;
}

void ORVEXPREcnoder::set_matrices(const uint8_t* luma, const uint8_t* chroma) {
    if (!luma || !chroma) {
        recip_luma_.clear();
        recip_chroma_.clear();
    } else if (recip_luma_.empty() || std::memcmp(matrices_, luma, 64) != 0 ||
               std::memcmp(matrices_ + 64, chroma, 64) != 0) {
        std::memcpy(matrices_, luma, 64);
        std::memcpy(matrices_ + 64, chroma, 64);
        recip_luma_.resize(ProRes::kRecipSetStride);
        recip_chroma_.resize(ProRes::kRecipSetStride);
        ProRes::build_reciprocals(luma, recip_luma_.data());
        ProRes::build_reciprocals(chroma, recip_chroma_.data());
    }
    apply_matrices();
}

void ORVEXPREcnoder::apply_matrices() {
    const bool own = !recip_luma_.empty();
    for (auto& picture : pictures_)
        picture->set_reciprocals(own ? recip_luma_.data() : nullptr, own ? recip_chroma_.data() : nullptr);
}

int32_t ORVEXPREcnoder::encode(void** planes, int* pitches, int count, bool transform) {
    encoded_ = false;
    if (pictures_.empty() || !pitches || count < 1 || count > 4) return -1;
    // Re-quantising needs the coefficients of an earlier transform.
    if (!transform && !transformed_) return -1;
    if (transform) {
        if (!planes || count < (format_ == 7 ? 1 : 3)) return -1;
        for (int i = 0; i < count; ++i)
            if (!planes[i]) return -1;
    }
    void* no_planes[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!planes) planes = no_planes;

    int64_t total = kFrameStart;
    bool fits = true;
    if (!interlace_) {
        pictures_[0]->set_thread_pool(pool_, semaphore_);
        const int32_t size = pictures_[0]->encode(planes, pitches, count, transform);
        fits = size >= 0;
        total += size;
    } else {
        int field_pitches[4];
        void* first_rows[4] = {nullptr, nullptr, nullptr, nullptr};
        void* second_rows[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < count; ++i) {
            field_pitches[i] = pitches[i] * 2;
            if (!planes[i]) continue;
            uint8_t* even = static_cast<uint8_t*>(planes[i]);
            uint8_t* odd = even + pitches[i];
            // Bottom field first: the first coded field is the odd rows.
            first_rows[i] = interlace_ == 2 ? odd : even;
            second_rows[i] = interlace_ == 2 ? even : odd;
        }
        void** sources[2] = {first_rows, second_rows};
        for (int f = 0; f < 2; ++f) {
            // A first field that cannot fit still leaves the second one
            // transformed, so a retry with a lower budget (transform false)
            // finds the coefficients of both.
            if (!fits && !transform) break;
            pictures_[f]->set_thread_pool(pool_, semaphore_);
            const int32_t size = pictures_[f]->encode(sources[f], field_pitches, count, transform);
            if (size < 0) fits = false;
            total += size;
        }
    }
    if (transform) transformed_ = true;
    if (!fits || total > INT32_MAX) return -1;
    encoded_ = true;
    return static_cast<int32_t>(total);
}

bool ORVEXPREcnoder::transform(void** planes, int* pitches, int count) {
    encoded_ = false;
    if (pictures_.empty() || !planes || !pitches || count < 3 || count > 4) return false;
    for (int i = 0; i < count; ++i)
        if (!planes[i]) return false;
    int field_pitches[4];
    void* rows[2][4] = {{nullptr, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
    for (int i = 0; i < count; ++i) {
        uint8_t* even = static_cast<uint8_t*>(planes[i]);
        field_pitches[i] = interlace_ ? pitches[i] * 2 : pitches[i];
        rows[0][i] = interlace_ == 2 ? even + pitches[i] : even;
        rows[1][i] = interlace_ == 2 ? even : even + pitches[i];
    }
    for (size_t f = 0; f < pictures_.size(); ++f) {
        pictures_[f]->set_thread_pool(pool_, semaphore_);
        pictures_[f]->transform(rows[f], field_pitches, count);
    }
    transformed_ = true;
    return true;
}

int ORVEXPREcnoder::encode_header(void* dst) const {
    uint8_t* p = static_cast<uint8_t*>(dst);
    std::memset(p, 0, kFrameStart);
    std::memcpy(p + 4, "icpf", 4);
    put_be16(p + 8, 148);
    const bool is444 = PRSlice::is_444_input(format_);
    p[11] = is444 ? 1 : 0;
    std::memcpy(p + 12, "orv0", 4);
    put_be16(p + 16, static_cast<uint32_t>(width_));
    put_be16(p + 18, static_cast<uint32_t>(height_));
    p[20] = static_cast<uint8_t>(0x80 + (is444 ? 0x40 : 0) + 4 * (interlace_ & 3));
    p[21] = 0;
    p[22] = 2;
    p[23] = 2;
    p[24] = 2;
    p[25] = 0x10;
    p[27] = 3;
    const int profile = profile_ >= 0 && profile_ <= 5 ? profile_ : 2;
    const uint32_t set = ProRes::QuantMatrix::index[profile];
    if (!recip_luma_.empty()) {
        std::memcpy(p + 28, matrices_, 128);
    } else {
        std::memcpy(p + 28, ProRes::QuantMatrix::Luma + set, 64);
        std::memcpy(p + 92, ProRes::QuantMatrix::Chroma + set, 64);
    }
    return kFrameStart;
}

uint32_t ORVEXPREcnoder::read(void* dst) {
    // Nothing to write after a failed encode: the slices hold no coded data.
    if (!dst || !encoded_) return 0;
    uint8_t* p = static_cast<uint8_t*>(dst);
    encode_header(p);
    uint32_t total = kFrameStart;
    for (auto& picture : pictures_) total += picture->write_picture(p + total);
    put_be32(p, total);
    return total;
}

uint32_t ORVEXPREcnoder::read(void* dst, int size, ORVEXPRDecoder* decoder) {
    if (!dst || !decoder || !encoded_ || decoder->picture_count() != pictures_.size()) return 0;
    // The stored frame keeps its own header, whatever its length.
    const int start = decoder->frame_start();
    if (size < start) return 0;
    // Size everything first: a merge that does not fit the slot, or whose
    // slices do not match the decoded rectangle, leaves the frame untouched.
    int64_t total = start;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        const PRPicture* stored = decoder->picture(i);
        if (!stored) return 0;
        const int64_t merged = pictures_[i]->merged_size(*stored);
        if (merged < 0) return 0;
        total += merged;
    }
    if (total > size) return 0;
    uint8_t* p = static_cast<uint8_t*>(dst);
    uint32_t offset = static_cast<uint32_t>(start);
    for (size_t i = 0; i < pictures_.size(); ++i) offset += pictures_[i]->write_picture(p + offset, *decoder->picture(i));
    put_be32(p, static_cast<uint32_t>(size));
    return static_cast<uint32_t>(size);
}

int64_t ORVEXPREcnoder::slot_budget(const void* stored, size_t length, const ORVEXPRDecoder& decoder) {
    const unsigned used = prores_frame_size(stored, length);
    if (!used || used > length || decoder.rect_size() < decoder.frame_start()) return -1;
    return int64_t(length) - int64_t(used) + int64_t(decoder.rect_size());
}

int32_t ORVEXPREcnoder::encode_to_budget(void** planes, int* pitches, int count, int64_t budget, int frame_start) {
    if (frame_start < 8 || budget <= frame_start || budget > INT32_MAX) return -1;
    // encode() counts a frame start of its own; the merged frame keeps the
    // stored one.
    const int64_t shift = int64_t(frame_start) - kFrameStart;
    budget -= shift;
    if (budget > INT32_MAX) return -1;
    // The frame start is not the pictures' to spend.
    const int room = static_cast<int>(budget - kFrameStart);
    set_target_size(room, room);
    int32_t size = encode(planes, pitches, count, true);
    if (size >= 0 && size <= budget) return static_cast<int32_t>(size + shift);
    // The picture's rate loop overshoots or undershoots its target by
    // some share; search the target that lands inside the budget. -1 at a
    // target means even the coarsest scale leaves a picture above `room`,
    // which no lower target mends.
    if (size < 0 || !transformed_) {
        encoded_ = false;
        return -1;
    }
    int low = 0, high = room;  // the fitting target lies between
    int best = -1;
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        set_target_size(mid, room);
        size = encode(nullptr, pitches, count, false);
        // Below the headers alone (-1) or fitting: aim higher; else lower.
        if (size >= 0 && size <= budget) best = mid;
        if (size < 0 || size <= budget)
            low = mid;
        else
            high = mid;
    }
    if (best < 0) {
        encoded_ = false;
        return -1;
    }
    set_target_size(best, room);
    size = encode(nullptr, pitches, count, false);
    if (size < 0 || size > budget) {
        encoded_ = false;
        return -1;
    }
    return static_cast<int32_t>(size + shift);
}

void ORVEXPREcnoder::set_target_size(int size) {
    if (pictures_.empty()) {
        target_ = size;
        return;
    }
    const int shift = interlace_ ? 1 : 0;
    for (auto& picture : pictures_) picture->set_target_size(size >> shift);
}

void ORVEXPREcnoder::set_target_size(int target, int max) {
    const int shift = interlace_ ? 1 : 0;
    for (auto& picture : pictures_) picture->set_target_size(target >> shift, max >> shift);
}

void ORVEXPREcnoder::set_thread_pool(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore) {
    pool_ = pool;
    semaphore_ = semaphore;
}
