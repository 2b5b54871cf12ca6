/*
 * Tests the ProRes entropy layer: the rice/exp-Golomb code tables, the bit writer and reader, the
 * codebook selection tables, and the SIMD kernels. The tables are checked against decode_rule, a
 * hand-written reading of the codebook rule over a string of '0' and '1' characters built by
 * bit_string, so the check does not depend on the reader under test. Writer and reader are checked
 * by round trips and at their capacity limits. Each vector kernel is compared with the plain
 * function case by case, with guard values that catch writes past the counted output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/prores_entropy.h"
#include "codecs/prores_kernels.h"
#include "runtime/instruction_set.h"

namespace {

using namespace ProRes;

// Spells the low length bits of bits, highest first, and writes '0' for positions 32 and up; bits
// 5 with length 4 gives "0101".
std::string bit_string(uint32_t bits, uint32_t length) {
    std::string s;
    for (int i = static_cast<int>(length) - 1; i >= 0; --i) s += (i < 32 && ((bits >> i) & 1)) ? '1' : '0';
    return s;
}

// The codebook rule read straight from its definition, over a string of
// bits: leading zeros choose rice (at most s of them) or exp-Golomb.
uint32_t decode_rule(const std::string& s, uint8_t codebook, size_t& used) {
    // The codebook byte holds the rice parameter in bits 7-5, the exp-Golomb parameter in bits 4-2
    // and the switch count in bits 1-0; 0x0A gives r 0, e 2, sw 2.
    const uint32_t r = codebook >> 5, e = (codebook >> 2) & 7, sw = codebook & 3;
    size_t q = 0;
    while (q < s.size() && s[q] == '0') ++q;
    // With up to sw leading zeros the code is rice: q is the quotient, and the r bits after the
    // terminating 1 give the remainder.
    if (q <= sw) {
        uint32_t low = 0;
        for (uint32_t i = 0; i < r; ++i) low = low * 2 + (s[q + 1 + i] - '0');
        used = q + 1 + r;
        return static_cast<uint32_t>(q) * (1u << r) + low;
    }
    // Past sw zeros the code is exp-Golomb, and the value is shifted so it follows the last rice
    // value; with 0x0A, "000100" has q 3, so digits is 3, m is 4, and the value is 4 - 4 + 3 = 3.
    const size_t digits = q - sw - 1 + e + 1;  // floor(log2 m) + 1
    uint32_t m = 0;
    for (size_t i = 0; i < digits; ++i) m = m * 2 + (s[q + i] - '0');
    used = q + digits;
    return m - (1u << e) + ((sw + 1) << r);
}

TEST(EntropyCodes, EveryCodewordOfTheTenCodebooksRoundTrips) {
    for (int row = 0; row < kCodebookRows; ++row) {
        const uint8_t book = codewords_rows[row];
        for (uint32_t n = 0; n < kMaxCodeValue; ++n) {
            // Each entry packs the code length in its upper 16 bits and the code in its lower 16;
            // for lengths of 16 or more, the positions above bit 15 come out as zeros in
            // bit_string.
            const uint32_t entry = codewords_lut[row * kMaxCodeValue + n];
            const uint32_t length = entry >> 16, bits = entry & 0xFFFF;
            ASSERT_GE(length, 1u);
            ASSERT_LE(length, 32u);
            if (length < 16) {
                ASSERT_EQ(bits >> length, 0u) << "code wider than its length";
            }
            const std::string s = bit_string(bits, length);
            size_t used = 0;
            // The table, the rule and rice_exp_code must agree on value and length for each value
            // below kMaxCodeValue in each of the kCodebookRows rows.
            ASSERT_EQ(decode_rule(s, book, used), n) << "codebook " << int(book) << " value " << n;
            ASSERT_EQ(used, length) << "codebook " << int(book) << " value " << n;
            const Codeword c = rice_exp_code(n, book);
            ASSERT_EQ(c.length, length);
            ASSERT_EQ(c.bits, bits);
        }
    }
}

TEST(EntropyCodes, WriterAndReaderCarryEveryCodeOfEveryCodebook) {
    for (int row = 0; row < kCodebookRows; ++row) {
        // Four bytes per code covers the longest code, 32 bits, with eight bytes of slack.
        std::vector<uint8_t> buf(kMaxCodeValue * 4 + 8);
        BitWriter w(buf.data(), buf.size());
        for (uint32_t n = 0; n < kMaxCodeValue; ++n) {
            const uint32_t e = codewords_lut[row * kMaxCodeValue + n];
            w.put(e & 0xFFFF, e >> 16);
        }
        // finish returns the count of bytes written, with the last byte padded; the reader gets
        // exactly that count, so more() must be false once each code has been read back.
        const size_t bytes = w.finish();
        ASSERT_FALSE(w.overflowed());
        BitReader r(buf.data(), bytes);
        for (uint32_t n = 0; n < kMaxCodeValue; ++n)
            ASSERT_EQ(read_rice_exp(r, codewords_rows[row]), n) << "row " << row;
        EXPECT_FALSE(r.more());
    }
}

TEST(EntropyCodes, ExamplesOfTheCodebooks) {
    const struct {
        uint8_t book;
        uint32_t value;
        const char* code;
    } cases[] = {
        {0x04, 0, "1"},      {0x04, 1, "010"},   {0x04, 2, "011"},    {0xB8, 0, "100000"},
        {0xB8, 31, "111111"}, {0x0A, 3, "000100"}, {0x0A, 0, "1"},    {0x06, 2, "001"},
    };
    // Traced with decode_rule: 0x04 has r 0, e 1, sw 0, so "010" has one zero, then the digits
    // "10" give 2, and 2 - 2 + 1 = 1; 0xB8 has r 5, so 0 to 31 are a 1 followed by five remainder
    // bits.
    for (const auto& c : cases) {
        const Codeword cw = rice_exp_code(c.value, c.book);
        EXPECT_EQ(bit_string(cw.bits, cw.length), c.code) << int(c.book) << " " << c.value;
    }
    // The estimate at this position is 6 bits for each value from 0 to 31.
    for (uint32_t n = 0; n < 32; ++n) EXPECT_EQ(estimate_rice_exp(n, kFirstDcPosition), 6u) << n;
    // For 0xB8 (e 6), value 32 has q 1, so 7 digits follow the zero: 1 + 7 = 8 bits.
    EXPECT_EQ(rice_exp_code(32, 0xB8).length, 8u);  // first value past the rice part
}

TEST(EntropyCodes, SelectionTables) {
    // Each codebook_lut_lut entry divided by kMaxCodeValue gives a row of codewords_lut, and that
    // row's codebook byte must equal codebook_lut at each of the 12 positions.
    for (int p = 0; p < 12; ++p) EXPECT_EQ(codewords_rows[codebook_lut_lut[p] / kMaxCodeValue], codebook_lut[p]) << p;
    const uint8_t runs[15] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29, 0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28};
    // Runs 0 to 14 have their own codebooks, and each run from 15 to 2047 maps to 0x4C, in both
    // the direct table and the position table.
    for (uint32_t run = 0; run < 2048; ++run) {
        const uint8_t expect = run < 15 ? runs[run] : 0x4C;
        EXPECT_EQ(run_to_codebook[run], expect) << run;
        EXPECT_EQ(codebook_lut[run_to_codebook_lut[run]], expect) << run;
    }
    EXPECT_EQ(codebook_for_run(40), 0x4C);
    // A run from a damaged stream cannot index past the table.
    for (uint32_t run : {2047u, 2048u, 100000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(codebook_for_run(run), 0x4C);
        EXPECT_EQ(codebook_lut[position_for_run(run)], 0x4C);
    }
    const uint8_t levels[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};
    // Levels 0 to 8 take their own codebooks; 9 and every level above take 0x4C.
    for (uint32_t level = 0; level < 20; ++level) {
        const uint8_t expect = levels[level < 9 ? level : 9];
        EXPECT_EQ(codebook_for_level(level), expect);
        EXPECT_EQ(codebook_lut[position_for_level(level)], expect);
    }
    EXPECT_EQ(codebook_for_level(0xFFFFFFFFu), 0x4C);
}

TEST(EntropyCodes, Log2OfShortValues) {
    // log2_short is the floor of log2, with 0 mapped to 0; the loop counts how far v can shift
    // right and stay non-zero, so 5 gives 2.
    EXPECT_EQ(log2_short(0), 0u);
    for (uint32_t v = 1; v < 65536; ++v) {
        uint32_t l = 0;
        while ((v >> (l + 1)) != 0) ++l;
        ASSERT_EQ(log2_short(v), l) << v;
    }
}

TEST(EntropyCodes, VectorLookupsEqualPlainOnes) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "processor without AVX2";
    std::mt19937 rng(3);
    // Counts run from an empty input up to 79 entries, with random values and positions from a
    // fixed seed.
    for (size_t count = 0; count < 80; ++count) {
        std::vector<uint32_t> entries(count);
        for (auto& e : entries) {
            e = code_entry(rng() % kMaxCodeValue, rng() % 12);
            if (rng() & 1) e |= 0xC0000000u;  // upper two bits are masked off
        }
        // Both outputs get one extra slot preset to 7, so comparing the whole vectors also shows
        // that neither kernel writes at index count.
        std::vector<uint32_t> a(count + 1, 7), b(count + 1, 7);
        EXPECT_EQ(avx::estimate(entries.data(), count), estimate_entries(entries.data(), count)) << count;
        avx::encode(entries.data(), a.data(), count);
        encode_entries(entries.data(), b.data(), count);
        EXPECT_EQ(a, b) << count;  // and nothing written past count
    }
}

TEST(EntropyCodes, EveryKernelLevelGivesTheTableCodes) {
    std::vector<uint32_t> entries;
    uint32_t expect = 0;
    // The 1000 entries cycle values through n * 31 mod kMaxCodeValue and positions through all 12;
    // expect sums the plain per-code estimates.
    for (uint32_t n = 0; n < 1000; ++n) {
        entries.push_back(code_entry(n * 31 % kMaxCodeValue, n % 12));
        expect += estimate_rice_exp(n * 31 % kMaxCodeValue, n % 12);
    }
    for (KernelLevel level : {KernelLevel::plain, KernelLevel::sse41, KernelLevel::avx2}) {
        SCOPED_TRACE(int(level));
        const EntropyKernels& k = entropy_kernels(level);
        EXPECT_EQ(k.estimate(entries.data(), entries.size()), expect);
        std::vector<uint32_t> out(entries.size());
        k.encode(entries.data(), out.data(), out.size());
        // Each output word must be codewords_lut read at the entry itself.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], codewords_lut[entries[i]]);
    }
    // A level the processor lacks is never handed out.
    if (InstructionSet::machine_level() < KernelLevel::avx2) {
        EXPECT_EQ(entropy_kernels(KernelLevel::avx2).collect_pairs, nullptr);
    }
    // Forcing the plain level makes the default kernels plain, and an avx2 request then returns
    // the plain estimate function.
    InstructionSet::force_level(KernelLevel::plain);
    EXPECT_EQ(entropy_kernels().collect_pairs, nullptr);
    EXPECT_EQ(entropy_kernels(KernelLevel::avx2).estimate, entropy_kernels(KernelLevel::plain).estimate);
    // Sets the forced level back to avx2 before the test ends.
    InstructionSet::force_level(KernelLevel::avx2);
}

TEST(EntropyCodes, WriterNeverPassesItsCapacity) {
    std::vector<uint8_t> buf(16, 0xEE);
    // Capacity 10 of a 16-byte buffer: 120 bits would need 15 bytes, so the writer stops at 10
    // bytes, reports overflow, and bytes 10 to 15 keep their 0xEE.
    BitWriter w(buf.data(), 10);
    for (int i = 0; i < 40; ++i) w.put(0x5, 3);  // 120 bits, 15 bytes
    EXPECT_EQ(w.finish(), 10u);
    EXPECT_TRUE(w.overflowed());
    for (int i = 10; i < 16; ++i) EXPECT_EQ(buf[i], 0xEE);

    // Padding of the last byte is zero; a 32-bit code crosses the word.
    std::vector<uint8_t> out(16, 0xFF);
    BitWriter v(out.data(), out.size());
    v.put(1, 1);
    v.put(0xFFFFFFFFu, 32);
    v.put(0, 31);
    v.put(0x3, 2);
    // 1 + 32 + 31 + 2 = 66 bits, so 9 bytes: 33 ones fill bytes 0 to 3 and the top bit of byte 4,
    // 31 zeros run to the end of byte 7, and the last two ones followed by six zero pad bits make
    // 0xC0.
    EXPECT_EQ(v.finish(), 9u);  // 66 bits
    const uint8_t expect[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xC0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expect[i]) << i;
    EXPECT_FALSE(v.overflowed());
}

TEST(EntropyCodes, ReaderStaysInsideDamagedOrShortData) {
    // Exact-size heap buffers, so a read past the end would be caught.
    for (size_t size : {0u, 1u, 3u, 5u, 9u}) {
        for (uint8_t fill : {0x00, 0xFF, 0x01}) {
            std::vector<uint8_t> data(size, fill);
            // An empty buffer is passed as a null pointer.
            BitReader r(size ? data.data() : nullptr, size);
            // 100 rounds of 12 codes plus one bit each read far past every size; afterwards the
            // reader must stop at the end, with consumed() equal to size and more() false.
            for (int i = 0; i < 100; ++i) {
                for (int p = 0; p < 12; ++p) (void)read_rice_exp(r, codebook_lut[p]);
                (void)r.get(1);
            }
            EXPECT_FALSE(r.more());
            EXPECT_EQ(r.consumed(), size);
        }
    }
}

// The AVX2 collector against the pairs written out one by one from the
// rule: a run of zeros and a level per non-zero value, the codebooks picked
// by the previous pair's run and magnitude (the start values before the
// first pair).
TEST(EntropyCodes, VectorPairCollectorMatchesTheRule) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    // Base entries for value 0 at the position picked for runs 0 to 15 and levels 0 to 9; the
    // expected pairs add the run, or magnitude - 1, to a base.
    std::vector<uint32_t> run_rows(16), level_rows(10);
    for (uint32_t r = 0; r < 16; ++r) run_rows[r] = code_entry(0, position_for_run(r));
    for (uint32_t l = 0; l < 10; ++l) level_rows[l] = code_entry(0, position_for_level(l));
    std::mt19937 rng(11);
    struct Case {
        int count;
        int percent_nonzero;  // 0 all zero, 100 every value
        int magnitude;        // largest magnitude
    };
    const Case cases[] = {{63, 0, 1},     {63, 100, 3},    {252, 30, 12},  {252, 100, 32767},
                          {2016, 5, 40},  {2016, 100, 2},  {2016, 60, 9},  {1008, 1, 20000},
                          {7, 100, 10},   {505, 50, 16},   {2016, 0, 1},   {126, 90, 300}};
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            // Sixteen extra zero values follow the count values.
            std::vector<int16_t> ac(size_t(c.count) + 16, 0);
            for (int i = 0; i < c.count; ++i) {
                if (int(rng() % 100) >= c.percent_nonzero) continue;
                const uint32_t magnitude = 1 + rng() % uint32_t(c.magnitude);
                // Stored form is the magnitude shifted left one with the sign in bit 0, so
                // magnitude 2 with sign 1 is 5.
                ac[size_t(i)] = static_cast<int16_t>(uint16_t((magnitude << 1) | (rng() & 1)));
            }
            std::vector<uint32_t> expect;
            uint32_t previous_run = kRunStart, previous_magnitude = kLevelStart;
            int last = -1;
            for (int i = 0; i < c.count; ++i) {
                const uint16_t stored = static_cast<uint16_t>(ac[size_t(i)]);
                if (!stored) continue;
                // For a first non-zero 5 at index 2, run is 2 and magnitude 2; the pair is 2 +
                // run_rows[min(kRunStart, 15)] and 1 + level_rows[min(kLevelStart, 9)] with bit 30
                // set, and run 2 and magnitude 2 then pick the next pair's rows.
                const uint32_t run = uint32_t(i - last - 1), magnitude = stored >> 1u;
                expect.push_back(run + run_rows[std::min(previous_run, 15u)]);
                expect.push_back(((magnitude - 1) + level_rows[std::min(previous_magnitude, 9u)]) |
                                 (uint32_t(stored & 1u) << 30));
                previous_run = run;
                previous_magnitude = magnitude;
                last = i;
            }
            // Room for the collector's last group of eight; a guard value
            // past it must survive.
            std::vector<uint32_t> out(2 * avx::kMaxPairs + 32, 0xDEADBEEF);
            const int pairs = avx::collect_pairs(ac.data(), c.count, run_rows.data(), level_rows.data(), kRunStart,
                                                 kLevelStart, out.data());
            ASSERT_EQ(size_t(pairs) * 2, expect.size()) << c.count << " " << c.percent_nonzero;
            for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(out[i], expect[i]) << c.count << " at " << i;
            // Writes may reach a whole group of eight pairs: 9 pairs give room for 16 pairs, 32
            // entries, and the guard must hold from there on.
            const size_t room = 2 * ((size_t(pairs) + 7) / 8 * 8);
            for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xDEADBEEFu) << "written past room";
        }
    }
}

}  // namespace
