// The frame decoder on hand-built frames (exact bitstream rules) and on tiny
// ffmpeg-made frames (rectangles, fields, damaged input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "codecs/prores_decoder.h"
#include "codecs/prores_picture.h"
#include "prores_test_util.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using prores_test::Bytes;
using prores_test::Decoded;
using prores_test::SynthFrame;
using prores_test::SynthSlice;
using prores_test::dc_component;

// Loads a stored frame from the fixture directory as raw bytes.
Bytes fixture_frame(const char* name) { return testsupport::read_file(testsupport::fixture(name)); }

// Chooses which read runs in read_frame: native calls read, as422 calls read422 and as444 calls
// read444.
enum class Layout { native, as422, as444 };

// Whole-frame read into padded planes, returned cropped.
Decoded read_frame(ORVEXPRDecoder& d, Layout layout = Layout::native) {
    Decoded out;
    out.width = d.width();
    out.height = d.height();
    // The chroma is full width when read as 4:4:4, or when a native read meets a 4:4:4 frame;
    // otherwise it is half width, rounded up.
    const bool wide = layout == Layout::as444 || (layout == Layout::native && d.is_444());
    out.chroma_width = wide ? out.width : (out.width + 1) / 2;
    const int pw = (out.width + 15) & ~15, ph = (out.height + 31) & ~31;
    const int pcw = wide ? pw : pw / 2;
    // 0xDEAD lies above every 12-bit sample (4095), so any sample the decoder did not write is
    // unmistakable in the output.
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(pw) * ph, 0xDEAD),
                                       std::vector<uint16_t>(size_t(pcw) * ph, 0xDEAD),
                                       std::vector<uint16_t>(size_t(pcw) * ph, 0xDEAD)};
    void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    const int pitches[3] = {2 * pw, 2 * pcw, 2 * pcw};
    // Only one of the three reads runs, so the planes come from a single call.
    if (layout == Layout::native) d.read(ptrs, pitches, 3, 0);
    if (layout == Layout::as422) d.read422(ptrs, pitches, 3);
    if (layout == Layout::as444) d.read444(ptrs, pitches, 3);
    // Each row keeps only its first w samples, dropping the padding; the pitch here is in samples,
    // not bytes.
    for (int p = 0; p < 3; ++p) {
        const int w = p ? out.chroma_width : out.width;
        const int pitch = p ? pcw : pw;
        for (int y = 0; y < out.height; ++y)
            out.plane[p].insert(out.plane[p].end(), planes[p].begin() + size_t(y) * pitch,
                                planes[p].begin() + size_t(y) * pitch + w);
    }
    return out;
}

int decode(ORVEXPRDecoder& d, const Bytes& f) { return d.decode(f.data(), static_cast<int>(f.size())); }

// One 16x16 4:2:2 slice with flat blocks: DC levels per component.
SynthFrame flat_frame(int qindex, std::vector<int> luma, std::vector<int> cb, std::vector<int> cr) {
    // The default SynthFrame is one 16x16 4:2:2 picture, so luma takes four DC levels, one per 8x8
    // block, and each chroma component two, for its upper and lower block.
    SynthFrame f;
    SynthSlice s;
    s.qindex = qindex;
    s.luma = dc_component(luma);
    s.cb = dc_component(cb);
    s.cr = dc_component(cr);
    f.pictures = {{s}};
    return f;
}

// With flat matrices of 4 a DC level L at scale m gives the sample
// 2048 + L * 4 * m / 8.
TEST(ProresDecoderBitstream, QuantisationIndexAbove128MapsToItsScale) {
    struct Case {
        int qindex;
        int scale;
    } cases[] = {{1, 1}, {100, 100}, {128, 128}, {129, 132}, {160, 256}, {224, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qindex);
        ORVEXPRDecoder d;
        const Bytes f = flat_frame(c.qindex, {2, 2, 2, 2}, {-2, -2}, {0, 0}).build();
        ASSERT_EQ(decode(d, f), 1);
        const Decoded out = read_frame(d);
        // A level of 2 makes the sample 2048 + scale, e.g. 2560 at scale 512, and a Cb level of -2
        // makes 2048 - scale; the min and max bound the expected value to 0..4095.
        EXPECT_EQ(out.at(0, 0, 0), std::min(4095, 2048 + c.scale));
        EXPECT_EQ(out.at(0, 15, 15), std::min(4095, 2048 + c.scale));
        EXPECT_EQ(out.at(1, 0, 0), std::max(0, 2048 - c.scale));
        EXPECT_EQ(out.at(2, 7, 15), 2048);
    }
}

TEST(ProresDecoderBitstream, LumaBlocksInRowOrderAndDcDifferencesOfBothSigns) {
    ORVEXPRDecoder d;
    // Differences +10, -30, +5 exercise the sign flips of the DC code.
    ASSERT_EQ(decode(d, flat_frame(1, {40, 50, 20, 25}, {8, -8}, {-16, 16}).build()), 1);
    const Decoded out = read_frame(d);
    EXPECT_EQ(out.at(0, 0, 0), 2048 + 20);   // top-left
    EXPECT_EQ(out.at(0, 8, 0), 2048 + 25);   // top-right
    EXPECT_EQ(out.at(0, 0, 8), 2048 + 10);   // bottom-left
    EXPECT_EQ(out.at(0, 15, 15), 2048 + 13); // bottom-right: 12.5, to nearest
    EXPECT_EQ(out.at(1, 0, 0), 2048 + 4);    // Cb upper
    EXPECT_EQ(out.at(1, 7, 8), 2048 - 4);    // Cb lower
    EXPECT_EQ(out.at(2, 3, 3), 2048 - 8);
    EXPECT_EQ(out.at(2, 3, 12), 2048 + 8);
}

// In 4:4:4 each chroma component has four blocks in column order, unlike luma; levels 2..8 at
// qindex 1 come out as +1..+4, so each position shows which coded block landed there.
TEST(ProresDecoderBitstream, ChromaBlocksOf444AreInColumnOrder) {
    SynthFrame f;
    f.is444 = true;
    SynthSlice s;
    s.luma = dc_component({0, 0, 0, 0});
    // Coded order: top-left, bottom-left, top-right, bottom-right.
    s.cb = dc_component({2, 4, 6, 8});
    s.cr = dc_component({-2, -4, -6, -8});
    f.pictures = {{s}};
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, f.build()), 1);
    ASSERT_TRUE(d.is_444());
    const Decoded out = read_frame(d);
    EXPECT_EQ(out.at(1, 0, 0), 2049);
    EXPECT_EQ(out.at(1, 0, 8), 2050);
    EXPECT_EQ(out.at(1, 8, 0), 2051);
    EXPECT_EQ(out.at(1, 8, 8), 2052);
    // Cr column 15, row 0 is in the top-right block, the third coded: -6/2 = -3.
    EXPECT_EQ(out.at(2, 15, 0), 2048 - 3);
    EXPECT_EQ(out.at(2, 15, 15), 2048 - 4);

    // As 4:2:2 the odd column of each pair is kept: columns 1, 3, .. of Cb.
    const Decoded half = read_frame(d, Layout::as422);
    EXPECT_EQ(half.chroma_width, 8);
    // Half-width column 4 is full column 9, in the top-right block, so it reads +3 and not the +1
    // of column 8's neighbour on the left.
    EXPECT_EQ(half.at(1, 0, 0), 2049);
    EXPECT_EQ(half.at(1, 4, 0), 2051);
    EXPECT_EQ(half.at(1, 4, 8), 2052);
}

// Reading 4:2:2 as 4:4:4 repeats each chroma sample across two columns, so all 16 columns of a row
// equal the half-width value: +4 in the upper block and -4 in the lower.
TEST(ProresDecoderBitstream, ChromaOf422ReadAs444IsDoubled) {
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, flat_frame(1, {0, 0, 0, 0}, {8, -8}, {0, 0}).build()), 1);
    const Decoded wide = read_frame(d, Layout::as444);
    ASSERT_EQ(wide.chroma_width, 16);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(wide.at(1, x, 0), 2052);
        EXPECT_EQ(wide.at(1, x, 15), 2044);
    }
}

// At qindex 10 a luma level of 2 gives 2*4*10/8 = 10 with matrix 4 and 20 with matrix 8; decoding
// `a` again proves the decoder also rebuilds when the matrices change back, not only the first
// time they change.
TEST(ProresDecoderBitstream, NewMatricesRebuildTheDequantisation) {
    // Same scale in both frames: only the matrices differ.
    SynthFrame a = flat_frame(10, {2, 2, 2, 2}, {0, 0}, {0, 0});
    SynthFrame b = a;
    for (auto& v : b.luma_matrix) v = 8;
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, a.build()), 1);
    EXPECT_EQ(read_frame(d).at(0, 5, 5), 2048 + 10);
    ASSERT_EQ(decode(d, b.build()), 1);
    EXPECT_EQ(read_frame(d).at(0, 5, 5), 2048 + 20);
    ASSERT_EQ(decode(d, a.build()), 1);
    EXPECT_EQ(read_frame(d).at(0, 5, 5), 2048 + 10);
}

// One decoder sees a change of width, then of chroma format, then of interlacing, and back to the
// first frame, and must rebuild its pictures for each; stale state would leave the wrong levels or
// picture count.
TEST(ProresDecoderBitstream, GeometryChangesRebuildThePictures) {
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, flat_frame(1, {2, 2, 2, 2}, {0, 0}, {0, 0}).build()), 1);
    ASSERT_EQ(d.picture_count(), 1u);

    // 32x16: one slice of two macroblocks.
    SynthFrame wide;
    wide.width = 32;
    SynthSlice s;
    s.luma = dc_component({2, 2, 2, 2, 4, 4, 4, 4});
    s.cb = dc_component({0, 0, 0, 0});
    s.cr = dc_component({0, 0, 0, 0});
    wide.pictures = {{s}};
    ASSERT_EQ(decode(d, wide.build()), 1);
    // Column 20 lies in the second macroblock, which carries the levels of 4: 2048 + 2.
    EXPECT_EQ(read_frame(d).at(0, 20, 3), 2050);

    // 4:4:4 of the first size.
    SynthFrame full;
    full.is444 = true;
    SynthSlice t;
    t.luma = dc_component({0, 0, 0, 0});
    t.cb = dc_component({2, 2, 2, 2});
    t.cr = dc_component({0, 0, 0, 0});
    full.pictures = {{t}};
    ASSERT_EQ(decode(d, full.build()), 1);
    EXPECT_TRUE(d.is_444());
    EXPECT_EQ(read_frame(d).at(1, 15, 0), 2049);

    // Interlaced, two fields of 8 rows: one slice each.
    SynthFrame fields;
    fields.interlace = 1;
    SynthSlice top = s, bottom = s;
    top.luma = dc_component({2, 2, 2, 2});
    top.cb = top.cr = dc_component({0, 0});
    bottom.luma = dc_component({-2, -2, -2, -2});
    bottom.cb = bottom.cr = dc_component({0, 0});
    fields.pictures = {{top}, {bottom}};
    ASSERT_EQ(decode(d, fields.build()), 1);
    ASSERT_EQ(d.picture_count(), 2u);
    const Decoded out = read_frame(d);
    // With interlace 1 the first picture fills the even rows (0, 14: +1) and the second the odd
    // rows (1: -1); with interlace 2 the roles swap, so row 0 reads 2047.
    EXPECT_EQ(out.at(0, 0, 0), 2049);
    EXPECT_EQ(out.at(0, 0, 1), 2047);
    EXPECT_EQ(out.at(0, 0, 14), 2049);

    fields.interlace = 2;
    ASSERT_EQ(decode(d, fields.build()), 1);
    EXPECT_EQ(read_frame(d).at(0, 0, 0), 2047);

    ASSERT_EQ(decode(d, flat_frame(1, {2, 2, 2, 2}, {0, 0}, {0, 0}).build()), 1);
    // After a return to progressive only picture 0 exists; any index past the count, 99 included,
    // returns nullptr.
    EXPECT_EQ(d.picture_count(), 1u);
    EXPECT_NE(d.picture(0), nullptr);
    EXPECT_EQ(d.picture(1), nullptr);
    EXPECT_EQ(d.picture(99), nullptr);
}

// Frames the decoder must refuse, and how.
TEST(ProresDecoderRejects, FrameHeaders) {
    // The good frame is 8 bytes of size and tag, a 148-byte header with matrices, then the picture
    // at 156: its header byte, the size at 157-160, the slice count at 162-163, one slice size at
    // 164-165 and the slice itself from 166.
    const Bytes good = flat_frame(1, {2, 2, 2, 2}, {0, 0}, {0, 0}).build();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        int expected;
    } cases[] = {
        {"frame size field below 148", [](Bytes& f) { f[2] = 0; f[3] = 100; }, 0},
        {"frame size field without room for a picture", [](Bytes& f) { f[2] = 0; f[3] = 150; }, 0},
        {"tag", [](Bytes& f) { f[4] = 'x'; }, 0},
        {"header size below the matrices it loads", [](Bytes& f) { f[9] = 100; }, 0},
        {"header size moving the picture off its start", [](Bytes& f) { f[9] = 150; }, 0},
        {"alpha", [](Bytes& f) { f[25] = 1; }, 14},
        {"width 0", [](Bytes& f) { f[16] = 0; f[17] = 0; }, 0},
        {"negative height", [](Bytes& f) { f[18] = 0xFF; f[19] = 0xF0; }, 0},
        {"absurd width", [](Bytes& f) { f[16] = 0x7F; f[17] = 0xFF; }, 0},
        // Refused from the slice count before any buffer is sized for it.
        {"16384 x 16384 with one slice", [](Bytes& f) { f[16] = f[18] = 0x40; f[17] = f[19] = 0; }, 0},
        {"interlace mode 3", [](Bytes& f) { f[20] |= 0x0C; }, 0},
        {"picture header below 8", [](Bytes& f) { f[156] = 0x30; }, 0},
        {"picture larger than the frame", [](Bytes& f) { f[157] = 1; }, 0},
        {"slice count off the grid", [](Bytes& f) { f[162] = 2; }, 0},
        {"slice shorter than its header", [](Bytes& f) { f[164] = 0; f[165] = 5; }, 0},
        {"luma and Cb beyond the slice", [](Bytes& f) { f[166 + 2] = 0x10; }, 0},
        {"slice header below 6", [](Bytes& f) { f[166] = 0x28; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        c.change(f);
        ORVEXPRDecoder d;
        EXPECT_EQ(decode(d, f), c.expected);
    }
    ORVEXPRDecoder d;
    // Null data, data too short for the picture and its slice table (163 bytes), and data one byte
    // short of what the size field states are all refused; the exact length decodes.
    EXPECT_EQ(d.decode(nullptr, 1000), 0);
    EXPECT_EQ(d.decode(good.data(), 163), 0);
    EXPECT_EQ(d.decode(good.data(), static_cast<int>(good.size()) - 1), 0);
    EXPECT_EQ(d.decode(good.data(), static_cast<int>(good.size())), 1);
}

TEST(ProresDecoderRejects, AlphaFrameStillReportsItsSize) {
    SynthFrame f = flat_frame(1, {2, 2, 2, 2}, {0, 0}, {0, 0});
    f.width = 16;
    f.alpha = 2;
    ORVEXPRDecoder d;
    EXPECT_EQ(decode(d, f.build()), 14);
    EXPECT_EQ(d.width(), 16);
}

// A damaged code whose prefix and value together fill the whole 64-bit
// cache (found by fuzzing): shifting the cache by its full width is
// undefined, and a sanitized build stops on it. Whatever the frame decodes
// to, it must decode without that.
TEST(ProresDecoderRejects, CodeAsWideAsTheCache) {
    // The outcome itself is open, but decode and decode_rect over a 56x16 region must each return
    // 0 or 1.
    const Bytes f = fixture_frame("damaged_code_full_cache.prores");
    ORVEXPRDecoder d;
    const int n = static_cast<int>(f.size());
    const int whole = d.decode(f.data(), n);
    EXPECT_TRUE(whole == 0 || whole == 1) << whole;
    const int rect = d.decode_rect(f.data(), n, 0, 0, 56, 16);
    EXPECT_TRUE(rect == 0 || rect == 1) << rect;
}

// A failed frame must not leave the previous frame's pixels to be read as
// its own.
TEST(ProresDecoderRejects, FailedFrameReadsNothing) {
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, flat_frame(1, {2, 2, 2, 2}, {0, 0}, {0, 0}).build()), 1);
    Bytes bad = flat_frame(1, {8, 8, 8, 8}, {0, 0}, {0, 0}).build();
    // The frame has a single slice, so a count of 3 fails the slice grid check and the whole
    // decode fails.
    bad[162] = 3;  // slice count
    ASSERT_EQ(decode(d, bad), 0);
    const Decoded out = read_frame(d);
    // A read after the failed decode writes nothing: the sentinel survives, and the earlier
    // frame's 2049 does not appear.
    EXPECT_EQ(out.at(0, 0, 0), 0xDEAD);
}

// Slices of four macroblocks are legal in the bitstream but not on this
// decoder's grid: a 128-wide picture coded as two slices per row is not
// supported. Where the narrower slices give the same grid (6 macroblocks:
// 4 + 2 either way) the picture decodes.
TEST(ProresDecoderBitstream, FourMacroblockSlices) {
    // 8 macroblocks as two slices of 4; then a 6-macroblock row as 4 + 2
    // with the same decoder, which rebuilds its grid for each.
    SynthFrame f;
    f.width = 128;
    // Log2 of 2 means four macroblocks per slice: at width 128 that is 8 macroblocks, two slices
    // of 16 luma and 8 chroma blocks each; levels 2 and -4 at qindex 1 give 2049 and 2046.
    f.slice_width_log2 = 2;
    SynthSlice s, t;
    s.luma = dc_component(std::vector<int>(16, 2));
    s.cb = s.cr = dc_component(std::vector<int>(8, 0));
    t.luma = dc_component(std::vector<int>(16, -4));
    t.cb = t.cr = dc_component(std::vector<int>(8, 0));
    f.pictures = {{s, t}};
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, f.build()), 1);
    EXPECT_EQ(d.slice_log2(), 2);
    const Decoded wide = read_frame(d);
    EXPECT_EQ(wide.at(0, 63, 15), 2049);
    EXPECT_EQ(wide.at(0, 64, 0), 2046);
    EXPECT_EQ(wide.at(0, 127, 15), 2046);

    SynthFrame same;
    // At width 96 the row has 6 macroblocks, split 4 + 2; the short slice carries 8 luma blocks of
    // -2, which read 2047 from column 64 on.
    same.width = 96;
    same.slice_width_log2 = 2;
    SynthSlice four, two;
    four.luma = dc_component(std::vector<int>(16, 2));
    four.cb = four.cr = dc_component(std::vector<int>(8, 0));
    two.luma = dc_component(std::vector<int>(8, -2));
    two.cb = two.cr = dc_component(std::vector<int>(4, 0));
    same.pictures = {{four, two}};
    ASSERT_EQ(decode(d, same.build()), 1);
    const Decoded out = read_frame(d);
    EXPECT_EQ(out.at(0, 63, 0), 2049);
    EXPECT_EQ(out.at(0, 64, 15), 2047);
}

TEST(ProresDecoderBitstream, ComponentsThatEndEarlyOrAreEmpty) {
    // Empty chroma, and a luma component cut after its first DC code.
    SynthFrame f = flat_frame(1, {2, 4, 6, 8}, {0, 0}, {0, 0});
    // Empty chroma leaves both chroma planes at the midpoint, 2048, and a luma component with only
    // one code still decodes the frame.
    f.pictures[0][0].cb.clear();
    f.pictures[0][0].cr.clear();
    f.pictures[0][0].luma.resize(1);
    ORVEXPRDecoder d;
    ASSERT_EQ(decode(d, f.build()), 1);
    const Decoded out = read_frame(d);
    EXPECT_EQ(out.at(1, 0, 0), 2048);
    EXPECT_EQ(out.at(2, 0, 0), 2048);
}

TEST(ProresDecoderDamage, TruncationsAndByteFlipsNeverCrash) {
    for (const char* name : {"decode_hq_96x64.prores", "decode_4444_80x48.prores", "decode_hq_tff_96x64.prores"}) {
        SCOPED_TRACE(name);
        const Bytes good = fixture_frame(name);
        ASSERT_GT(good.size(), 1000u);
        ORVEXThreadPool pool(3);
        ORVEXSemaphore semaphore(3);
        ORVEXPRDecoder d;
        d.set_thread_pool(&pool, &semaphore);
        // Each prefix, every seventh length, is refused, because the frame's size word still
        // states the full length.
        for (size_t len = 0; len < good.size(); len += 7) {
            Bytes cut(good.begin(), good.begin() + len);
            const int r = d.decode(cut.data(), static_cast<int>(cut.size()));
            EXPECT_EQ(r, 0) << len;
            // The size word still says the whole frame: 0 as well.
        }
        // A fixed seed makes failures repeatable; each XOR value is 1..255, so every flip really
        // changes its byte.
        std::mt19937 rng(7);
        for (int i = 0; i < 400; ++i) {
            Bytes f = good;
            const int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) f[rng() % f.size()] ^= uint8_t(1 + rng() % 255);
            const int r = decode(d, f);
            EXPECT_TRUE(r == 0 || r == 1 || r == 14) << r;
            // Reading every accepted frame exercises read on damaged but decodable data too.
            if (r == 1) read_frame(d);
        }
        // The same decoder must still decode the intact frame, so no failure leaves bad state
        // behind.
        EXPECT_EQ(decode(d, good), 1);
    }
}

TEST(ProresDecoderThreads, PoolAndCallingThreadGiveTheSamePixels) {
    for (const char* name : {"decode_hq_96x64.prores", "decode_4444_80x48.prores", "decode_hq_tff_96x64.prores",
                             "decode_lt_720x32.prores"}) {
        SCOPED_TRACE(name);
        const Bytes f = fixture_frame(name);
        ORVEXPRDecoder serial;
        ASSERT_EQ(decode(serial, f), 1);
        ORVEXThreadPool pool(4);
        ORVEXSemaphore semaphore(4);
        ORVEXPRDecoder parallel;
        parallel.set_thread_pool(&pool, &semaphore);
        ASSERT_EQ(decode(parallel, f), 1);
        for (Layout l : {Layout::native, Layout::as422, Layout::as444}) {
            const Decoded a = read_frame(serial, l), b = read_frame(parallel, l);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(a.plane[p], b.plane[p]);
        }
        // Once decoding is over every permit is back in the semaphore; a lost release would show
        // here as count below total.
        EXPECT_EQ(semaphore.count, semaphore.total);
    }
}

// decode_read writes what decode and read write, on the pool or not, and
// keeps nothing: a read after it writes nothing until the next decode.
TEST(ProresDecoderThreads, DecodeReadWritesWhatDecodeAndReadWrite) {
    ORVEXThreadPool pool(4);
    ORVEXSemaphore semaphore(4);
    for (const char* name : {"decode_hq_96x64.prores", "decode_4444_80x48.prores", "decode_hq_tff_96x64.prores",
                             "decode_lt_720x32.prores"}) {
        for (bool threads : {false, true}) {
            SCOPED_TRACE(std::string(name) + (threads ? " pool" : ""));
            const Bytes f = fixture_frame(name);
            ORVEXPRDecoder d;
            if (threads) d.set_thread_pool(&pool, &semaphore);
            ASSERT_EQ(decode(d, f), 1);
            const Decoded expect = read_frame(d);
            // The same padded sizes as read_frame, so decode_read receives the buffer shape a read
            // would.
            const int pw = (d.width() + 15) & ~15, ph = (d.height() + 31) & ~31;
            const int pcw = d.is_444() ? pw : pw / 2;
            std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(pw) * ph, 0xDEAD),
                                               std::vector<uint16_t>(size_t(pcw) * ph, 0xDEAD),
                                               std::vector<uint16_t>(size_t(pcw) * ph, 0xDEAD)};
            void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
            const int pitches[3] = {2 * pw, 2 * pcw, 2 * pcw};
            ASSERT_EQ(d.decode_read(f.data(), int(f.size()), ptrs, pitches, 3), 1);
            for (int p = 0; p < 3; ++p) {
                const int w = p ? expect.chroma_width : expect.width, pitch = p ? pcw : pw;
                for (int y = 0; y < expect.height; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(planes[p][size_t(y) * pitch + x], expect.at(p, x, y)) << p << " " << x << "," << y;
            }
            // After decode_read a plain read writes nothing: every sample still holds the 0xDEAD
            // sentinel.
            const Decoded after = read_frame(d);
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(std::count(after.plane[p].begin(), after.plane[p].end(), 0xDEAD),
                          long(after.plane[p].size()));
            // A fresh decode makes the frame readable again, with the same luma as before.
            ASSERT_EQ(decode(d, f), 1);
            EXPECT_EQ(read_frame(d).plane[0], expect.plane[0]);
        }
    }
}

}  // namespace
