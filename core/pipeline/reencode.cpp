#include "pipeline/reencode.h"

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "codecs/prores_tables.h"
#include "runtime/media_id.h"

#include "codecs/prores_picture.h"
#include "runtime/sample.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

bool clip_region(const rect_of_interest& r, uint32_t width, uint32_t height, rect_of_interest* clipped) {
    const uint64_t x0 = r.x, y0 = r.y;
    const uint64_t x1 = std::min<uint64_t>(x0 + r.width, width);
    const uint64_t y1 = std::min<uint64_t>(y0 + r.height, height);
    if (x0 >= x1 || y0 >= y1) return false;
    if (clipped) {
        *clipped = r;
        clipped->width = uint32_t(x1 - x0);
        clipped->height = uint32_t(y1 - y0);
    }
    return true;
}

RegionDecode decode_region(ORVEXPRDecoder& decoder, orvex_sample& stored, const rect_of_interest& region,
                           rect_of_interest* clipped) {
    const unsigned char* data = stored.data(0);
    const unsigned int slot = stored.size(0);
    if (!data || slot > unsigned(INT32_MAX)) return RegionDecode::failed;
    // A frame that is not ProRes, or that claims more bytes than its slot,
    // is left as it is.
    const unsigned int used = prores_frame_size(data, slot);
    if (used == 0 || used > slot) return RegionDecode::failed;
    if (decoder.inspect(data, int(slot)) != 1) return RegionDecode::failed;
    rect_of_interest inside;
    if (!clip_region(region, uint32_t(decoder.width()), uint32_t(decoder.height()), &inside))
        return RegionDecode::outside;
    if (decoder.decode_rect(data, int(slot), int(inside.x), int(inside.y), int(inside.width), int(inside.height)) != 1)
        return RegionDecode::failed;
    if (decoder.w() <= 0 || decoder.h() <= 0) return RegionDecode::outside;
    if (clipped) *clipped = inside;
    return RegionDecode::decoded;
}

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// One stored slice: where it lies in the frame and the scale it was coded at.
struct StoredSlice {
    uint32_t offset;
    uint32_t size;
    int scale;
};
// One stored picture: its header and its slices in grid order.
struct StoredPicture {
    uint32_t offset;
    uint32_t header;  // header bytes, before the size table
    std::vector<StoredSlice> slices;
};

// The layout of the `used` bytes of a stored frame, picture by picture;
// false unless every picture has exactly the decoder's slices.
bool stored_layout(const uint8_t* f, uint32_t used, const ORVEXPRDecoder& decoder, std::vector<StoredPicture>& out) {
    out.assign(decoder.picture_count(), StoredPicture{});
    uint64_t pos = uint64_t(decoder.frame_start());
    for (size_t i = 0; i < out.size(); ++i) {
        if (pos + 8 > used) return false;
        const uint8_t* p = f + pos;
        const uint32_t header = p[0] >> 3, size = be32(p + 1), n = be16(p + 5);
        if (header < 8 || size > used - pos || n != decoder.picture(i)->slices().size() || header + 2ull * n > size)
            return false;
        StoredPicture& sp = out[i];
        sp.offset = uint32_t(pos);
        sp.header = header;
        sp.slices.resize(n);
        uint64_t at = pos + header + 2ull * n;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t s = be16(p + header + 2 * k);
            if (at + s > pos + size || s < 2) return false;
            sp.slices[k] = StoredSlice{uint32_t(at), s, ProRes::scale_from_qindex(f[at + 1])};
            at += s;
        }
        pos += size;
    }
    return true;
}

// The quantiser scales a slice header can carry, finest first.
const std::vector<int>& scale_ladder() {
    static const std::vector<int> ladder = [] {
        std::vector<int> v;
        for (int q = 1; q <= 128; ++q) v.push_back(q);
        for (int q = 132; q <= 252; q += 4) v.push_back(q);
        return v;
    }();
    return ladder;
}

// A set of slices to re-encode: the decoder holds them decoded, the
// encoder holds their transform; per picture, which of them meet the
// edited rectangle.
class SliceSet {
public:
    SliceSet(ORVEXPREcnoder& encoder, ORVEXPRDecoder& decoder, const std::vector<StoredPicture>& stored,
             const std::vector<std::vector<bool>>& edited)
        : encoder_(encoder), decoder_(decoder), stored_(stored), edited_(edited) {
        for (size_t i = 0; i < stored.size(); ++i) {
            std::vector<int> members;
            const auto& slices = decoder.picture(i)->slices();
            for (size_t k = 0; k < slices.size(); ++k)
                if (!slices[k]->is_final()) members.push_back(int(k));
            members_.push_back(std::move(members));
        }
    }

    // Frame size with the edited slices at scale q and every other member
    // at q where q is coarser than its stored scale, else as stored
    // (byte for byte); `code` codes them, else estimates. -1 when a slice
    // cannot be coded.
    int64_t size_at(int q, bool code) {
        int64_t total = decoder_.frame_start();
        for (size_t i = 0; i < stored_.size(); ++i) {
            const StoredPicture& sp = stored_[i];
            total += sp.header + 2 * int64_t(sp.slices.size());
            std::vector<int> scales(members_[i].size(), 0);
            std::vector<bool> in_set(sp.slices.size(), false);
            for (size_t m = 0; m < members_[i].size(); ++m) {
                const int k = members_[i][m];
                in_set[size_t(k)] = true;
                if (edited_[i][size_t(k)] || q > sp.slices[size_t(k)].scale)
                    scales[m] = q;
                else
                    total += sp.slices[size_t(k)].size;
            }
            for (size_t k = 0; k < sp.slices.size(); ++k)
                if (!in_set[k]) total += sp.slices[k].size;
            PRPicture* picture = encoder_.picture(i);
            const int64_t coded = code ? picture->code_at(scales) : picture->estimate_at(scales);
            if (coded < 0) return -1;
            total += coded;
            if (code) scales_.push_back(std::move(scales));
        }
        return total;
    }

    // The finest scale at which the frame fits `slot`, coded; -1 when even
    // the coarsest does not.
    int fit(uint32_t slot) {
        const std::vector<int>& ladder = scale_ladder();
        auto fits = [&](size_t i) {
            const int64_t size = size_at(ladder[i], false);
            return size >= 0 && size <= int64_t(slot);
        };
        if (!fits(ladder.size() - 1)) return -1;
        size_t low = 0, high = ladder.size() - 1;  // high fits
        if (fits(0)) high = 0;
        while (high - low > 1) {
            const size_t mid = (low + high) / 2;
            (fits(mid) ? high : low) = mid;
        }
        // Coding gives the sizes the estimate gave; should a slice differ,
        // the next coarser scale is tried.
        for (size_t i = high; i < ladder.size(); ++i) {
            scales_.clear();
            const int64_t size = size_at(ladder[i], true);
            if (size >= 0 && size <= int64_t(slot)) return ladder[i];
        }
        return -1;
    }

    // Writes the coded set into `frame` (the slot) from the stored bytes in
    // `original`: the frame start (the stored header, whatever its length)
    // and the picture headers stay, every slice not coded is copied as
    // stored.
    void write(uint8_t* frame, uint32_t slot, const uint8_t* original) const {
        uint32_t pos = uint32_t(decoder_.frame_start());
        for (size_t i = 0; i < stored_.size(); ++i) {
            const StoredPicture& sp = stored_[i];
            const uint32_t n = uint32_t(sp.slices.size());
            uint8_t* dst = frame + pos;
            std::memcpy(dst, original + sp.offset, sp.header);
            uint8_t* table = dst + sp.header;
            uint32_t at = sp.header + 2 * n;
            std::vector<int> coded(n, -1);
            for (size_t m = 0; m < members_[i].size(); ++m)
                if (scales_[i][m] > 0) coded[size_t(members_[i][m])] = int(m);
            const PRPicture* picture = encoder_.picture(i);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t size;
                if (coded[k] >= 0) {
                    size = uint32_t(picture->slices()[size_t(coded[k])]->write_slice(dst + at));
                } else {
                    size = sp.slices[k].size;
                    std::memcpy(dst + at, original + sp.slices[k].offset, size);
                }
                table[2 * k] = uint8_t(size >> 8);
                table[2 * k + 1] = uint8_t(size);
                at += size;
            }
            dst[1] = uint8_t(at >> 24);
            dst[2] = uint8_t(at >> 16);
            dst[3] = uint8_t(at >> 8);
            dst[4] = uint8_t(at);
            pos += at;
        }
        frame[0] = uint8_t(slot >> 24);
        frame[1] = uint8_t(slot >> 16);
        frame[2] = uint8_t(slot >> 8);
        frame[3] = uint8_t(slot);
    }

    void count(int q, ReencodeStats* stats) const {
        *stats = ReencodeStats{};
        stats->scale = q;
        for (size_t i = 0; i < stored_.size(); ++i)
            for (size_t m = 0; m < members_[i].size(); ++m) {
                const bool edited = edited_[i][size_t(members_[i][m])];
                if (edited)
                    ++stats->edited;
                else if (scales_[i][m] > 0)
                    ++stats->lent;
            }
    }

    // The largest stored scale among the edited slices.
    int edited_scale() const {
        int q = 1;
        for (size_t i = 0; i < stored_.size(); ++i)
            for (size_t k = 0; k < stored_[i].slices.size(); ++k)
                if (edited_[i][k]) q = std::max(q, stored_[i].slices[k].scale);
        return q;
    }

private:
    ORVEXPREcnoder& encoder_;
    ORVEXPRDecoder& decoder_;
    const std::vector<StoredPicture>& stored_;
    const std::vector<std::vector<bool>>& edited_;
    std::vector<std::vector<int>> members_;  // per picture, slice indices of the set
    std::vector<std::vector<int>> scales_;   // per picture and member, as coded (0: kept)
};

// Copies the w x h picture `from` into `to` at (x, y) (luma columns).
void paste(orvex_sample& from, orvex_sample& to, int x, int y, bool is444) {
    for (unsigned p = 0; p < 3; ++p) {
        const int sub = (p && !is444) ? 2 : 1;
        const size_t bytes = size_t(from.width() / unsigned(sub)) * 2;
        for (unsigned r = 0; r < from.height(); ++r)
            std::memcpy(to.data(p) + size_t(y + int(r)) * size_t(to.pitch(p)) + size_t(x / sub) * 2,
                        from.data(p) + size_t(r) * size_t(from.pitch(p)), bytes);
    }
}

}  // namespace

const char* reencode_failure(int code) {
    switch (code) {
    case orvex_error_code::frame_too_large:
        return "the whole picture does not fit its slot even at the coarsest scale";
    case orvex_error_code::out_of_memory:
        return "out of memory";
    case orvex_error_code::bad_argument:
        return "the picture is not the decoded rectangle";
    default:
        return "the frame's slices cannot be read for re-encoding";
    }
}

int reencode_into_slot(ORVEXPREcnoder& encoder, ORVEXPRDecoder& decoder, int profile, orvex_sample& picture,
                       orvex_sample& stored, ReencodeStats* stats) {
    unsigned char* frame = stored.data(0);
    const unsigned int slot = stored.size(0);
    const int format = decoder.is_444() ? 5 : 6;
    if (!frame || slot < unsigned(decoder.frame_start()) || slot > unsigned(INT32_MAX) ||
        picture.color_space() != format || picture.planes() < 3 || int(picture.width()) != decoder.w() ||
        int(picture.height()) != decoder.h())
        return orvex_error_code::bad_argument;
    const unsigned used = prores_frame_size(frame, slot);
    if (!used || used > slot) return orvex_error_code::not_supported;
    // The stored bytes, read while the slot is rewritten.
    std::vector<uint8_t> original(frame, frame + used);
    std::vector<StoredPicture> layout;
    if (!stored_layout(original.data(), used, decoder, layout)) return orvex_error_code::not_supported;

    // The slices the caller decoded hold the edit; wider sets lend room.
    std::vector<std::vector<bool>> edited(layout.size());
    for (size_t i = 0; i < layout.size(); ++i)
        for (const auto& s : decoder.picture(i)->slices()) edited[i].push_back(!s->is_final());
    const int ax = decoder.x(), ay = decoder.y(), aw = decoder.w(), ah = decoder.h();
    const int width = decoder.width(), height = decoder.height();
    const bool fields = decoder.field_order() != 0;
    const int row = fields ? 32 : 16;  // frame rows of one macroblock row
    const int margin = fields ? 2 : 1;
    const int source_format = decoder.is_444() ? 5 : 4;
    const int coding = profile >= 0 && profile <= 5 ? profile : 2;
    // Matrices of the stored frame: its header stays, so its slices must
    // be coded with them whatever they are.
    uint8_t luma[64], chroma[64];
    std::memcpy(luma, decoder.luma_matrix(), 64);
    std::memcpy(chroma, decoder.chroma_matrix(), 64);

    std::shared_ptr<orvex_sample> wide;
    int previous_y = -1, previous_h = -1, previous_w = -1;
    for (int level = 0;; ++level) {
        orvex_sample* source = &picture;
        bool whole = false;
        if (level > 0) {
            // Level 1: the rectangle's rows across the picture; then rows
            // above and below, doubling, up to the whole picture.
            const int grow = level == 1 ? 0 : row << (level - 2);
            const int y0 = std::max(0, ay - grow), y1 = std::min((height + row - 1) / row * row, ay + ah + grow);
            whole = y0 == 0 && y1 >= height;
            const int x0 = 0, x1 = (width + 15) / 16 * 16;
            if (decoder.decode_rect(original.data(), int(used), x0 + margin, y0 + margin, x1 - x0 - 2 * margin,
                                    y1 - y0 - 2 * margin) != 1)
                return orvex_error_code::not_supported;
            wide = create_planar_sample(format, unsigned(decoder.w()), unsigned(decoder.h()), stored.frame(),
                                        stored.flags(), stored.duration());
            if (!wide) return orvex_error_code::out_of_memory;
            void* planes[3];
            int pitches[3];
            for (unsigned p = 0; p < 3; ++p) {
                planes[p] = wide->data(p);
                pitches[p] = wide->pitch(p);
            }
            // A set no wider than the last one has nothing more to lend.
            if (!whole && decoder.y() == previous_y && decoder.h() == previous_h && decoder.w() == previous_w)
                continue;
            decoder.read_rect(planes, pitches, 3, decoder.x(), decoder.y());
            paste(picture, *wide, ax - decoder.x(), ay - decoder.y(), decoder.is_444());
            source = wide.get();
        } else {
            whole = ax == 0 && ay == 0 && aw >= width && ah >= height;
        }
        if (encoder.width() != decoder.w() || encoder.height() != decoder.h() || encoder.format() != source_format ||
            encoder.profile() != coding || encoder.interlace() != decoder.field_order() ||
            encoder.slice_log2() != decoder.slice_log2() || encoder.picture_count() == 0) {
            // The set is coded in the stored frame's slice grid.
            if (!encoder.init(decoder.w(), decoder.h(), source_format, coding, decoder.field_order(),
                              decoder.slice_log2()))
                return orvex_error_code::not_supported;
        }
        encoder.set_matrices(luma, chroma);
        void* planes[3];
        int pitches[3];
        for (unsigned p = 0; p < 3; ++p) {
            planes[p] = source->data(p);
            pitches[p] = source->pitch(p);
        }
        if (!encoder.transform(planes, pitches, 3) || encoder.picture_count() != layout.size())
            return orvex_error_code::not_supported;
        previous_y = decoder.y();
        previous_h = decoder.h();
        previous_w = decoder.w();
        SliceSet set(encoder, decoder, layout, edited);
        const int q = set.fit(slot);
        // A rectangle that fits only far coarser than the frame was coded
        // borrows room from its neighbours first.
        if (q > 0 && (whole || q <= std::max(4, 2 * set.edited_scale()))) {
            set.write(frame, slot, original.data());
            if (stats) set.count(q, stats);
            return 0;
        }
        if (whole) break;
    }
    return orvex_error_code::frame_too_large;
}

int prores_profile(uint32_t fourcc) {
    static const uint32_t codes[6] = {orvex_fourcc("ap4x"), orvex_fourcc("ap4h"), orvex_fourcc("apch"),
                                      orvex_fourcc("apcn"), orvex_fourcc("apcs"), orvex_fourcc("apco")};
    for (int p = 0; p < 6; ++p)
        if (codes[p] == fourcc) return p;
    return -1;
}

bool FrameTally::answer(orvex_property* p) const {
    if (!p || p->id != orvex_prop_frame_tally || !p->value) return false;
    auto* v = static_cast<orvex_frame_tally_value*>(p->value);
    v->expected = expected();
    v->written = written();
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t n = std::min(cause_.size(), sizeof(v->cause) - 1);
    std::memcpy(v->cause, cause_.data(), n);
    v->cause[n] = 0;
    v->refused = refused_ ? 1 : 0;
    return true;
}

void FrameTally::failed(uint32_t frame, const std::string& cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cause_.empty()) cause_ = "frame " + std::to_string(frame) + ": " + cause;
}

void FrameTally::ended(const std::string& cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cause_.empty()) cause_ = cause;
}

void FrameTally::refuse(uint32_t frames, const std::string& cause) {
    expect(frames);
    std::lock_guard<std::mutex> lock(mutex_);
    cause_ = cause;
    refused_ = true;
}
