// Damaged input on the decoding paths the frame decoder's own damage test
// does not take: rectangles, the decode-and-read pass of the filter, and
// the header look-up the filter sizes its picture by.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "codecs/decoder_filters.h"
#include "codecs/prores_decoder.h"
#include "prores_test_util.h"
#include "runtime/end_filter.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using prores_test::Bytes;

Bytes fixture_frame(const char* name) { return testsupport::read_file(testsupport::fixture(name)); }

const char* const kFrames[] = {"decode_hq_96x64.prores", "decode_4444_80x48.prores", "decode_hq_tff_96x64.prores"};

using Sink = PictureCapture;

std::shared_ptr<orvex_sample> coded(const Bytes& b, unsigned int frame) {
    return create_basic_sample(const_cast<unsigned char*>(b.data()), unsigned(b.size()), 128, frame);
}

// Planes for a frame of the decoder's last geometry, rounded up as the read
// operations need, with a guard band after each that must stay untouched.
struct GuardedPlanes {
    static constexpr size_t kGuard = 4096;
    std::vector<uint16_t> plane[3];
    void* ptrs[3];
    int pitches[3];
    size_t used[3];
    GuardedPlanes(int width, int height) {
        const int pw = (width + 15) & ~15, ph = (height + 31) & ~31;
        for (int p = 0; p < 3; ++p) {
            pitches[p] = 2 * pw;  // room for 4:4:4 chroma whatever the layout
            used[p] = size_t(pw) * ph;
            plane[p].assign(used[p] + kGuard, 0xBEEF);
            ptrs[p] = plane[p].data();
        }
    }
    bool guards_intact() const {
        for (int p = 0; p < 3; ++p)
            for (size_t i = used[p]; i < plane[p].size(); ++i)
                if (plane[p][i] != 0xBEEF) return false;
        return true;
    }
};

// The filter sizes its picture from the header before the decoder has seen
// the pictures: a frame header whose width and height were damaged to the
// largest size accepted must be refused by that first look, as the decoder
// refuses it, not make the filter allocate and clear gigabytes.
TEST(DecoderDamagedInput, HeaderLookRefusesAPictureOffTheGrid) {
    const Bytes good = fixture_frame("decode_hq_96x64.prores");
    Bytes big = good;
    big[16] = big[18] = 0x40;  // 16384 x 16384
    big[17] = big[19] = 0;
    ORVEXPRDecoder d;
    EXPECT_EQ(d.decode(big.data(), int(big.size())), 0);
    EXPECT_EQ(d.inspect(big.data(), int(big.size())), 0);
    EXPECT_EQ(d.inspect(good.data(), int(good.size())), 1);

    // Slices taller than a macroblock row are not supported; a slice count
    // off the grid of the stated width, or a width beyond 8 macroblocks, is
    // damage: the same answers from both.
    struct Case {
        int count_flip;
        uint8_t shape;
        int result;
    } cases[] = {{0, 0x31, 14}, {0, 0x21, 14}, {1, 0x20, 0}, {1, 0x30, 0}, {0, 0x40, 0}, {0, 0xF0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        Bytes odd = good;
        odd[ORVEXPRDecoder::kFrameStart + 6] ^= uint8_t(c.count_flip);
        odd[ORVEXPRDecoder::kFrameStart + 7] = c.shape;
        EXPECT_EQ(d.decode(odd.data(), int(odd.size())), c.result);
        EXPECT_EQ(d.inspect(odd.data(), int(odd.size())), c.result);
    }

    auto filter = create_prores_decoder();
    Sink sink;
    filter->set_next_filter(&sink);
    EXPECT_EQ(filter->process(coded(big, 1)), 0);
    EXPECT_EQ(sink.count, 0);
    EXPECT_EQ(filter->process(coded(good, 2)), 0);
    EXPECT_EQ(sink.count, 1);
}

// The frame header may leave out either quantisation matrix (20 bytes plus
// 64 for each matrix its flags load), or carry bytes after them: the first
// picture starts where the header's size says, a luma matrix left out is
// flat (all 4) and a chroma matrix left out is the luma one. Each such frame
// decodes as the full-header frame carrying those matrices does. A size
// that cannot hold what the flags load is damage.
TEST(DecoderDamagedInput, HeadersLeavingOutMatricesDecodeWithTheDefaults) {
    const Bytes good = fixture_frame("decode_hq_96x64.prores");
    ASSERT_EQ((good[8] << 8) | good[9], 148);
    const Bytes luma(good.begin() + 28, good.begin() + 92), chroma(good.begin() + 92, good.begin() + 156);
    const Bytes flat(64, 4);
    // The pictures of `good` behind a header of `size` with these flags and
    // these matrix bytes (and `extra` zero bytes after them).
    auto with_header = [&](int size, int flags, const std::vector<const Bytes*>& matrices, int extra) {
        Bytes f(good.begin(), good.begin() + 28);
        for (const Bytes* m : matrices) f.insert(f.end(), m->begin(), m->end());
        f.insert(f.end(), size_t(extra), 0);
        f.insert(f.end(), good.begin() + 156, good.end());
        f[8] = uint8_t(size >> 8);
        f[9] = uint8_t(size);
        f[27] = uint8_t((f[27] & ~3) | flags);
        const uint32_t total = uint32_t(f.size());
        f[0] = uint8_t(total >> 24), f[1] = uint8_t(total >> 16), f[2] = uint8_t(total >> 8), f[3] = uint8_t(total);
        return f;
    };
    auto decoded = [](const Bytes& f, ORVEXPRDecoder& d) {
        GuardedPlanes planes(96, 64);
        if (d.decode(f.data(), int(f.size())) != 1) return std::vector<uint16_t>();
        d.read(planes.ptrs, planes.pitches, 3, 0);
        std::vector<uint16_t> all;
        for (auto& p : planes.plane) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* what;
        int size, flags;
        std::vector<const Bytes*> carried;  // in the header under test
        int extra;
        const Bytes *luma_used, *chroma_used;  // what must apply
    } cases[] = {
        {"both", 148, 3, {&luma, &chroma}, 0, &luma, &chroma},
        {"none", 20, 0, {}, 0, &flat, &flat},
        {"luma only", 84, 2, {&luma}, 0, &luma, &luma},
        {"chroma only", 84, 1, {&chroma}, 0, &flat, &chroma},
        {"both and more", 158, 3, {&luma, &chroma}, 10, &luma, &chroma},
        {"none and more", 23, 0, {}, 3, &flat, &flat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes f = with_header(c.size, c.flags, c.carried, c.extra);
        const Bytes reference = with_header(148, 3, {c.luma_used, c.chroma_used}, 0);
        ORVEXPRDecoder d, r;
        const auto ours = decoded(f, d), expected = decoded(reference, r);
        ASSERT_FALSE(expected.empty());
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == expected);
        EXPECT_EQ(d.frame_start(), 8 + c.size);
        EXPECT_EQ(std::memcmp(d.luma_matrix(), c.luma_used->data(), 64), 0);
        EXPECT_EQ(std::memcmp(d.chroma_matrix(), c.chroma_used->data(), 64), 0);
        EXPECT_EQ(d.inspect(f.data(), int(f.size())), 1);
        // A rectangle's budget counts this frame's own start.
        ASSERT_EQ(d.decode_rect(f.data(), int(f.size()), 0, 0, 8, 8), 1);
        ASSERT_EQ(r.decode_rect(reference.data(), int(reference.size()), 0, 0, 8, 8), 1);
        EXPECT_EQ(d.rect_size() - d.frame_start(), r.rect_size() - r.frame_start());
    }
    // Sizes that cannot hold what the flags load, and one that puts the
    // first picture where there is none.
    struct Damaged {
        int size, flags;
    } damaged[] = {{84, 3}, {20, 3}, {147, 3}, {20, 1}, {19, 0}, {0, 0}, {100, 0}};
    for (const Damaged& c : damaged) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.flags));
        Bytes f = good;
        f[8] = uint8_t(c.size >> 8);
        f[9] = uint8_t(c.size);
        f[27] = uint8_t((f[27] & ~3) | c.flags);
        ORVEXPRDecoder d;
        EXPECT_EQ(d.decode(f.data(), int(f.size())), 0);
        EXPECT_EQ(d.inspect(f.data(), int(f.size())), 0);
    }
}

// ffmpeg's prores_ks with its default matrices writes a 20-byte header:
// the filter passes every such frame on, as ffmpeg decodes it, and logs
// nothing.
TEST(DecoderDamagedInput, FfmpegFramesWithDefaultMatricesArePassedOn) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("default_matrices");
    prores_test::Reference ref;
    std::string error;
    ASSERT_TRUE(prores_test::make_reference(dir, "default", "testsrc2=s=64x32:r=25",
                                            "-c:v prores_ks -profile:v 2 -quant_mat default", 2, "yuv422p10le", ref,
                                            error))
        << error;
    ASSERT_EQ(ref.frames.size(), 2u);
    ASSERT_EQ((ref.frames[0][8] << 8) | ref.frames[0][9], 20) << "ffmpeg wrote the matrices after all";

    prores_test::LineLog log;
    auto filter = create_prores_decoder();
    Sink sink;
    filter->set_next_filter(&sink);
    set_logger(filter.get(), &log);
    EXPECT_EQ(filter->process(coded(ref.frames[0], 0)), 0);
    EXPECT_EQ(filter->process(coded(ref.frames[1], 1)), 0);
    EXPECT_EQ(sink.count, 2);
    EXPECT_TRUE(log.lines.empty());
    ASSERT_TRUE(sink.picture);
    const size_t words = 64 * 32 + 2 * 32 * 32;
    ASSERT_EQ(ref.decoded.size(), 2 * words * 2);
    const uint16_t* r = reinterpret_cast<const uint16_t*>(ref.decoded.data()) + words;
    const int widths[3] = {64, 32, 32};
    for (unsigned p = 0; p < 3; ++p) {
        const auto s = prores_test::compare_plane(reinterpret_cast<const uint16_t*>(sink.picture->data(p)),
                                                  int(sink.picture->pitch(p) / 2), r, widths[p], 32, true);
        r += size_t(widths[p]) * 32;
        EXPECT_LE(s.max_diff, 1) << "plane " << p;
    }
}

// A VC-3 header of an impossible size: the filter's picture cannot be
// allocated, which is reported (13) and nothing is passed on.
TEST(DecoderDamagedInput, VC3FilterReportsAPictureItCannotAllocate) {
    Bytes h(1000, 0);
    h[2] = 0x02;
    h[3] = 0x80;
    h[4] = 0x01;
    h[24] = h[25] = h[26] = h[27] = 0xFF;  // 65535 x 65535
    h[33] = 0x20;
    h[365] = 68;
    auto filter = create_vc3_decoder();
    Sink sink;
    filter->set_next_filter(&sink);
    EXPECT_EQ(filter->process(coded(h, 1)), orvex_error_code::out_of_memory);
    EXPECT_EQ(sink.count, 0);
}

// Rectangles at the limits of int: the meeting test must not overflow
// (UBSan) and a rectangle beyond the picture decodes nothing.
TEST(DecoderDamagedInput, RectanglesAtTheLimitsOfInt) {
    const Bytes f = fixture_frame("decode_hq_tff_96x64.prores");
    ORVEXPRDecoder d;
    const int n = int(f.size());
    EXPECT_EQ(d.decode_rect(f.data(), n, INT_MAX, INT_MAX, INT_MAX, INT_MAX), 1);
    EXPECT_EQ(d.w(), 0);
    EXPECT_EQ(d.h(), 0);
    EXPECT_EQ(d.decode_rect(f.data(), n, INT_MIN, INT_MIN, INT_MIN, INT_MIN), 1);
    EXPECT_EQ(d.w(), 0);
    EXPECT_EQ(d.decode_rect(f.data(), n, -100, -100, INT_MAX, INT_MAX), 1);
    EXPECT_EQ(d.x(), 0);
    EXPECT_EQ(d.y(), 0);
    EXPECT_EQ(d.w(), 96);
    EXPECT_EQ(d.h(), 64);
}

// Byte flips on the rectangle path and the decode-and-read path: results
// stay 0, 1 or 14, reads stay inside the planes, and the good frame still
// decodes afterwards.
TEST(DecoderDamagedInput, DamagedFramesOnRectangleAndDecodeReadPaths) {
    for (const char* name : kFrames) {
        SCOPED_TRACE(name);
        const Bytes good = fixture_frame(name);
        ORVEXThreadPool pool(3);
        ORVEXSemaphore semaphore(3);
        ORVEXPRDecoder d;
        d.set_thread_pool(&pool, &semaphore);
        ASSERT_EQ(d.decode(good.data(), int(good.size())), 1);
        const int width = d.width(), height = d.height();
        std::mt19937 rng(11);
        for (int i = 0; i < 300; ++i) {
            Bytes f = good;
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                // Half the flips land in the frame start and picture and
                // slice tables, where the structure is.
                const size_t at = (rng() & 1) ? rng() % std::min<size_t>(f.size(), 400) : rng() % f.size();
                f[at] ^= uint8_t(1 + rng() % 255);
            }
            const int x = int(rng() % 100) - 10, y = int(rng() % 70) - 10;
            const int w = int(rng() % 100), h = int(rng() % 70);
            int r = d.decode_rect(f.data(), int(f.size()), x, y, w, h);
            ASSERT_TRUE(r == 0 || r == 1 || r == 14) << r;
            if (r == 1 && d.width() == width && d.height() == height) {
                GuardedPlanes planes(width, height);
                d.read_rect(planes.ptrs, planes.pitches, 3, d.x(), d.y());
                d.read_rect444(planes.ptrs, planes.pitches, 3, d.x(), d.y());
                EXPECT_TRUE(planes.guards_intact());
                EXPECT_LE(d.rect_size(), int(f.size()));
            }
            if (d.width() == width && d.height() == height) {
                GuardedPlanes planes(width, height);
                r = d.decode_read(f.data(), int(f.size()), planes.ptrs, planes.pitches, 3);
                ASSERT_TRUE(r == 0 || r == 1 || r == 14) << r;
                EXPECT_TRUE(planes.guards_intact());
            }
        }
        ASSERT_EQ(d.decode(good.data(), int(good.size())), 1);
    }
}

// The same flips through the filter: a frame is either passed on whole, as
// a picture of its header's geometry, or not at all.
TEST(DecoderDamagedInput, DamagedFramesThroughTheFilter) {
    for (const char* name : kFrames) {
        SCOPED_TRACE(name);
        const Bytes good = fixture_frame(name);
        auto filter = create_prores_decoder();
        Sink sink;
        filter->set_next_filter(&sink);
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            Bytes f = good;
            for (int k = 0; k < 2; ++k) f[rng() % std::min<size_t>(f.size(), 600)] ^= uint8_t(1 + rng() % 255);
            const int before = sink.count;
            const int r = filter->process(coded(f, unsigned(i)));
            ASSERT_TRUE(r == 0 || r == 14) << r;
            if (sink.count != before) {
                ASSERT_TRUE(sink.picture);
                EXPECT_EQ(sink.picture->frame(), unsigned(i));
                ORVEXPRDecoder check;
                EXPECT_EQ(check.decode(f.data(), int(f.size())), 1);
                EXPECT_EQ(int(sink.picture->width()), check.width());
                EXPECT_EQ(int(sink.picture->height()), check.height());
            }
        }
    }
}

}  // namespace
