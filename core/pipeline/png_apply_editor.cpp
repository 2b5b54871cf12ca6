/*
 * Overlays a stored image on a picture. configure keeps the image reader; prepare reads the image
 * and its visible region from it; shape places that region inside a caller's region; convert
 * changes the image once into the picture's color space and caches the result; work merges it into
 * the picture and re-encodes. merge_planes copies three planes of 16-bit values between two
 * rectangles, or blends them by a float alpha taken from the image's fourth plane. convert and
 * work rely on image_ set by a successful prepare.
 */
#include "pipeline/png_apply_editor.h"

#include "image/csc.h"
#include "runtime/sample.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void merge_planes(orvex_sample& src, orvex_sample& dst, const rect_of_interest& a, const rect_of_interest& b,
                  const float* alpha, int alpha_pitch) {
    const int format = src.color_space();
    // Only formats 5 and 6, the same on both sides and with at least three planes, are merged;
    // anything else leaves the destination unchanged.
    if ((format != 5 && format != 6) || dst.color_space() != format || src.planes() < 3 || dst.planes() < 3) return;
    int64_t ax = a.x, ay = a.y, aw = a.width, ah = a.height;
    int64_t bx = b.x, by = b.y, bw = b.width, bh = b.height;
    // Format 6 halves the width of planes 1 and 2, so x is rounded up to even and the width down
    // to even; for example, x 3 with width 7 becomes x 4 with width 6.
    if (format == 6) {
        ax += ax & 1;
        aw -= aw & 1;
        bx += bx & 1;
        bw -= bw & 1;
    }
    // Clipped to both rectangles and both pictures in 64 bits, so an offset past the edge turns
    // negative instead of wrapping; for example, a source width of 100 with ax 90 and aw 20 gives
    // at most 10.
    int64_t w = std::min({aw, bw, int64_t(src.width()) - ax, int64_t(dst.width()) - bx});
    const int64_t h = std::min({ah, bh, int64_t(src.height()) - ay, int64_t(dst.height()) - by});
    if (w <= 0 || h <= 0) return;
    for (unsigned int p = 0; p < 3; ++p) {
        // Chroma planes of format 6 step two columns per value, which halves both the count and
        // the x offset.
        const int64_t sub = (format == 6 && p > 0) ? 2 : 1;
        const int64_t count = w / sub;
        if (count <= 0) continue;
        for (int64_t r = 0; r < h; ++r) {
            // Rows are reached by pitch in bytes, and columns in 16-bit units.
            const auto* s = reinterpret_cast<const uint16_t*>(src.data(p) + (ay + r) * src.pitch(p)) + ax / sub;
            auto* d = reinterpret_cast<uint16_t*>(dst.data(p) + (by + r) * dst.pitch(p)) + bx / sub;
            if (!alpha) {
                std::memcpy(d, s, size_t(count) * 2);
                continue;
            }
            // Alpha rows and columns follow the source at full resolution, so subsampled planes
            // take every second alpha value.
            const float* k = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(alpha) +
                                                            (ay + r) * int64_t(alpha_pitch)) +
                             ax;
            for (int64_t i = 0; i < count; ++i) {
                const float t = k[i * sub];
                // A linear blend: t 0 keeps the destination and t 1 takes the source; for example,
                // t 0.25 with d 1000 and s 2000 gives 1250.
                const float v = (1.0f - t) * float(d[i]) + t * float(s[i]);
                // Clamping before the cast keeps alpha values outside 0 to 1 from wrapping the
                // result.
                d[i] = uint16_t(std::clamp(v, 0.0f, 65535.0f));
            }
        }
    }
}

}  // namespace

void PNGApplyEditor::merge(std::shared_ptr<orvex_sample> source, std::shared_ptr<orvex_sample> destination,
                           rect_of_interest a, rect_of_interest b) {
    // A plain copy without alpha; if either sample is null, nothing happens.
    if (source && destination) merge_planes(*source, *destination, a, b, nullptr, 0);
}

void PNGApplyEditor::merge(std::shared_ptr<orvex_sample> source, std::shared_ptr<orvex_sample> destination,
                           rect_of_interest a, rect_of_interest b, const float* alpha, int alpha_pitch) {
    if (!source || !destination || !alpha || alpha_pitch <= 0) return;
    // The alpha plane is as large as the source; a pitch too short for its
    // rows would be read past.
    if (int64_t(source->width()) * int64_t(sizeof(float)) > alpha_pitch) return;
    merge_planes(*source, *destination, a, b, alpha, alpha_pitch);
}

void PNGApplyEditor::configure(const orvex_property& p) {
    // Only the image-reader property is taken, and only its reader is kept.
    if (p.id != orvex_prop_image_reader || !p.value) return;
    image_reader_ = static_cast<orvex_reader_value*>(p.value)->reader;
}

bool PNGApplyEditor::prepare() {
    if (!image_reader_) return false;
    orvex_property rect{orvex_prop_region, &image_rect_};
    // image_rect_ is filled before the image is read; the status of this call is not checked.
    image_reader_->get_property(&rect);
    image_ = image_reader_->read(0);
    if (!image_) return false;
    const int format = image_->color_space();
    // Only format 12 with three planes or format 13 with four are accepted; work reads the fourth
    // plane as alpha.
    return (format == 12 && image_->planes() >= 3) || (format == 13 && image_->planes() >= 4);
}

rect_of_interest PNGApplyEditor::shape(const rect_of_interest& region) const {
    // The image's visible part keeps its place inside the region: a
    // transparent margin does not shift the picture.
    rect_of_interest r = region;
    // The sums are done in 64 bits so that a region plus the offset past UINT32_MAX is caught
    // instead of wrapping; such a shape gets zero size.
    const uint64_t x = uint64_t(region.x) + image_rect_.x, y = uint64_t(region.y) + image_rect_.y;
    // For example, a region width of 100 with image x 10 and width 200 gives min(90, 200) = 90,
    // while a region width of 10 with x 10 gives 0.
    r.width = region.width > image_rect_.x ? std::min(region.width - image_rect_.x, image_rect_.width) : 0;
    r.height = region.height > image_rect_.y ? std::min(region.height - image_rect_.y, image_rect_.height) : 0;
    if (x > UINT32_MAX || y > UINT32_MAX) r.width = r.height = 0;
    r.x = uint32_t(std::min<uint64_t>(x, UINT32_MAX));
    r.y = uint32_t(std::min<uint64_t>(y, UINT32_MAX));
    return r;
}

bool PNGApplyEditor::convert(int format) {
    // The cached conversion is reused only for the same format; a request for another format fails
    // instead of converting again.
    if (converted_) return converted_->color_space() == format;
    auto q = create_planar_sample(format, image_->width(), image_->height(), 0, 0, 0);
    if (!q) return false;
    void* context = nullptr;
    try {
        context = create_csc_context(CSCParams{matrix_, image_->width(), image_->height(),
                                               uint32_t(image_->color_space()), uint32_t(format), 0});
    } catch (const std::bad_alloc&) {
        // If the context cannot be allocated, the result is false and nothing is cached.
        return false;
    }
    const void* src[4];
    unsigned int src_pitch[4];
    // Up to four source planes are passed, with missing ones set to null and pitch 0; the
    // destination always has three.
    for (unsigned int p = 0; p < 4; ++p) {
        const bool has = p < image_->planes();
        src[p] = has ? image_->data(p) : nullptr;
        src_pitch[p] = has ? unsigned(image_->pitch(p)) : 0;
    }
    void* dst[3];
    unsigned int dst_pitch[3];
    for (unsigned int p = 0; p < 3; ++p) {
        dst[p] = q->data(p);
        dst_pitch[p] = unsigned(q->pitch(p));
    }
    csc_convert(context, src, src_pitch, dst, dst_pitch, 3);
    destroy_context(context);
    // Cached only after a complete conversion, so a failed attempt is tried again on the next
    // call.
    converted_ = q;
    return true;
}

bool PNGApplyEditor::work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
                          const rect_of_interest& relative) {
    // A format that convert cannot produce records the cause and leaves the picture untouched.
    if (!convert(picture->color_space())) {
        cause_ = "the image cannot be converted to the frame's chroma format";
        return false;
    }
    // A fourth plane blends by alpha, otherwise the planes are copied; image_rect_ gives the
    // source area and relative gives the area in the picture.
    if (image_->planes() >= 4)
        merge(converted_, picture, image_rect_, relative, reinterpret_cast<const float*>(image_->data(3)),
              image_->pitch(3));
    else
        merge(converted_, picture, image_rect_, relative);
    return reencode_and_write(*picture, stored);
}
