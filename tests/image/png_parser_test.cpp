/*
 * Tests the PNG reader by writing small PNGs with libpng, opening them through create_png_reader,
 * and comparing the float planes it returns with the samples that went in. PngShape describes one
 * image and image() fills its packed rows from a per-sample function. write_png and encode hand
 * those rows to libpng, so each test builds a shape, writes it to a file from scratch(), then
 * reads it back. region_of queries the region property with sentinel values so a test can see
 * which fields the reader fills in. Other cases cover palettes, colour keys, refused layouts,
 * Adam7 interlacing, broken files, the reader interface and files made by ffmpeg.
 */
#include "image/image_factories.h"
#include "image/png_parser.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A PNG made with libpng for one test. `pixels` holds the rows as libpng
// takes them (packed, 16-bit samples big-endian).
struct PngShape {
    unsigned width = 0, height = 0;
    int bit_depth = 8;
    int color_type = PNG_COLOR_TYPE_RGB;
    bool adam7 = false;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha;  // tRNS of a palette image
    bool colour_key = false;              // tRNS of an RGB image
    png_color_16 key{};
    // Holds height rows of row_bytes(shape) bytes each; write_png steps through it by that stride,
    // so it must hold at least height * row_bytes bytes.
    std::vector<png_byte> pixels;
};

// Bytes in one packed row: bits per row rounded up to whole bytes. Palette and grey count as one
// channel. Example: width 9 at depth 2 gives (9*1*2+7)/8 = 3 bytes, and 13 RGB pixels at 16 bits
// give (13*3*16+7)/8 = 78.
size_t row_bytes(const PngShape& s) {
    int channels = s.color_type == PNG_COLOR_TYPE_RGB         ? 3
                   : s.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                   : s.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                               : 1;
    return (size_t(s.width) * channels * s.bit_depth + 7) / 8;
}

// Returns false when libpng reports an error, which arrives by longjmp to the setjmp below; both
// structs are then destroyed. The caller keeps ownership of fp and closes it.
bool encode(FILE* fp, const PngShape* s, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Must come before any other libpng call on png, so that an error in any later call lands
    // here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, s->width, s->height, s->bit_depth, s->color_type,
                 s->adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE and the tRNS chunks are written only when the shape asks for them, so a plain RGB shape
    // gets neither.
    if (!s->palette.empty()) png_set_PLTE(png, info, s->palette.data(), int(s->palette.size()));
    if (!s->palette_alpha.empty())
        png_set_tRNS(png, info, s->palette_alpha.data(), int(s->palette_alpha.size()), nullptr);
    // For RGB, tRNS holds one colour key instead of per-entry alphas, hence the null array and the
    // zero count.
    if (s->colour_key) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s->key));
    png_write_info(png, info);
    // rows holds one pointer per full row; with Adam7 set, png_write_image itself produces the
    // interlace passes from these rows.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void write_png(const std::string& path, const PngShape& s) {
    std::vector<png_bytep> rows(s.height);
    // Row r starts r * row_bytes bytes into pixels. libpng only reads through these pointers, so
    // the const_cast only satisfies its signature.
    for (unsigned r = 0; r < s.height; ++r) rows[r] = const_cast<png_bytep>(&s.pixels[r * row_bytes(s)]);
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    bool ok = encode(fp, &s, rows.data());
    // The stream is closed before the result is asserted, so a failed encode still releases the
    // FILE.
    std::fclose(fp);
    ASSERT_TRUE(ok);
}

// Fills an image sample by sample from f(x, y, channel).
PngShape image(unsigned w, unsigned h, int type, int depth, const std::function<unsigned(unsigned, unsigned, int)>& f) {
    PngShape s;
    s.width = w;
    s.height = h;
    s.color_type = type;
    s.bit_depth = depth;
    // Must give the same channel counts as row_bytes, or the offsets below would disagree with the
    // buffer size.
    const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : type == PNG_COLOR_TYPE_RGB ? 3
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA                                ? 2
                                                                                            : 1;
    // Zero-filled first because sub-byte depths OR several samples into one shared byte.
    s.pixels.assign(row_bytes(s) * h, 0);
    for (unsigned y = 0; y < h; ++y) {
        png_bytep row = &s.pixels[y * row_bytes(s)];
        for (unsigned x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = f(x, y, c);
                const size_t i = size_t(x) * channels + c;
                // 16-bit samples are stored high byte first, so v = 0x1234 becomes the bytes 0x12,
                // 0x34.
                if (depth == 16) {
                    row[2 * i] = png_byte(v >> 8);
                    row[2 * i + 1] = png_byte(v);
                } else if (depth == 8) {
                    row[i] = png_byte(v);
                } else {
                    // Sub-byte samples pack from the high bit down. At depth 2, sample i=5 starts
                    // at bit 10, so it lands in byte 1 shifted left by 8-2-2 = 4. v must fit in
                    // depth bits, or its extra bits spill into the neighbouring sample.
                    const size_t bit = i * depth;
                    row[bit / 8] |= png_byte(v << (8 - depth - bit % 8));
                }
            }
    }
    return s;
}

// Rows are pitch(p) bytes apart, which can be more than width * 4, so the row offset is taken in
// bytes before the cast to float.
float plane_at(orvex_sample& s, int p, unsigned x, unsigned y) {
    return reinterpret_cast<const float*>(s.data(unsigned(p)) + size_t(y) * s.pitch(unsigned(p)))[x];
}

// Every field starts at a distinct sentinel, in the order first_frame, last_frame, x, y, width,
// height, selector. Fields still holding a sentinel afterwards were not written by get_property.
rect_of_interest region_of(orvex_reader& r) {
    rect_of_interest roi{11, 12, 13, 14, 15, 16, 77};
    orvex_property prop{orvex_prop_region, &roi};
    EXPECT_EQ(r.get_property(&prop), 0);
    return roi;
}

// A file in the current test's own scratch directory.
std::string scratch(const std::string& name) {
    // Static state remembers the last test name: the first call in a new test makes a fresh
    // directory, and later calls in the same test reuse it.
    static std::string test, dir;
    const std::string now = testing::UnitTest::GetInstance()->current_test_info()->name();
    if (now != test) {
        test = now;
        dir = testsupport::scratch_dir("png_parser_" + test);
    }
    return dir + "/" + name;
}

TEST(PngReader, RgbAndRgbaAtBothDepths) {
    struct Case {
        const char* name;
        int type, depth;
        int format;
        float scale;
    } cases[] = {
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, 12, 255.0f},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 12, 65535.0f},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 13, 255.0f},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 13, 65535.0f},
    };
    for (const Case& c : cases) {
        const unsigned top = c.depth == 16 ? 65535 : 255;
        // Sample 0 of each channel is the top value; alpha is opaque.
        auto value = [&](unsigned x, unsigned y, int ch) -> unsigned {
            if (ch == 3) return top;
            // Other samples are a ramp taken modulo top+1, so they stay in range. At depth 8, x=2,
            // y=1, ch=1 gives (74+11+101) % 256 = 186.
            return x == 0 && y == 0 ? top : (x * 37 + y * 11 + unsigned(ch) * 101) % (top + 1);
        };
        const std::string path = scratch(std::string(c.name) + ".png");
        write_png(path, image(13, 7, c.type, c.depth, value));
        auto reader = create_png_reader(path.c_str(), nullptr);
        ASSERT_TRUE(reader) << c.name;
        auto pic = reader->read(0);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->color_space(), c.format) << c.name;
        EXPECT_EQ(pic->width(), 13u);
        EXPECT_EQ(pic->height(), 7u);
        // Format 13 must carry four planes and format 12 three.
        EXPECT_EQ(pic->planes(), c.format == 13 ? 4u : 3u);
        for (int ch = 0; ch < (c.format == 13 ? 4 : 3); ++ch) {
            EXPECT_EQ(plane_at(*pic, ch, 0, 0), 1.0f) << c.name;
            for (unsigned y = 0; y < 7; ++y)
                for (unsigned x = 0; x < 13; ++x)
                    ASSERT_FLOAT_EQ(plane_at(*pic, ch, x, y), float(value(x, y, ch)) / c.scale)
                        << c.name << " " << x << "," << y << " ch " << ch;
        }
        // Every pixel is opaque here, so the region must be the whole 13x7 picture on frame 0
        // alone.
        rect_of_interest roi = region_of(*reader);
        EXPECT_EQ(roi.first_frame, 0u);
        EXPECT_EQ(roi.last_frame, 0u);
        EXPECT_EQ(roi.x, 0u);
        EXPECT_EQ(roi.y, 0u);
        EXPECT_EQ(roi.width, 13u);
        EXPECT_EQ(roi.height, 7u);
        EXPECT_EQ(roi.selector, 77u) << "the selector is not the reader's to write";
    }
}

TEST(PngReader, PalettesExpandWithTheirTransparency) {
    std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    // Indices cycle 0..3 along the diagonals and all fit in 2 bits, so the same function serves
    // both depths.
    auto index = [](unsigned x, unsigned y, int) { return (x + y) % 4; };
    for (int depth : {2, 8}) {
        for (bool trns : {false, true}) {
            PngShape s = image(9, 5, PNG_COLOR_TYPE_PALETTE, depth, index);
            s.palette = palette;
            if (trns) s.palette_alpha = {0, 128, 255};  // entry 3 stays opaque
            const std::string path = scratch("pal" + std::to_string(depth) + (trns ? "t" : "") + ".png");
            write_png(path, s);
            auto reader = create_png_reader(path.c_str(), nullptr);
            ASSERT_TRUE(reader);
            auto pic = reader->read(0);
            // A tRNS chunk turns the expansion into the four-plane format 13; without one the
            // result has three planes.
            EXPECT_EQ(pic->color_space(), trns ? 13 : 12);
            for (unsigned y = 0; y < 5; ++y)
                for (unsigned x = 0; x < 9; ++x) {
                    const png_color& c = palette[(x + y) % 4];
                    EXPECT_FLOAT_EQ(plane_at(*pic, 0, x, y), c.red / 255.0f);
                    EXPECT_FLOAT_EQ(plane_at(*pic, 1, x, y), c.green / 255.0f);
                    EXPECT_FLOAT_EQ(plane_at(*pic, 2, x, y), c.blue / 255.0f);
                    if (trns) {
                        // Entries past the end of the tRNS list count as opaque, so index 3 reads
                        // 255.
                        const unsigned a[4] = {0, 128, 255, 255};
                        EXPECT_FLOAT_EQ(plane_at(*pic, 3, x, y), a[(x + y) % 4] / 255.0f);
                    }
                }
        }
    }
}

TEST(PngReader, RgbWithColourKeyGetsAlpha) {
    // The top-left 3x2 block is 7 and everything else is 200. With the key at 200, only that block
    // stays visible, so the region shrinks to it.
    PngShape s = image(6, 4, PNG_COLOR_TYPE_RGB, 8, [](unsigned x, unsigned y, int) { return x < 3 && y < 2 ? 7u : 200u; });
    s.colour_key = true;
    s.key.red = s.key.green = s.key.blue = 200;
    const std::string path = scratch("rgb_key.png");
    write_png(path, s);
    auto reader = create_png_reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader);
    auto pic = reader->read(0);
    EXPECT_EQ(pic->color_space(), 13);
    // Keyed pixels get alpha 0 and every other pixel gets alpha 1.
    EXPECT_EQ(plane_at(*pic, 3, 0, 0), 1.0f);
    EXPECT_EQ(plane_at(*pic, 3, 5, 3), 0.0f);
    rect_of_interest roi = region_of(*reader);
    EXPECT_EQ(roi.x, 0u);
    EXPECT_EQ(roi.y, 0u);
    EXPECT_EQ(roi.width, 3u);
    EXPECT_EQ(roi.height, 2u);
}

TEST(PngReader, RegionIsTheBoxOfVisiblePixels) {
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> visible;
        unsigned x, y, w, h;
    } cases[] = {
        {{{10, 20}}, 10, 20, 1, 1},
        {{{3, 30}, {25, 2}}, 3, 2, 23, 29},
        {{{0, 0}, {31, 39}}, 0, 0, 32, 40},
    };
    int n = 0;
    // The box spans the extreme coordinates inclusively: (3,30) and (25,2) give x 3, y 2, width
    // 25-3+1 = 23 and height 30-2+1 = 29.
    for (const Case& c : cases) {
        auto alpha = [&](unsigned x, unsigned y, int ch) -> unsigned {
            // The colour samples do not matter here; only alpha decides visibility.
            if (ch != 3) return 1000;
            for (auto& v : c.visible)
                if (v.first == x && v.second == y) return 1;  // the faintest alpha still counts
            return 0;
        };
        const std::string path = scratch("region" + std::to_string(n++) + ".png");
        // At 16 bits, alpha 1 is 1/65535, the smallest nonzero value.
        write_png(path, image(32, 40, PNG_COLOR_TYPE_RGB_ALPHA, 16, alpha));
        auto reader = create_png_reader(path.c_str(), nullptr);
        ASSERT_TRUE(reader);
        rect_of_interest roi = region_of(*reader);
        EXPECT_EQ(roi.x, c.x);
        EXPECT_EQ(roi.y, c.y);
        EXPECT_EQ(roi.width, c.w);
        EXPECT_EQ(roi.height, c.h);
    }
}

TEST(PngReader, RefusesWhatItCannotInsert) {
    struct Case {
        const char* name;
        PngShape shape;
    } cases[] = {
        {"grey8", image(8, 8, PNG_COLOR_TYPE_GRAY, 8, [](unsigned x, unsigned, int) { return x; })},
        {"grey1", image(8, 8, PNG_COLOR_TYPE_GRAY, 1, [](unsigned x, unsigned, int) { return x & 1; })},
        {"grey16", image(8, 8, PNG_COLOR_TYPE_GRAY, 16, [](unsigned x, unsigned, int) { return x * 999; })},
        {"grey_alpha", image(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 8, [](unsigned, unsigned, int) { return 255u; })},
        {"invisible", image(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, [](unsigned, unsigned, int c) { return c == 3 ? 0u : 90u; })},
    };
    // Grey at any depth, grey with alpha, and a fully transparent RGBA image must all yield no
    // reader.
    for (const Case& c : cases) {
        const std::string path = scratch(std::string(c.name) + ".png");
        write_png(path, c.shape);
        EXPECT_FALSE(create_png_reader(path.c_str(), nullptr)) << c.name;
    }
    // grey8.png was written by the loop above. Building PNGParser directly on it must throw
    // not_supported as an int instead of returning.
    try {
        PNGParser p(scratch("grey8.png").c_str());
        ADD_FAILURE() << "grey accepted";
    } catch (int code) {
        EXPECT_EQ(code, orvex_error_code::not_supported);
    }
}

TEST(PngReader, Adam7ReadsLikeTheProgressiveImageWithoutWarnings) {
    // The mask keeps every value inside the 16-bit sample range.
    auto value = [](unsigned x, unsigned y, int c) { return (x * 2311 + y * 977 + unsigned(c) * 13) & 0xFFFF; };
    PngShape plain = image(23, 17, PNG_COLOR_TYPE_RGB_ALPHA, 16, value);
    PngShape laced = plain;
    laced.adam7 = true;
    write_png(scratch("plain.png"), plain);
    write_png(scratch("adam7.png"), laced);
    auto a = create_png_reader(scratch("plain.png").c_str(), nullptr);
    // Only the interlaced open is captured; any libpng diagnostic on stderr fails the test.
    testing::internal::CaptureStderr();
    auto b = create_png_reader(scratch("adam7.png").c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("libpng"), std::string::npos) << err;
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    auto pa = a->read(0), pb = b->read(0);
    // The four planes are compared byte for byte over size(p) bytes each, so the interlaced decode
    // must match exactly.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(pa->data(unsigned(p)), pb->data(unsigned(p)), pa->size(unsigned(p))), 0) << p;
}

TEST(PngReader, BrokenFilesFailCleanly) {
    PngShape s = image(64, 64, PNG_COLOR_TYPE_RGB, 16, [](unsigned x, unsigned y, int c) { return x * y * 7 + unsigned(c); });
    const std::string whole = scratch("whole.png");
    write_png(whole, s);
    auto bytes = testsupport::read_file(whole);
    // The cuts fall at 8 bytes, 40 bytes and half the length; this check keeps the half cut well
    // past the 40-byte one.
    ASSERT_GT(bytes.size(), 200u);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"half", {bytes.begin(), bytes.begin() + long(bytes.size() / 2)}},
        {"header_only", {bytes.begin(), bytes.begin() + 40}},
        {"signature_only", {bytes.begin(), bytes.begin() + 8}},
        {"empty", {}},
        {"not_png", std::vector<unsigned char>(300, 'x')},
    };
    for (const Case& c : cases) {
        const std::string path = scratch(std::string(c.name) + ".png");
        ASSERT_TRUE(testsupport::write_file(path, c.bytes));
        // stderr is captured and thrown away so that messages about the broken input do not reach
        // the test log.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(create_png_reader(path.c_str(), nullptr)) << c.name;
        testing::internal::GetCapturedStderr();
    }
    // A missing file, an empty path and a null path must all fail without a reader.
    EXPECT_FALSE(create_png_reader(scratch("missing.png").c_str(), nullptr));
    EXPECT_FALSE(create_png_reader("", nullptr));
    EXPECT_FALSE(create_png_reader(nullptr, nullptr));
    // A directory opens but does not read.
    EXPECT_FALSE(create_png_reader(testsupport::scratch_dir("png_parser_dir.png").c_str(), nullptr));
}

TEST(PngReader, ReaderInterface) {
    write_png(scratch("iface.png"), image(4, 3, PNG_COLOR_TYPE_RGB, 8, [](unsigned, unsigned, int) { return 5u; }));
    auto reader = create_png_reader(scratch("iface.png").c_str(), nullptr);
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->name(), "PNG reader");
    auto first = reader->read(0);
    // seek succeeds for any frame, and read ignores its frame number, handing back the same
    // picture object.
    EXPECT_EQ(reader->seek(40, 0), 0);
    EXPECT_EQ(reader->read(123), first);
    EXPECT_EQ(first->frame(), 0u);
    // set_property accepts null and returns 0, while get_property rejects null with bad_argument
    // and answers an unhandled property with not_supported.
    EXPECT_EQ(reader->set_property(nullptr), 0);
    EXPECT_EQ(reader->get_property(nullptr), orvex_error_code::bad_argument);
    orvex_queue_depth_value depth{0, 128};
    orvex_property q{orvex_prop_queue_depth, &depth};
    EXPECT_EQ(reader->get_property(&q), orvex_error_code::not_supported);
}

// A PNG from an outside encoder decodes to the samples ffmpeg sees in it.
TEST(PngReader, ReadsWhatFfmpegWrites) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_parser_ffmpeg");
    struct Case {
        const char* pix_fmt;
        const char* raw;
        int format;
        float scale;
        unsigned bytes;
    } cases[] = {
        {"rgba64be", "rgba64le", 13, 65535.0f, 2},
        {"rgb24", "rgb24", 12, 255.0f, 1},
    };
    for (const Case& c : cases) {
        const std::string png = dir + "/" + c.pix_fmt + ".png";
        // ffmpeg writes one 40x24 frame of its testsrc2 pattern in the requested pixel format. The
        // second run decodes that PNG to raw bytes, which serve as the reference.
        auto made = testsupport::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=40x24 -frames:v 1 -pix_fmt " +
                                         std::string(c.pix_fmt) + " " + testsupport::shell_quote(png),
                                     60);
        ASSERT_EQ(made.status, 0);
        auto raw = testsupport::run("ffmpeg -v error -i " + testsupport::shell_quote(png) + " -f rawvideo -pix_fmt " +
                                        c.raw + " -",
                                    60);
        ASSERT_EQ(raw.status, 0);
        const unsigned channels = c.format == 13 ? 4 : 3;
        // The raw size must be exactly width * height * channels * bytes, for example 40*24*4*2 =
        // 7680 for the 16-bit case.
        ASSERT_EQ(raw.out.size(), size_t(40) * 24 * channels * c.bytes);
        auto reader = create_png_reader(png.c_str(), nullptr);
        ASSERT_TRUE(reader) << c.pix_fmt;
        auto pic = reader->read(0);
        EXPECT_EQ(pic->color_space(), c.format);
        for (unsigned y = 0; y < 24; ++y)
            for (unsigned x = 0; x < 40; ++x)
                for (unsigned ch = 0; ch < channels; ++ch) {
                    const size_t i = (size_t(y) * 40 + x) * channels + ch;
                    // The 16-bit reference is little-endian, so the low byte comes first: the
                    // bytes 0x34, 0x12 give 0x1234.
                    unsigned v = c.bytes == 2 ? unsigned(uint8_t(raw.out[2 * i])) | unsigned(uint8_t(raw.out[2 * i + 1])) << 8
                                              : unsigned(uint8_t(raw.out[i]));
                    ASSERT_FLOAT_EQ(plane_at(*pic, int(ch), x, y), float(v) / c.scale) << c.pix_fmt << " " << x << "," << y;
                }
    }
}

}  // namespace
