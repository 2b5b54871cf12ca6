#include "pipeline/reencode.h"

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "codecs/prores_tables.h"
#include "runtime/media_id.h"

#include <algorithm>
#include <cstring>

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

// Re-encoded slices are decoded with the matrices of the stored frame
// header, which the merge keeps: only a profile whose matrices are those
// may code them. The preferred profile first.
int matching_profile(const unsigned char* frame, int preferred) {
    // Both matrices present (flags 3) in a 148-byte header.
    if (frame[27] != 3) return -1;
    auto matches = [frame](int p) {
        const uint32_t set = ProRes::QuantMatrix::index[p];
        return std::memcmp(frame + 28, ProRes::QuantMatrix::Luma + set, 64) == 0 &&
               std::memcmp(frame + 92, ProRes::QuantMatrix::Chroma + set, 64) == 0;
    };
    if (preferred >= 0 && preferred <= 5 && matches(preferred)) return preferred;
    for (int p = 0; p <= 5; ++p)
        if (matches(p)) return p;
    return -1;
}

}  // namespace

int reencode_into_slot(ORVEXPREcnoder& encoder, ORVEXPRDecoder& decoder, int profile, orvex_sample& picture,
                       orvex_sample& stored) {
    unsigned char* frame = stored.data(0);
    const unsigned int slot = stored.size(0);
    const int format = decoder.is_444() ? 5 : 6;
    if (!frame || slot < unsigned(ORVEXPREcnoder::kFrameStart) || slot > unsigned(INT32_MAX) ||
        picture.color_space() != format || picture.planes() < 3 || int(picture.width()) != decoder.w() ||
        int(picture.height()) != decoder.h())
        return orvex_error_code::bad_argument;
    const int coding = matching_profile(frame, profile);
    if (coding < 0) return orvex_error_code::not_supported;
    const int source_format = decoder.is_444() ? 5 : 4;
    if (encoder.width() != decoder.w() || encoder.height() != decoder.h() || encoder.format() != source_format ||
        encoder.profile() != coding || encoder.interlace() != decoder.field_order() ||
        encoder.slice_log2() != decoder.slice_log2() || encoder.picture_count() == 0) {
        // The rectangle is coded in the stored frame's slice grid.
        if (!encoder.init(decoder.w(), decoder.h(), source_format, coding, decoder.field_order(), decoder.slice_log2()))
            return orvex_error_code::not_supported;
    }
    const int64_t budget = ORVEXPREcnoder::slot_budget(frame, slot, decoder);
    if (budget <= ORVEXPREcnoder::kFrameStart) return orvex_error_code::frame_too_large;

    void* planes[3];
    int pitches[3];
    for (unsigned int p = 0; p < 3; ++p) {
        planes[p] = picture.data(p);
        pitches[p] = picture.pitch(p);
    }
    if (encoder.encode_to_budget(planes, pitches, 3, budget) < 0) return orvex_error_code::frame_too_large;
    // The merge checks again that everything fits before it writes a byte.
    if (encoder.read(frame, int(slot), &decoder) != slot) return orvex_error_code::frame_too_large;
    return 0;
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
    return true;
}
