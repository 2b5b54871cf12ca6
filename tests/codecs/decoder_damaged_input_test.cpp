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

// A frame header that leaves out one or both quantisation matrices (20
// bytes plus 64 for each matrix its flags load) is a legal frame, written
// for instance by ffmpeg's prores_ks with its default matrices: not
// supported here (its first picture moves), reported as such and logged,
// not dropped as damaged frame after frame. A size that does not match the
// flags stays damage.
TEST(DecoderDamagedInput, HeadersWithoutMatricesAreNotSupportedRatherThanDamaged) {
    const Bytes good = fixture_frame("decode_hq_96x64.prores");
    struct Case {
        int header_size, flags, expected;
    } cases[] = {
        {20, 0, 14}, {84, 2, 14}, {84, 1, 14}, {148, 3, 1},  // consistent
        {84, 3, 0},  {20, 3, 0},  {100, 0, 0}, {19, 0, 0},   // damaged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.header_size) + "/" + std::to_string(c.flags));
        Bytes f = good;
        f[8] = uint8_t(c.header_size >> 8);
        f[9] = uint8_t(c.header_size);
        f[27] = uint8_t(c.flags);
        ORVEXPRDecoder d;
        EXPECT_EQ(d.decode(f.data(), int(f.size())), c.expected);
        EXPECT_EQ(d.inspect(f.data(), int(f.size())), c.expected);
        if (c.expected == 14) {
            EXPECT_EQ(d.width(), 96);
        }
    }
}

TEST(DecoderDamagedInput, FfmpegFramesWithDefaultMatricesAreReportedOnce) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("default_matrices");
    const std::string mov = dir + "/default.mov", raw = dir + "/default.prores";
    const auto made = testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=64x32:r=25 -frames:v 2 "
                                       "-c:v prores_ks -profile:v 2 -quant_mat default " +
                                           testsupport::shell_quote(mov) + " 2>&1",
                                       60);
    ASSERT_EQ(made.status, 0) << made.out;
    // ffmpeg decodes its own frames: they are legal.
    const auto back = testsupport::run("ffmpeg -nostdin -v error -xerror -i " + testsupport::shell_quote(mov) +
                                           " -f null - 2>&1",
                                       60);
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(back.out, "");
    const auto copied = testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(mov) +
                                             " -c:v copy -f rawvideo " + testsupport::shell_quote(raw) + " 2>&1",
                                         60);
    ASSERT_EQ(copied.status, 0) << copied.out;
    const std::vector<Bytes> frames = prores_test::split_frames(testsupport::read_file(raw));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_LT((frames[0][8] << 8) | frames[0][9], 148) << "ffmpeg wrote the matrices after all";

    prores_test::LineLog log;
    auto filter = create_prores_decoder();
    Sink sink;
    filter->set_next_filter(&sink);
    set_logger(filter.get(), &log);
    EXPECT_EQ(filter->process(coded(frames[0], 0)), orvex_error_code::not_supported);
    EXPECT_EQ(filter->process(coded(frames[1], 1)), orvex_error_code::not_supported);
    EXPECT_EQ(sink.count, 0);
    EXPECT_EQ(log.lines.size(), 1u);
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
