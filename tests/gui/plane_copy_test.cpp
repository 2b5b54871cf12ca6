/*
 * Checks the pixel-format predicates against a table, then the plane copiers on synthetic rows.
 * Each plane is passed as data pointer, byte size and pitch. The tests check that 16-bit samples
 * become bytes by a right shift clamped at 255, that bytes past the width are never written, and
 * that short planes, negative pitches and null planes are never read past their end.
 */
#include "plane_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TEST(PixelFormats, Classification) {
    struct Case {
        int format;
        bool c420, c422, c444;
        int shift;
    };
    // Formats 11 to 13 have no subsampling flag set, so can_show must be false for them; every
    // other row sets exactly one flag.
    for (Case c : {Case{0, 0, 0, 1, 0}, Case{1, 0, 1, 0, 0}, Case{2, 1, 0, 0, 0}, Case{3, 0, 0, 1, 2},
                   Case{4, 0, 1, 0, 2}, Case{5, 0, 0, 1, 4}, Case{6, 0, 1, 0, 4}, Case{7, 0, 0, 1, 2},
                   Case{8, 0, 0, 1, 4}, Case{9, 0, 0, 1, 0}, Case{11, 0, 0, 0, 0}, Case{12, 0, 0, 0, 0},
                   Case{13, 0, 0, 0, 0}}) {
        EXPECT_EQ(pixfmt::is_420_cs(c.format), c.c420) << c.format;
        EXPECT_EQ(pixfmt::is_422_cs(c.format), c.c422) << c.format;
        EXPECT_EQ(pixfmt::is_444_cs(c.format), c.c444) << c.format;
        EXPECT_EQ(pixfmt::bits_over_8(c.format), c.shift) << c.format;
        EXPECT_EQ(pixfmt::can_show(c.format), c.c420 || c.c422 || c.c444) << c.format;
    }
}

// Every width around the 16-sample groups, with guard bytes after each
// staging row: the narrowing is exact and never writes past a row.
TEST(PlaneCopy, SixteenBitRowsNarrowExactlyWithTails) {
    for (unsigned width : {1u, 7u, 15u, 16u, 17u, 31u, 33u, 500u, 504u}) {
        for (int shift : {2, 4}) {
            const unsigned rows = 3;
            // Each source row has ten spare bytes, so a copier that stepped by width*2 instead of
            // the pitch would read the wrong samples; width 17 gives pitch 44, of which 34 bytes
            // hold samples.
            const int pitch = int(width * 2 + 10);
            std::vector<uint8_t> src(size_t(pitch) * rows);
            for (unsigned r = 0; r < rows; ++r)
                for (unsigned x = 0; x < width; ++x) {
                    // For x = 1 on row 0 this is 977, which narrows to 244 with shift 2 and to 61
                    // with shift 4; larger x give values whose shifted result passes 255 and so
                    // exercise the clamp.
                    uint16_t v = uint16_t((x * 977 + r * 131) & 0xFFFF);
                    std::memcpy(&src[r * pitch + 2 * x], &v, 2);
                }
            const size_t dst_pitch = width + 5;
            // The 0xA5 guard fills the five spare bytes of each row, so any write past the width
            // fails the check below.
            std::vector<uint8_t> dst(dst_pitch * rows, 0xA5);
            copy_plane_16({src.data(), src.size(), pitch}, dst.data(), dst_pitch, width, rows, shift);
            for (unsigned r = 0; r < rows; ++r) {
                for (unsigned x = 0; x < width; ++x) {
                    uint16_t v;
                    std::memcpy(&v, &src[r * pitch + 2 * x], 2);
                    ASSERT_EQ(dst[r * dst_pitch + x], std::min(v >> shift, 255)) << width << " " << x;
                }
                for (size_t x = width; x < dst_pitch; ++x) ASSERT_EQ(dst[r * dst_pitch + x], 0xA5);
            }
        }
    }
}

TEST(PlaneCopy, TenBitChromaOfHalfWidth) {
    // 4:2:2 10-bit: a chroma row of 8 samples, shifted right by 2.
    std::vector<uint16_t> row = {0, 3, 4, 512, 1020, 1023, 64, 940};
    std::vector<uint8_t> dst(8, 0);
    // A source pitch of 16 bytes holds the 8 samples exactly: 1023 >> 2 is 255, 940 >> 2 is 235
    // and 3 >> 2 drops to 0.
    copy_plane_16({reinterpret_cast<uint8_t*>(row.data()), row.size() * 2, 16}, dst.data(), 8, 8, 1, 2);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 1, 128, 255, 255, 16, 235}));
}

TEST(PlaneCopy, ShortPlanesAndBadPitchesReadNothingPastThePlane) {
    // The plane claims 4 rows of pitch 8 but holds only 2.5 rows.
    std::vector<uint8_t> src(20, 7);
    std::vector<uint8_t> dst(4 * 8, 0);
    // Rows 0 and 1 are copied whole, row 2 gets only bytes 16 to 19 still inside the 20-byte
    // plane, and row 3 stays zero.
    copy_plane_8({src.data(), src.size(), 8}, dst.data(), 8, 8, 4);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i], 7) << i;
    for (size_t i = 16; i < 20; ++i) EXPECT_EQ(dst[i], 7) << i;
    for (size_t i = 20; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0) << i;

    std::vector<uint8_t> dst2(16, 1);
    // A negative pitch and a null plane of size 0 must both leave every byte of dst2 at 1.
    copy_plane_8({src.data(), src.size(), -8}, dst2.data(), 8, 8, 2);
    copy_plane_16({nullptr, 0, 16}, dst2.data(), 8, 8, 2, 4);
    for (uint8_t v : dst2) EXPECT_EQ(v, 1);
}

}  // namespace
