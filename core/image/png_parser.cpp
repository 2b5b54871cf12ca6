/*
 * Decodes a PNG file once, in the constructor, into a planar float picture of format 12 (RGB) or
 * 13 (RGBA), with samples scaled to [0, 1]. libpng runs in two setjmp-guarded steps: first the
 * header and its transformations, then the rows. Its errors long-jump back and become error codes,
 * and PngReadState releases the file and the libpng structures on every exit. For RGBA images, the
 * box around pixels with nonzero alpha becomes the region that get_property reports. Every failure
 * is thrown as an int, which create_png_reader turns into an empty pointer.
 */
#include "image/png_parser.h"

#include "image/image_factories.h"
#include "runtime/sample.h"

#include <png.h>

#include <cstdio>
#include <new>
#include <vector>

namespace {

// Holds the layout after the transformations requested in read_header, as libpng reports it after
// png_read_update_info.
struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
    size_t row_bytes;
};

// The two libpng sequences below hold no objects with destructors: libpng
// reports errors by long jump back into their frames.
int read_header(png_structp png, png_infop info, FILE* fp, PngLayout* out) {
    // A long jump from quiet_error returns here with a nonzero value, so any libpng error during
    // the header becomes open_failed.
    if (setjmp(png_jmpbuf(png))) return orvex_error_code::open_failed;
    png_init_io(png, fp);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    // All transformations are requested before png_read_update_info, so the layout read back below
    // is the final one. A palette becomes RGB, 1-, 2- and 4-bit grey becomes 8-bit, and tRNS
    // becomes an alpha channel.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Swaps the bytes of 16-bit samples out of PNG's big-endian order, so the uint16_t reads in
    // to_planes give the sample values on a little-endian host.
    if (depth == 16) png_set_swap(png);
    // Adam7 images are deinterlaced by libpng in png_read_image.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &out->width, &out->height, &out->bit_depth, &out->color_type, nullptr, nullptr,
                 nullptr);
    // This is the byte count of one decoded row after the transformations; the constructor checks
    // it against width times channels.
    out->row_bytes = png_get_rowbytes(png, info);
    return 0;
}

int read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return orvex_error_code::open_failed;
    // png_read_image runs every interlace pass into the rows whose pointers the caller has
    // prepared.
    png_read_image(png, rows);
    png_read_end(png, info);
    return 0;
}

// libpng's own handlers print to standard error; the caller says why an
// image cannot be used in its own words.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only errors stop decoding.
void quiet_warning(png_structp, png_const_charp) {}

// Owns the file and the libpng structures for the constructor. Its destructor frees them on every
// return or throw, and frees the info struct only if it was created.
struct PngReadState {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (fp) std::fclose(fp);
    }
};

// Splits the interleaved rows into the picture's float planes, dividing each sample by scale (255
// or 65535, so an 8-bit 128 gives about 0.502). For four channels, it also narrows box to the
// pixels whose alpha is nonzero.
template <typename T>
void to_planes(const uint8_t* rows, size_t stride, orvex_sample& pic, unsigned int channels, float scale,
               int32_t box[4]) {
    const unsigned int width = pic.width(), height = pic.height();
    float* planes[4] = {};
    for (unsigned int p = 0; p < channels; ++p) planes[p] = reinterpret_cast<float*>(pic.data(p));
    // One pitch, taken from plane 0 and counted in floats, indexes every plane.
    const size_t pitch = size_t(pic.pitch(0)) / sizeof(float);
    // The box starts empty, with min at the far edge and max at -1, so the first visible pixel
    // sets all four bounds.
    int64_t min_x = width, min_y = height, max_x = -1, max_y = -1;
    for (unsigned int y = 0; y < height; ++y) {
        const T* src = reinterpret_cast<const T*>(rows + y * stride);
        for (unsigned int x = 0; x < width; ++x) {
            for (unsigned int c = 0; c < channels; ++c) planes[c][y * pitch + x] = float(src[c]) / scale;
            if (channels == 4 && src[3] != 0) {
                if (x < min_x) min_x = x;
                if (x > max_x) max_x = x;
                if (y < min_y) min_y = y;
                // Rows are visited in order, so the last visible row seen is the largest one.
                max_y = y;
            }
            src += channels;
        }
    }
    if (channels == 4) {
        // No visible pixel was found; a zero width and height tell the constructor to refuse the
        // image.
        if (max_x < 0) {
            box[2] = box[3] = 0;
            return;
        }
        // Converts inclusive bounds to an origin and a size: visible x from 10 to 19 gives x 10
        // and width 10.
        box[0] = int32_t(min_x);
        box[1] = int32_t(min_y);
        box[2] = int32_t(max_x - min_x + 1);
        box[3] = int32_t(max_y - min_y + 1);
    }
}

constexpr png_uint_32 kMaxWidth = 8192;
constexpr png_uint_32 kMaxHeight = 4320;

}  // namespace

PNGParser::PNGParser(const char* path) {
    // Error codes are thrown as plain ints, which create_png_reader catches.
    if (!path || !*path) throw int(orvex_error_code::open_failed);
    PngReadState st;
    st.fp = std::fopen(path, "rb");
    if (!st.fp) throw int(orvex_error_code::open_failed);
    path_ = path;

    // quiet_error replaces libpng's default error handling, so errors come back to the setjmp
    // points in read_header and read_rows.
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, quiet_error, quiet_warning);
    if (!st.png) throw int(orvex_error_code::out_of_memory);
    st.info = png_create_info_struct(st.png);
    if (!st.info) throw int(orvex_error_code::out_of_memory);

    // Nothing larger than the largest frame this program handles is read:
    // a header may claim any size, and the rows are allocated from it.
    png_set_user_limits(st.png, kMaxWidth, kMaxHeight);
    PngLayout layout{};
    if (int rc = read_header(st.png, st.info, st.fp, &layout)) throw rc;
    // Checks the size again, this time against the layout after the transformations.
    if (layout.width > kMaxWidth || layout.height > kMaxHeight) throw int(orvex_error_code::not_supported);
    int format;
    unsigned int channels;
    // After the transformations, only RGB and RGBA are accepted; grey and grey-alpha images are
    // refused.
    if (layout.color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        format = 13;
        channels = 4;
    } else if (layout.color_type == PNG_COLOR_TYPE_RGB) {
        format = 12;
        channels = 3;
    } else {
        throw int(orvex_error_code::not_supported);
    }
    if (layout.bit_depth != 8 && layout.bit_depth != 16) throw int(orvex_error_code::not_supported);
    const size_t sample_bytes = layout.bit_depth == 16 ? 2 : 1;
    // to_planes reads width * channels samples from each row, so row_bytes must cover them; an
    // empty image is refused as well.
    if (layout.width == 0 || layout.height == 0 || layout.row_bytes < size_t(layout.width) * channels * sample_bytes)
        throw int(orvex_error_code::open_failed);
    width_ = layout.width;
    height_ = layout.height;

    // Pads each row to a multiple of 64 bytes, so 3000 bytes become 3008.
    const size_t stride = (layout.row_bytes + 63) & ~size_t(63);
    // Keeps stride * height below 0xFFFFFF00, so the product fits the unsigned size passed to the
    // allocator.
    if (stride > (0xFFFFFF00u / layout.height)) throw int(orvex_error_code::out_of_memory);
    std::shared_ptr<void> pixels = orvex_smart_alloc(unsigned(stride * layout.height));
    if (!pixels) throw int(orvex_error_code::out_of_memory);
    std::vector<png_bytep> rows;
    try {
        rows.resize(layout.height);
    } catch (const std::bad_alloc&) {
        throw int(orvex_error_code::out_of_memory);
    }
    // Points every row into the one buffer, because png_read_image takes an array of row pointers.
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = static_cast<png_bytep>(pixels.get()) + y * stride;
    if (int rc = read_rows(st.png, st.info, rows.data())) throw rc;

    picture_ = create_planar_sample(format, width_, height_, 0, 0, 0);
    if (!picture_) throw int(orvex_error_code::out_of_memory);
    // The box defaults to the whole picture; to_planes narrows it only for RGBA.
    int32_t box[4] = {0, 0, int32_t(width_), int32_t(height_)};
    const auto* bytes = static_cast<const uint8_t*>(pixels.get());
    if (sample_bytes == 2)
        to_planes<uint16_t>(bytes, stride, *picture_, channels, 65535.0f, box);
    else
        to_planes<uint8_t>(bytes, stride, *picture_, channels, 255.0f, box);
    // Nothing visible: there is nothing to insert.
    if (box[2] == 0 || box[3] == 0) throw int(orvex_error_code::bad_argument);
    rx_ = box[0];
    ry_ = box[1];
    rw_ = box[2];
    rh_ = box[3];
}

// Reports the visible rectangle as a single-frame region covering frames 0 to 0. It refuses the
// queue-depth property and returns success for other ids without changing them.
int PNGParser::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    if (property->id == orvex_prop_region && property->value) {
        auto* r = static_cast<rect_of_interest*>(property->value);
        r->first_frame = 0;
        r->last_frame = 0;
        r->x = uint32_t(rx_);
        r->y = uint32_t(ry_);
        r->width = uint32_t(rw_);
        r->height = uint32_t(rh_);
    }
    return 0;
}

// Any error code thrown by the constructor becomes an empty pointer.
std::shared_ptr<orvex_reader> create_png_reader(const char* path, orvex_media_info*) {
    try {
        return std::make_shared<PNGParser>(path);
    } catch (int) {
        return nullptr;
    }
}
