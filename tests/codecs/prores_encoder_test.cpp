// The ProRes encoder on its own: frame header bytes, budgets, picture and
// slice layout, the rate loop's limits and determinism across threads and
// instruction sets. Checks against ffmpeg are in prores_encode_ffmpeg_test.
#include "codecs/prores_encoder.h"
#include "codecs/prores_entropy.h"
#include "codecs/prores_picture.h"
#include "codecs/prores_quantise.h"
#include "codecs/prores_slice.h"
#include "codecs/prores_tables.h"
#include "codecs/rate_control.h"
#include "prores_oracle.h"
#include "runtime/instruction_set.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using oracle::be16;
using oracle::be32;
using Bytes = std::vector<unsigned char>;

// A 12-bit picture with gradients, edges and some noise: enough detail for
// the rate loop to have work, deterministic for byte comparisons.
oracle::Planes pattern(int width, int height, bool is444, int noise, unsigned seed = 1) {
    oracle::Planes p;
    p.width = width;
    p.height = height;
    p.is444 = is444;
    // The fixed seed makes the picture the same on every run, so frames made from it can be
    // compared byte for byte.
    std::mt19937 rng(seed);
    // With noise 0 this range is just {0}, but it is never sampled then because the add below is
    // skipped.
    std::uniform_int_distribution<int> n(-noise, noise);
    for (int i = 0; i < 3; ++i) {
        const int w = p.plane_width(i);
        p.plane[i].resize(size_t(w) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w; ++x) {
                // Luma is a ramp from 256 to just under 3256 across the width, plus 400 on
                // alternate 24x24 squares for sharp edges. For example, at x = 719 of 720 it is
                // 256 + 2995 = 3251, or 3651 on a raised square. The guard w ? w : 1 avoids
                // dividing by zero on a zero-width plane. Chroma cycles from 1648 to 2416 along
                // diagonals whose slope depends on the plane index i.
                int v = i == 0 ? 256 + (x * 3000) / (w ? w : 1) + ((x / 24 + y / 24) % 2) * 400
                               : 2048 + ((x + y * i) % 97) * 8 - 400;
                if (noise) v += n(rng);
                // Clamps to 0..4095, the 12-bit range. This matters with large noise, where values
                // can fall outside it.
                p.plane[i][size_t(y) * w + x] = uint16_t(v < 0 ? 0 : v > 4095 ? 4095 : v);
            }
    }
    return p;
}

// One picture as laid out in a coded frame: its stated byte size, its slice count, and for each
// slice its size and a pointer to where its data begins.
struct PictureView {
    uint32_t size = 0;
    uint32_t slices = 0;
    std::vector<uint32_t> slice_sizes;
    // These point into the buffer given to parse_picture and are only valid while that buffer
    // lives.
    std::vector<const unsigned char*> slice_data;
};

// Parses one picture; fails the test on inconsistent sizes.
PictureView parse_picture(const unsigned char* p, size_t room) {
    PictureView v;
    // EXPECT rather than ASSERT, so a bad byte is reported and parsing still goes on to check the
    // sizes.
    EXPECT_EQ(p[0], 0x40);
    EXPECT_EQ(p[7], 0x30);
    // The size and the slice count are read big-endian.
    v.size = be32(p + 1);
    v.slices = be16(p + 5);
    EXPECT_LE(v.size, room);
    // Slice data starts after an 8-byte picture header and one 16-bit size per slice. For 217
    // slices that is 8 + 434 = 442.
    uint32_t offset = 8 + 2 * v.slices;
    for (uint32_t k = 0; k < v.slices; ++k) {
        const uint32_t s = be16(p + 8 + 2 * k);
        v.slice_sizes.push_back(s);
        v.slice_data.push_back(p + offset);
        offset += s;
    }
    // The header, the size table and all slices must add up exactly to the stated size: no gap and
    // no trailing bytes.
    EXPECT_EQ(offset, v.size);
    return v;
}

TEST(ProresFrameHeader, MatchesTheLayoutOfA1080Frame) {
    ORVEXPREcnoder enc;
    // The init arguments, as used throughout these tests, are width, height, format, profile and
    // interlace mode.
    ASSERT_TRUE(enc.init(1920, 1080, 4, 2, 0));
    unsigned char h[160];
    // Fills the buffer with 0xAA so that any write past the 156 header bytes is detected at byte
    // 156.
    std::memset(h, 0xAA, sizeof h);
    ASSERT_EQ(enc.encode_header(h), 156);
    // Bytes 16 to 19 hold the width 0x0780 = 1920 and the height 0x0438 = 1080, both big-endian.
    const unsigned char expected[28] = {0, 0, 0, 0, 'i', 'c', 'p', 'f', 0x00, 0x94, 0, 0, 'o', 'r',
                                        'v', '0', 0x07, 0x80, 0x04, 0x38, 0x80, 0, 2, 2, 2, 0x10, 0, 3};
    EXPECT_EQ(0, std::memcmp(h, expected, 28));
    // Each matrix is 64 bytes, so its last row is bytes 56..63. The luma matrix starts at 28 and
    // the chroma matrix at 92.
    const unsigned char m2[8] = {4, 4, 4, 4, 5, 6, 7, 7};  // last row of M2
    EXPECT_EQ(0, std::memcmp(h + 28 + 56, m2, 8));
    EXPECT_EQ(0, std::memcmp(h + 92 + 56, m2, 8));
    // For profile 2 the luma and chroma matrices are identical.
    EXPECT_EQ(0, std::memcmp(h + 28, h + 92, 64));
    EXPECT_EQ(h[156], 0xAA) << "wrote past the frame start";
}

// The cases show byte 11 is 1 for format 5 and 0 for format 4. Byte 20 is 0x80, plus 0x40 for
// format 5, plus 0x04 for interlace 1 or 0x08 for interlace 2. Profiles 0 to 2 share chroma set 1,
// while luma uses set 0 for profile 0 and set 1 for profiles 1 and 2. Profiles 3 to 5 use sets 2
// to 4 for both.
TEST(ProresFrameHeader, FormatInterlaceAndProfileFields) {
    struct Case {
        int format, profile, interlace;
        unsigned char byte11, byte20;
        int luma_set, chroma_set;
    } cases[] = {
        {5, 1, 1, 1, 0xC4, 1, 1}, {4, 2, 2, 0, 0x88, 1, 1}, {4, 0, 0, 0, 0x80, 0, 1},
        {5, 0, 0, 1, 0xC0, 0, 1}, {4, 3, 0, 0, 0x80, 2, 2}, {4, 4, 1, 0, 0x84, 3, 3},
        {4, 5, 0, 0, 0x80, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " profile " + std::to_string(c.profile));
        ORVEXPREcnoder enc;
        ASSERT_TRUE(enc.init(720, 486, c.format, c.profile, c.interlace));
        unsigned char h[156];
        enc.encode_header(h);
        EXPECT_EQ(h[11], c.byte11);
        EXPECT_EQ(h[20], c.byte20);
        // The tables are consecutive 64-byte matrices, so set k starts at offset 64 * k.
        EXPECT_EQ(0, std::memcmp(h + 28, ProRes::QuantMatrix::Luma + 64 * c.luma_set, 64));
        EXPECT_EQ(0, std::memcmp(h + 92, ProRes::QuantMatrix::Chroma + 64 * c.chroma_set, 64));
    }
    // Profile 5: luma M5, chroma M6 differ in row 0 and 1 only.
    ORVEXPREcnoder enc;
    ASSERT_TRUE(enc.init(64, 64, 4, 5, 0));
    unsigned char h[156];
    enc.encode_header(h);
    // Offset 7 is the end of row 0 and offset 13 lies in row 1. Luma reads 15 at 6 and 13, where
    // chroma reads 63.
    EXPECT_EQ(h[28 + 7], 63);
    EXPECT_EQ(h[28 + 6], 15);
    EXPECT_EQ(h[92 + 6], 63);
    EXPECT_EQ(h[92 + 13], 63);
    EXPECT_EQ(h[28 + 13], 15);
}

TEST(ProresEncoderBudget, PictureBudgetsFromTheRateTables) {
    ORVEXPREcnoder enc;
    ASSERT_TRUE(enc.init(1920, 1080, 4, 2, 0));
    ASSERT_EQ(enc.picture_count(), 1u);
    EXPECT_EQ(enc.picture(0)->maximum(), 1032036);
    EXPECT_EQ(enc.picture(0)->target(), 917348);
    // 1920 / 16 = 120 macroblocks a row, which is 15 slices of 8. 1080 rows round up to 68
    // macroblock rows, and 68 * 15 = 1020.
    EXPECT_EQ(enc.picture(0)->slices().size(), 1020u);

    // Interlaced gives two pictures of 540 rows each. That is 34 macroblock rows of 15 slices.
    ASSERT_TRUE(enc.init(1920, 1080, 4, 2, 1));
    ASSERT_EQ(enc.picture_count(), 2u);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(enc.picture(f)->maximum(), 442290);
        EXPECT_EQ(enc.picture(f)->target(), 393138);
        // Both pictures report a non-zero field() when interlaced.
        EXPECT_NE(enc.picture(f)->field(), 0);
    }

    ORVEXPREcnoder stored;
    // Set before init, the frame budget loses the 156-byte frame header and is split over the two
    // fields: (1000000 - 156) / 2 = 499922.
    stored.set_target_size(1000000);
    ASSERT_TRUE(stored.init(1920, 1080, 4, 2, 1));
    EXPECT_EQ(stored.picture(0)->maximum(), 499922);
    EXPECT_EQ(stored.picture(1)->target(), 499922);
    // Set again after init, the split is 1000000 / 2 = 500000, with no header taken off.
    stored.set_target_size(1000000);
    EXPECT_EQ(stored.picture(0)->maximum(), 500000);
    // With two arguments, target and maximum are each halved across the fields: 150000 and 200000.
    stored.set_target_size(300000, 400000);
    EXPECT_EQ(stored.picture(1)->target(), 150000);
    EXPECT_EQ(stored.picture(1)->maximum(), 200000);

    // An odd frame height drops the last row of an interlaced frame.
    ASSERT_TRUE(enc.init(64, 1081, 4, 2, 1));
    // 1081 rows give 540 per field, which rounds up to 34 macroblock rows. At 64 pixels wide there
    // are 4 macroblocks, so one slice per row.
    EXPECT_EQ(enc.picture(0)->slices().size(), 34u * 1);  // 540 rows: 34 macroblock rows of one slice
}

TEST(ProresEncoderBudget, RefusesGeometryItCannotCode) {
    ORVEXPREcnoder enc;
    // Refused in turn: zero width, zero height, profiles outside 0..5, format 1, interlace mode 3,
    // and an interlaced frame one row high.
    EXPECT_FALSE(enc.init(0, 16, 4, 2, 0));
    EXPECT_FALSE(enc.init(16, 0, 4, 2, 0));
    EXPECT_FALSE(enc.init(16, 16, 4, 6, 0));
    EXPECT_FALSE(enc.init(16, 16, 4, -1, 0));
    EXPECT_FALSE(enc.init(16, 16, 1, 2, 0));
    EXPECT_FALSE(enc.init(16, 16, 4, 2, 3));
    EXPECT_FALSE(enc.init(16, 1, 4, 2, 1));
    // 65535 / 16 rounds to 4096 macroblocks a row, or 512 slices of 8. Over 256 macroblock rows
    // that is 131072 slices, more than a 16-bit count holds.
    EXPECT_FALSE(enc.init(65535, 4096, 4, 2, 0)) << "more slices than the picture header can count";
    uint16_t plane[256] = {};
    void* planes[3] = {plane, plane, plane};
    int pitches[3] = {32, 16, 16};
    // Every init above failed, so encode has no pictures and returns -1.
    EXPECT_EQ(enc.encode(planes, pitches, 3, true), -1);
    unsigned char frame[512];
    // read after a failed encode copies nothing and reports 0 bytes.
    EXPECT_EQ(enc.read(frame), 0u);
}

TEST(ProresEncoderLayout, PicturesSlicesAndSizeWordAgree) {
    struct Case {
        int width, height, format, interlace;
        uint32_t slices_per_picture;
    } cases[] = {
        {720, 486, 4, 0, 7 * 31},  {720, 486, 5, 1, 7 * 16}, {720, 486, 4, 2, 7 * 16},
        {1000, 562, 4, 0, 10 * 36}, {16, 16, 4, 0, 1},       {17, 3, 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " interlace " +
                     std::to_string(c.interlace));
        // Format 5 pictures are built with full-width chroma (is444), format 4 with narrower
        // chroma.
        const oracle::Planes src = pattern(c.width, c.height, c.format == 5, 40);
        const Bytes frame = oracle::encode(src, 2, c.interlace);
        ASSERT_GT(frame.size(), 156u);
        // The first four bytes of the frame hold the whole frame's size.
        EXPECT_EQ(be32(frame.data()), frame.size());
        // Pictures follow the 156-byte frame header. Interlaced frames carry two of them back to
        // back.
        size_t offset = 156;
        for (int f = 0; f < (c.interlace ? 2 : 1); ++f) {
            const PictureView v = parse_picture(frame.data() + offset, frame.size() - offset);
            EXPECT_EQ(v.slices, c.slices_per_picture);
            for (uint32_t k = 0; k < v.slices; ++k) {
                const unsigned char* s = v.slice_data[k];
                EXPECT_EQ(s[0], 0x30);
                // Byte 1 of each slice is the scale index, which is always within 1..224.
                EXPECT_GE(s[1], 1);
                EXPECT_LE(s[1], 224);
                // Six header bytes plus the two 16-bit sizes at bytes 2..5 cannot exceed the
                // slice's size. What remains belongs to the last component.
                EXPECT_LE(6u + be16(s + 2) + be16(s + 4), v.slice_sizes[k]);
            }
            offset += v.size;
        }
        EXPECT_EQ(offset, frame.size());
    }
}

TEST(ProresEncoderRate, SmallerTargetsFitOrAreRefused) {
    const oracle::Planes src = pattern(720, 486, false, 300);
    int32_t full = 0;
    // An encode with no target, keeping the size it reached as the reference.
    const Bytes reference = oracle::encode(src, 2, 0, 0, nullptr, nullptr, &full);
    ASSERT_GT(full, 0);
    // frame_size packs the profile's maximum into the upper 32 bits of its 64-bit result.
    const uint32_t profile_max = uint32_t(RateControl::frame_size(2, 720, 486, 0, 0) >> 32);
    EXPECT_LE(uint32_t(full), profile_max);
    for (int target : {full / 2, full / 4, full / 10, 60000, 30000}) {
        SCOPED_TRACE(target);
        int32_t result = 0;
        const Bytes frame = oracle::encode(src, 2, 0, target, nullptr, nullptr, &result);
        // A negative result means the target could not be met, and then the oracle returns no
        // bytes.
        if (result < 0) {
            EXPECT_TRUE(frame.empty());
            continue;
        }
        EXPECT_LE(result, target);
        EXPECT_EQ(be32(frame.data()), uint32_t(result));
    }
    // Budgets that cannot hold the headers, and negative ones, cannot fit.
    for (int target : {156, 157, 156 + 8 + 8 * 217 - 1, 100, -5000}) {
        SCOPED_TRACE(target);
        int32_t result = 0;
        oracle::encode(src, 2, 0, target, nullptr, nullptr, &result);
        EXPECT_EQ(result, -1);
    }
}

// Scale index of every slice of a progressive frame.
std::vector<int> slice_indices(const Bytes& frame) {
    std::vector<int> out;
    // Only a progressive frame fits here: one picture straight after the 156-byte header.
    const PictureView v = parse_picture(frame.data() + 156, frame.size() - 156);
    for (const unsigned char* s : v.slice_data) out.push_back(s[1]);
    return out;
}

TEST(ProresEncoderRate, WhereTheRateLoopEnds) {
    const oracle::Planes calm = pattern(352, 288, false, 0);
    const oracle::Planes noisy = pattern(352, 288, false, 1800, 2);
    void* planes[3];
    int pitches[3];
    auto bind = [&](const oracle::Planes& p) {
        for (int i = 0; i < 3; ++i) {
            planes[i] = const_cast<uint16_t*>(p.plane[i].data());
            // Pitches are in bytes, two per 16-bit sample.
            pitches[i] = 2 * p.plane_width(i);
        }
    };
    auto frame_of = [](ORVEXPREcnoder& enc, int32_t size) {
        // The buffer is sized by the value encode returned, so read's copy must fit it.
        Bytes f(static_cast<size_t>(size));
        enc.read(f.data());
        return f;
    };
    const int slices = 4 * 18;  // 22 macroblocks a row: 8, 8, 4, 2
    // 156 + 8 + 8 * 72 = 740 bytes, which no scale can shrink.
    const int fixed = 156 + 8 + 8 * slices;

    // Fits at once: every slice keeps the profile's starting scale (2 for
    // profile 3), none is frozen.
    ORVEXPREcnoder enc;
    ASSERT_TRUE(enc.init(352, 288, 4, 3, 0));
    bind(calm);
    int32_t size = enc.encode(planes, pitches, 3, true);
    ASSERT_GT(size, 0);
    for (int q : slice_indices(frame_of(enc, size))) EXPECT_EQ(q, 2);

    // Above the target at every trial scale but within the maximum: the
    // open slices are coded at the largest scale, 252 (index 159).
    bind(noisy);
    ASSERT_TRUE(enc.init(352, 288, 4, 3, 0));
    // A target of 940 cannot be reached even at the largest scale, but the 4000000 maximum still
    // accepts the frame.
    enc.set_target_size(fixed + 200, 4000000);
    size = enc.encode(planes, pitches, 3, true);
    ASSERT_GT(size, fixed + 200);
    int at_max = 0;
    for (int q : slice_indices(frame_of(enc, size))) {
        // 128 + (252 - 128) / 4 = 159, the index of scale 252 and the largest used here.
        EXPECT_LE(q, 159);
        at_max += q == 159;
    }
    EXPECT_GT(at_max, 0);

    // Above the maximum even at 252: cannot fit, and nothing to read.
    enc.set_target_size(fixed + 200, fixed + 200);
    // The false flag reuses the noisy coefficients transformed by the previous encode. Only the
    // budget changed, and now the maximum equals the unreachable target.
    EXPECT_EQ(enc.encode(planes, pitches, 3, false), -1);
    Bytes out(64);
    EXPECT_EQ(enc.read(out.data()), 0u);
}

TEST(ProresEncoderRate, RetryWithoutTransformMatchesAFreshEncode) {
    const oracle::Planes src = pattern(352, 288, true, 200);
    void* planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        planes[i] = const_cast<uint16_t*>(src.plane[i].data());
        pitches[i] = 2 * src.plane_width(i);
    }
    ORVEXPREcnoder retry;
    // Without init there are no pictures, so even a request to reuse coefficients fails.
    EXPECT_EQ(retry.encode(planes, pitches, 3, false), -1) << "no pictures yet";
    ASSERT_TRUE(retry.init(352, 288, 5, 1, 1));
    // Passing false with null planes asks for coefficients that have never been computed.
    EXPECT_EQ(retry.encode(nullptr, pitches, 3, false), -1) << "no coefficients yet";
    retry.set_target_size(200);  // cannot fit, but transforms both fields
    EXPECT_EQ(retry.encode(planes, pitches, 3, true), -1);
    retry.set_target_size(60000);
    // Reuses the coefficients transformed under the failed 200-byte budget, now with room to fit.
    const int32_t size = retry.encode(nullptr, pitches, 3, false);
    ASSERT_GT(size, 0);
    Bytes a(static_cast<size_t>(size));
    ASSERT_EQ(retry.read(a.data()), uint32_t(size));

    ORVEXPREcnoder fresh;
    ASSERT_TRUE(fresh.init(352, 288, 5, 1, 1));
    fresh.set_target_size(60000);
    // A retry must give the same size and the same bytes as a fresh encode of the same picture and
    // budget.
    ASSERT_EQ(fresh.encode(planes, pitches, 3, true), size);
    Bytes b(static_cast<size_t>(size));
    fresh.read(b.data());
    EXPECT_EQ(a, b);
}

TEST(ProresEncoderRate, HighScalesAreWrittenAsIndices) {
    // A noisy picture squeezed hard needs scales above 128; they must be
    // multiples of 4 written as index 128 + (scale - 128) / 4.
    const oracle::Planes src = pattern(256, 64, false, 1500, 7);
    int32_t result = 0;
    // Profile 5 with a 3000-byte budget on a 256x64 frame of 8 slices, which needs 228 bytes of
    // headers alone.
    const Bytes frame = oracle::encode(src, 5, 0, 3000, nullptr, nullptr, &result);
    ASSERT_GT(result, 0);
    const PictureView v = parse_picture(frame.data() + 156, frame.size() - 156);
    int above = 0;
    for (const unsigned char* s : v.slice_data) {
        // Whatever the pressure, the written index never exceeds 224.
        EXPECT_LE(s[1], 224);
        if (s[1] > 128) ++above;
    }
    EXPECT_GT(above, 0) << "the target should force scales above 128";
}

TEST(ProresEncoderDeterminism, SameBytesForAnyThreadCountAndInstructionSet) {
    const oracle::Planes src422 = pattern(1000, 562, false, 120, 3);
    const oracle::Planes src444 = pattern(720, 486, true, 120, 4);
    const unsigned hw = orvex_hardware_threads();
    // At least two threads, so the threaded paths are exercised even on a single-core machine.
    ORVEXThreadPool pool(hw < 2 ? 2 : hw);
    // Semaphores of count 1, the thread count, and 4, handed to the oracle together with the pool.
    ORVEXSemaphore one(1), all(hw < 2 ? 2 : hw), four(4);
    for (const oracle::Planes* src : {&src422, &src444}) {
        for (int interlace : {0, 2}) {
            SCOPED_TRACE(interlace);
            // No pool: the serial reference that each threaded and non-AVX2 encode must equal.
            const Bytes serial = oracle::encode(*src, 1, interlace, 120000);
            ASSERT_FALSE(serial.empty());
            EXPECT_EQ(serial, oracle::encode(*src, 1, interlace, 120000, &pool, &one));
            EXPECT_EQ(serial, oracle::encode(*src, 1, interlace, 120000, &pool, &all));
            EXPECT_EQ(serial, oracle::encode(*src, 1, interlace, 120000, &pool, &four));
            // Turned back off straight after the encode, so later encodes and tests use the
            // machine's real level.
            InstructionSet::force_no_avx2(true);
            const Bytes plain = oracle::encode(*src, 1, interlace, 120000, &pool, &all);
            InstructionSet::force_no_avx2(false);
            EXPECT_EQ(serial, plain);
        }
    }
}

TEST(ProresEncoderDeterminism, UnalignedRowsGiveTheSameFrame) {
    // 1000-pixel 4:2:2 chroma rows are 1000 bytes apart: not 16-byte
    // aligned. Copy the picture to aligned rows and compare.
    const oracle::Planes src = pattern(1000, 64, false, 60, 9);
    const Bytes direct = oracle::encode(src, 2, 0);
    std::vector<uint16_t> aligned[3];
    void* planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        const int w = src.plane_width(i);
        // Pitches are rounded up to a multiple of 64 bytes. Luma 2000 becomes 2048, and chroma
        // 1000 becomes 1024.
        pitches[i] = ((2 * w + 63) / 64) * 64;
        // The extra 32 words (64 bytes) leave room to move the base forward to a 64-byte boundary.
        aligned[i].assign(size_t(pitches[i] / 2) * 64 + 32, 0);
        uint16_t* base = aligned[i].data();
        while (reinterpret_cast<uintptr_t>(base) & 63) ++base;
        for (int y = 0; y < 64; ++y)
            std::memcpy(base + size_t(y) * (pitches[i] / 2), src.plane[i].data() + size_t(y) * w, 2 * size_t(w));
        planes[i] = base;
    }
    ORVEXPREcnoder enc;
    ASSERT_TRUE(enc.init(1000, 64, 4, 2, 0));
    const int32_t size = enc.encode(planes, pitches, 3, true);
    // The frame from aligned rows must match the frame from the packed rows in size and then in
    // every byte.
    ASSERT_EQ(size_t(size), direct.size());
    Bytes frame(static_cast<size_t>(size));
    enc.read(frame.data());
    EXPECT_EQ(frame, direct);
}

// The slice's size estimate is what encode() then writes, at any scale.
TEST(ProresSliceEncode, EstimateEqualsCodedSize) {
    const oracle::Planes src = pattern(128, 16, true, 900, 11);
    // Static, so the two 64-byte-aligned coefficient areas of 6144 values do not sit on the stack.
    alignas(64) static int16_t areas[2][6144];
    void* planes[3];
    int pitches[3];
    for (int i = 0; i < 3; ++i) {
        planes[i] = const_cast<uint16_t*>(src.plane[i].data());
        pitches[i] = 2 * src.plane_width(i);
    }
    static uint8_t out[65536];
    for (int format : {4, 5}) {
        PRSlice slice(8, 128, 16, 0, 0, 1, 0, format, areas[0], areas[1]);
        slice.set_dst(out, sizeof out);
        slice.init(planes, pitches, 3, 0, true);
        // All values above 128 in this list are multiples of 4, so each is its own representable
        // scale.
        for (int q : {1, 2, 7, 36, 64, 128, 132, 200, 240, 252}) {
            SCOPED_TRACE(q);
            slice.estimate(q);
            // A second estimate at the same scale makes the previous size equal the current total.
            slice.estimate(q);
            const int estimated = slice.get_total_size();
            EXPECT_EQ(slice.get_previous_size(), estimated);
            EXPECT_FALSE(slice.is_final());
            slice.set_encode_quant(q);
            // Encoding at the estimated scale gives exactly the estimated size and marks the slice
            // final.
            EXPECT_EQ(slice.encode(), estimated);
            EXPECT_TRUE(slice.is_final());
            uint8_t written[65536];
            EXPECT_EQ(slice.write_slice(written), estimated);
            // The written index comes from the same mapping as qindex_from_scale, for example 252
            // gives 159.
            EXPECT_EQ(written[1], ProRes::qindex_from_scale(q));
            EXPECT_EQ(slice.get_quant(), ProRes::representable_scale(q));
        }
    }
}

TEST(ProresSliceEncode, FlatPictureCodesOnlyDc) {
    // Mid-grey: every block's coefficients are zero, so each component is
    // DC codes only: 6 bits for the first 0, 4 for the second (codebook
    // 0x70), 1 for each later repeat (0x04).
    std::vector<uint16_t> grey(16 * 16, 2048);
    // One grey buffer serves all three planes. Pitches of 32 and 16 bytes give 16 luma and 8
    // chroma samples a row.
    void* planes[3] = {grey.data(), grey.data(), grey.data()};
    int pitches[3] = {32, 16, 16};
    alignas(64) static int16_t areas[2][6144];
    static uint8_t out[65536];
    PRSlice slice(1, 16, 16, 0, 0, 1, 2, 4, areas[0], areas[1]);
    slice.set_dst(out, sizeof out);
    slice.init(planes, pitches, 3, 0, true);
    slice.estimate(1);
    // luma: 6 + 4 + 1 + 1 bits -> 2 bytes; each chroma: 6 + 4 -> 2 bytes.
    EXPECT_EQ(slice.get_total_size(), 6 + 2 + 2 + 2);
}

// The vector quantiser against its plain twin: random values, the extremes
// of both inputs, and every component width a slice can have.
TEST(ProresQuantise, VectorKernelEqualsPlainTwin) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-32768, 32767), small(-300, 300), recip(0, 32767);
    const int16_t extremes[] = {-32768, -32767, -16384, -1, 0, 1, 2, 16383, 16384, 32767};
    const uint16_t recip_extremes[] = {0, 1, 2, 16384, 32766, 32767};
    for (int blocks : {2, 4, 8, 16, 32}) {
        for (int round = 0; round < 200; ++round) {
            std::vector<int16_t> c(64 * size_t(blocks)), a(c.size()), b(c.size());
            uint16_t r[64];
            for (auto& v : c)
                v = int16_t(round % 3 == 0   ? extremes[size_t(rng()) % 10]
                            : round % 3 == 1 ? small(rng)
                                             : value(rng));
            // Odd rounds take reciprocals from the extremes list, which includes zero and the
            // maximum.
            for (auto& v : r) v = round % 2 ? recip_extremes[size_t(rng()) % 6] : uint16_t(recip(rng));
            ProRes::quantise_component_ref(c.data(), r, blocks, a.data());
            ProRes::ssse3::quantise_component(c.data(), r, blocks, b.data());
            ASSERT_EQ(a, b) << "blocks " << blocks << " round " << round;
            // The plain and SSSE3 results are always compared. AVX2 is checked only where the CPU
            // has it.
            if (!__builtin_cpu_supports("avx2")) continue;
            // The fill makes sure any output the AVX2 kernel fails to write shows up as a mismatch
            // rather than stale SSSE3 values.
            std::fill(b.begin(), b.end(), int16_t(0x5A5A));
            ProRes::avx2::quantise_component(c.data(), r, blocks, b.data());
            ASSERT_EQ(a, b) << "AVX2, blocks " << blocks << " round " << round;
        }
    }
    // A zero reciprocal (matrix value 63) always gives 0; one that halves
    // the value rounds to nearest.
    int16_t c[64 * 2], out[64 * 2];
    uint16_t r[64];
    for (int i = 0; i < 128; ++i) c[i] = int16_t(i % 2 ? -5000 : 5000);
    for (int i = 0; i < 64; ++i) r[i] = i < 32 ? 0 : 32767;
    ProRes::ssse3::quantise_component(c, r, 2, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[63], 0);
    EXPECT_EQ(out[64], 2 * 5000);      // m = ceil(4 * 5000 * 32767 / 65536) = 10000, level 5000
    EXPECT_EQ(out[65], 2 * 5000 + 1);  // negative: sign in bit 0
}

// The trial-size count against the codes of the plainly quantised levels,
// lengths taken from the codebook rule: a run of zeros and a level per
// non-zero AC value, codebooks picked by the previous run and magnitude,
// one sign bit each. Sparse and dense components, huge values and every
// component width.
TEST(ProresQuantise, TrialSizeCountEqualsTheRuleOnQuantisedLevels) {
    // ac_bits is only an AVX2 kernel here, so the whole test needs AVX2.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(23);
    struct Case {
        int spread;  // largest |coefficient|
        int percent_nonzero;
    };
    const Case cases[] = {{0, 0}, {40, 100}, {4000, 30}, {32767, 100}, {300, 5}, {2, 100}, {20000, 1}};
    for (int blocks : {1, 2, 4, 8, 16, 24, 32}) {
        for (const Case& c : cases) {
            for (int round = 0; round < 6; ++round) {
                std::vector<int16_t> coefficients(64 * size_t(blocks), 0), levels(coefficients.size());
                for (auto& v : coefficients)
                    if (c.spread && int(rng() % 100) < c.percent_nonzero)
                        v = int16_t(int(rng() % uint32_t(2 * c.spread + 1)) - c.spread);
                uint16_t r[64];
                // Round 0 uses reciprocal 32767 everywhere. Later rounds use random reciprocals
                // from 1 to 32767, never zero.
                for (int pos = 0; pos < 64; ++pos) r[pos] = uint16_t(round == 0 ? 32767 : 1 + rng() % 32767);
                ProRes::quantise_component_ref(coefficients.data(), r, blocks, levels.data());
                // The codebook state starts from the library's starting run and level, as the
                // kernel's count does for each component.
                uint32_t expect = 0, previous_run = ProRes::kRunStart, previous_magnitude = ProRes::kLevelStart;
                int last = -1;
                for (int i = 0; i < 63 * blocks; ++i) {
                    // The first blocks entries are skipped, so i walks only the 63 * blocks AC
                    // levels.
                    const uint16_t stored = uint16_t(levels[size_t(blocks + i)]);
                    if (!stored) continue;
                    // Run counts zeros since the last non-zero level. Non-zeros at i = 0 and i = 3
                    // give runs 0 and 2. Bit 0 holds the sign, so magnitude is the stored level
                    // shifted right by one.
                    const uint32_t run = uint32_t(i - last - 1), magnitude = stored >> 1u;
                    // Run code plus (magnitude - 1) code plus one sign bit. Each uses the codebook
                    // picked by the previous run or magnitude.
                    expect += ProRes::rice_exp_code(run, ProRes::codebook_for_run(previous_run)).length +
                              ProRes::rice_exp_code(magnitude - 1, ProRes::codebook_for_level(previous_magnitude)).length +
                              1;
                    previous_run = run;
                    previous_magnitude = magnitude;
                    last = i;
                }
                // The vector count must equal this rule exactly, bit for bit, for every block
                // count and case.
                ASSERT_EQ(ProRes::avx2::ac_bits(coefficients.data(), r, blocks), expect)
                    << "blocks " << blocks << " spread " << c.spread << " round " << round;
            }
        }
    }
}

}  // namespace

