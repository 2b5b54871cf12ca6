/*
 * Checks the ProRes constant tables against the rules they must keep: both 64-entry scan orders,
 * the quantisation matrix sets chosen by profile, the reciprocal rows built from those matrices
 * for each set and scale, and the mapping between a slice's quantiser index and its scale. Each
 * expected value is either recomputed from another table or checked as a worked case. A change to
 * one table that breaks its relation to another therefore fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "codecs/prores_tables.h"

namespace {

using namespace ProRes;

TEST(ProResTables, ScansArePermutationsStartingAtDc) {
    for (const uint8_t* scan : {progressive_scan, interlaced_scan}) {
        std::vector<int> v(scan, scan + 64);
        // Sorting a scan and comparing it with 0..63 proves that each coefficient position appears
        // exactly once.
        std::sort(v.begin(), v.end());
        std::vector<int> expect(64);
        std::iota(expect.begin(), expect.end(), 0);
        EXPECT_EQ(v, expect);
        // Both orders start at the DC coefficient and end at the last position.
        EXPECT_EQ(scan[0], 0);
        EXPECT_EQ(scan[63], 63);
    }
    // Field pictures scan down the columns first.
    EXPECT_EQ(interlaced_scan[1], 8);
    // Progressive order moves one column right along row 0 first, where interlaced order (8) drops
    // one row of the 8-wide block.
    EXPECT_EQ(progressive_scan[1], 1);
    // The pointers themselves are compared, so scan_for must hand back the tables and not copies
    // of them.
    EXPECT_EQ(scan_for(1), interlaced_scan);
    EXPECT_EQ(scan_for(0), progressive_scan);
}

TEST(ProResTables, MatricesByProfile) {
    // Set offsets by profile; profiles 1 and 2 share a set.
    const uint32_t offsets[6] = {0, 64, 64, 128, 192, 256};
    // index[p] is where profile p's 64-entry set starts in both Luma and Chroma; 256 for profile 5
    // makes it set 4, the fifth and last.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(QuantMatrix::index[p], offsets[p]);
    const uint8_t* m1 = QuantMatrix::Luma;       // profile 0 luma
    const uint8_t* m2 = QuantMatrix::Chroma;     // profile 0 chroma
    const uint8_t* m5 = QuantMatrix::Luma + 256;
    const uint8_t* m6 = QuantMatrix::Chroma + 256;
    EXPECT_EQ(m1[0], 2);
    EXPECT_EQ(m1[31], 3);
    EXPECT_EQ(m1[63], 4);
    EXPECT_EQ(m2[47], 6);
    EXPECT_EQ(m2[62], 7);
    // Set 1, shared by profiles 1 and 2, uses profile 0's chroma matrix for both its luma and its
    // chroma.
    EXPECT_TRUE(std::equal(m2, m2 + 64, QuantMatrix::Luma + 64));    // set 1 luma is M2
    EXPECT_TRUE(std::equal(m2, m2 + 64, QuantMatrix::Chroma + 64));
    // Set 2 holds the same matrix for luma and chroma.
    EXPECT_TRUE(std::equal(QuantMatrix::Luma + 128, QuantMatrix::Luma + 192, QuantMatrix::Chroma + 128));
    EXPECT_EQ(QuantMatrix::Luma[128 + 63], 21);  // M3
    EXPECT_EQ(QuantMatrix::Luma[192 + 63], 41);  // M4
    EXPECT_EQ(QuantMatrix::Luma[192 + 8], 5);
    // M6 is M5 with the last two of row 0 and the last three of row 1 at
    // 63; of those only (0, 6) and (1, 5) are not 63 in M5.
    for (int i = 0; i < 64; ++i) {
        // Between profile 5's luma and chroma only positions 6 and 13 may differ; every other
        // position must match.
        const bool differs = i == 6 || i == 13;
        EXPECT_EQ(m5[i] != m6[i], differs) << i;
    }
    for (int i : {6, 7, 13, 14, 15}) EXPECT_EQ(m6[i], 63) << i;
    EXPECT_EQ(m5[6], 15);
    EXPECT_EQ(m5[7], 63);
}

TEST(ProResTables, ReciprocalsFollowTheMatrices) {
    for (int set = 0; set < 5; ++set)
        for (int scale : {1, 2, 8, 100, 255}) {
            const uint16_t* luma = quant_recip_row(false, set, scale);
            const uint16_t* chroma = quant_recip_row(true, set, scale);
            // Each set holds 255 rows of 64 entries, one row per scale 1..255, so a set spans
            // 16320 entries and scale s starts at row s - 1; e.g. set 2, scale 8 starts at 2 *
            // 16320 + 7 * 64 = 33088.
            EXPECT_EQ(luma, quant_recip_luma + set * 16320 + (scale - 1) * 64);
            EXPECT_EQ(chroma, quant_recip_chroma + set * 16320 + (scale - 1) * 64);
            for (int i = 0; i < 64; ++i) {
                for (bool c : {false, true}) {
                    const int q = (c ? QuantMatrix::Chroma : QuantMatrix::Luma)[64 * set + i];
                    // An entry is 2 * (32768 / (q * scale)) with integer division, capped at
                    // 32767, and 0 where the matrix holds 63; e.g. q = 4 at scale 2 gives 2 * 4096
                    // = 8192.
                    const int expect = q == 63 ? 0 : std::min(32767, 2 * (32768 / (q * scale)));
                    EXPECT_EQ((c ? chroma : luma)[i], expect) << set << " " << scale << " " << i;
                }
            }
        }
    // Set 1 luma starts with q = 4, so scale 1 gives 2 * (32768 / 4); set 0 luma starts with 2,
    // whose 32768 is capped.
    EXPECT_EQ(quant_recip_row(false, 1, 1)[0], 2 * 8192);
    EXPECT_EQ(quant_recip_row(false, 0, 1)[0], 32767);  // 2 * 16384 capped
    // Out-of-range arguments stay inside the table.
    EXPECT_EQ(quant_recip_row(false, 9, 0), quant_recip_row(false, 4, 1));
    // The set is clamped to 0..4 and the scale to 1..255: 9 becomes set 4, 0 becomes scale 1, -1
    // becomes set 0 and 999 becomes scale 255.
    EXPECT_EQ(quant_recip_row(true, -1, 999), quant_recip_row(true, 0, 255));
}

TEST(ProResTables, SliceQuantiserIndex) {
    const struct {
        int index, scale;
    } cases[] = {{1, 1}, {2, 2}, {128, 128}, {129, 132}, {130, 136}, {160, 256}, {224, 512}};
    for (const auto& c : cases) {
        // Indices up to 128 are the scale itself, and each step above 128 adds 4: 160 gives 128 +
        // 32 * 4 = 256, and 224 gives 512. Both directions must agree.
        EXPECT_EQ(scale_from_qindex(c.index), c.scale) << c.index;
        EXPECT_EQ(qindex_from_scale(c.scale), c.index) << c.scale;
    }
    // Scales above 128 that are not multiples of 4 go down to one that is.
    EXPECT_EQ(representable_scale(243), 240);
    EXPECT_EQ(representable_scale(255), 252);
    EXPECT_EQ(representable_scale(131), 128);
    EXPECT_EQ(representable_scale(129), 128);
    EXPECT_EQ(representable_scale(97), 97);
    // Scale 0 rises to 1, the smallest scale.
    EXPECT_EQ(representable_scale(0), 1);
    // 255 first goes down to 252, then 128 + (252 - 128) / 4 = 159.
    EXPECT_EQ(qindex_from_scale(255), 159);
    // Index 0 reads as scale 1, and 255 stops at 512, the largest.
    EXPECT_EQ(scale_from_qindex(0), 1);
    EXPECT_EQ(scale_from_qindex(255), 512);
    // Every scale must map to an index whose scale is the representable one; e.g. 131 gives index
    // 128, which gives 128.
    for (int s = 1; s <= 512; ++s) EXPECT_EQ(scale_from_qindex(qindex_from_scale(s)), representable_scale(s)) << s;
}

}  // namespace
