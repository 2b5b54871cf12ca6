// Sound sample entries, their extension atoms and the caption entry.
#include "table_test_util.h"

#include "mov/audio_atom.h"
#include "mov/clcp_atom.h"
#include "mov/enda_atom.h"
#include "mov/fourcc.h"
#include "mov/frma_atom.h"
#include "mov/wave_atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace movtest;

namespace {

// The sound-entry fields that the cases vary. The defaults give a version-0, stereo, 16-bit entry
// at 48000 Hz, with the rate in 16.16 fixed point (48000 << 16).
struct SoundFields {
    uint16_t version = 0;
    uint16_t channels = 2;
    uint16_t sample_size = 16;
    uint32_t rate_16_16 = 48000u << 16;
};

// Fixed part of a sound entry up to the version-0 sample rate.
Bytes sound_v0(const SoundFields& f) {
    // Builds 28 bytes: six reserved zeros, a 16-bit 1, version, revision 0, a 32-bit vendor 0,
    // channels, sample size, a word that is 0 for version 0 and 0xFFFE otherwise, a packet size of
    // 0, and the rate.
    Bytes p = zeros(6);
    put16(p, 1);
    put16(p, f.version);
    put16(p, 0);
    put32(p, 0);
    put16(p, f.channels);
    put16(p, f.sample_size);
    put16(p, f.version == 0 ? 0 : 0xFFFE);
    put16(p, 0);
    put32(p, f.rate_16_16);
    return p;
}

// The version-1 extension is four 32-bit words (16 bytes) in argument order, appended after
// sound_v0.
Bytes sound_v1(uint32_t samples_per_packet, uint32_t bytes_per_packet, uint32_t bytes_per_frame,
               uint32_t bytes_per_sample) {
    Bytes p;
    for (uint32_t v : {samples_per_packet, bytes_per_packet, bytes_per_frame, bytes_per_sample}) put32(p, v);
    return p;
}

// The version-2 extension. The rate is stored as the raw bits of the double, copied by memcpy
// without conversion, so NaN, 1e300 and negative rates reach the parser unchanged. The bytes per
// frame are derived, for example 2 channels × 24 bits / 8 = 6.
Bytes sound_v2(double rate, uint32_t channels, uint32_t bits, uint32_t flags) {
    Bytes p;
    put32(p, 72);
    uint64_t bitsof = 0;
    std::memcpy(&bitsof, &rate, sizeof rate);
    put64(p, bitsof);
    put32(p, channels);
    put32(p, 0x7F000000);
    put32(p, bits);
    put32(p, flags);
    put32(p, channels * bits / 8);
    put32(p, 1);
    return p;
}

// An enda atom whose payload is exactly the 2-byte byte-order value.
Bytes enda(uint16_t v) {
    Bytes p;
    put16(p, v);
    return atom("enda", p);
}

// Concatenates the child atoms and then appends `tail` as raw bytes, so tests can leave bytes
// behind the last child that form no atom.
Bytes wave_with(std::initializer_list<Bytes> children, const Bytes& tail = {}) {
    Bytes p;
    for (const Bytes& c : children) p.insert(p.end(), c.begin(), c.end());
    p.insert(p.end(), tail.begin(), tail.end());
    return atom("wave", p);
}

// An frma atom holding one four-character format code.
Bytes frma(const char* format) {
    Bytes p;
    put4cc(p, format);
    return atom("frma", p);
}

// One input entry and its expected derived values. By the case names, an endianness of 1 means
// big-endian and 0 means little-endian.
struct SoundCase {
    const char* what;
    Bytes bytes;
    int bps, channels, frequency, endianness;
};

// The expected values come from whichever of fourcc, version fields, wave children and format
// flags decides. For example, enda 1 turns in24 to 0 and enda 0 leaves it at 1.
TEST(SoundEntry, DerivedValuesFollowVersionFourccAndByteOrder) {
    SoundFields s16;
    SoundFields v1 = s16;
    v1.version = 1;
    v1.sample_size = 16;
    SoundFields v2;
    v2.version = 2;
    v2.channels = 3;
    v2.sample_size = 16;
    // The fixed-part rate here is 1.0 in 16.16, so the 96000 and 192000 expectations can only come
    // from the version-2 double.
    v2.rate_16_16 = 0x00010000;
    SoundFields v7 = v2;
    v7.version = 7;
    // An 8-byte atom with an all-zero type, placed as the last wave child to check that it is read
    // and written back.
    const Bytes terminator = atom("\0\0\0\0", {});
    // Shared in24 version-1 entry: 3 bytes a packet and 6 bytes a frame, which is 3 bytes × 2
    // channels.
    const Bytes in24_v1 = cat({sound_v0(v1), sound_v1(1, 3, 6, 3)});
    const std::vector<SoundCase> cases = {
        {"sowt v0", atom("sowt", sound_v0(s16)), 16, 2, 48000, 0},
        {"twos v0", atom("twos", sound_v0(s16)), 16, 2, 48000, 1},
        {"in24 v1", atom("in24", in24_v1), 24, 2, 48000, 1},
        {"in24 v1 with enda 1",
         atom("in24", cat({in24_v1, wave_with({frma("in24"), enda(1), terminator})})), 24, 2, 48000, 0},
        {"in24 v1 with enda 0", atom("in24", cat({in24_v1, wave_with({frma("in24"), enda(0)})})), 24, 2, 48000, 1},
        // Only the low byte of the byte-order value counts.
        {"in24 v1 with enda 0x0101", atom("in24", cat({in24_v1, wave_with({enda(0x0101)})})), 24, 2, 48000, 0},
        {"in24 v0 says 24 whatever its sample size", atom("in24", sound_v0(s16)), 24, 2, 48000, 1},
        {"v1 without samples per packet", atom("twos", cat({sound_v0(v1), sound_v1(0, 0, 4, 2)})), 16, 2, 48000, 1},
        {"v1 bits from bytes per packet", atom("sowt", cat({sound_v0(v1), sound_v1(2, 6, 6, 3)})), 24, 2, 48000, 0},
        {"fl32 v1 big-endian", atom("fl32", cat({sound_v0(v1), sound_v1(1, 4, 8, 4), wave_with({enda(0)})})), 32, 2,
         48000, 1},
        {"lpcm v2 96 kHz 24-bit big-endian", atom("lpcm", cat({sound_v0(v2), sound_v2(96000.0, 2, 24, 0x0E)})), 24, 2,
         96000, 1},
        // The byte order of a version-2 entry is in its format flags.
        {"lpcm v2 little-endian", atom("lpcm", cat({sound_v0(v2), sound_v2(96000.0, 6, 24, 0x0C)})), 24, 6, 96000, 0},
        {"lpcm v2 rate truncated", atom("lpcm", cat({sound_v0(v2), sound_v2(44099.9, 1, 32, 0x09)})), 32, 1, 44099, 0},
        {"v7 uses the v2 layout", atom("lpcm", cat({sound_v0(v7), sound_v2(192000.0, 8, 16, 0x0E)})), 16, 8, 192000, 1},
        // Rates no int can hold leave the rate unknown instead of undefined.
        {"v2 rate NaN",
         atom("lpcm", cat({sound_v0(v2), sound_v2(std::numeric_limits<double>::quiet_NaN(), 2, 16, 0x0E)})), 16, 2, 0,
         1},
        {"v2 rate huge", atom("lpcm", cat({sound_v0(v2), sound_v2(1e300, 2, 16, 0x0E)})), 16, 2, 0, 1},
        {"v2 rate negative", atom("lpcm", cat({sound_v0(v2), sound_v2(-48000.0, 2, 16, 0x0E)})), 16, 2, 0, 1},
    };
    // Each case must parse, report its four derived values, and write back exactly the bytes it
    // was read from, wave children included.
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse_atom(c.bytes);
        ASSERT_TRUE(p.ok) << atom_read_error();
        auto* a = as<AudioAtom>(p);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->bps(), c.bps);
        EXPECT_EQ(a->channels(), c.channels);
        EXPECT_EQ(a->frequency(), c.frequency);
        EXPECT_EQ(a->endianness(), c.endianness);
        EXPECT_EQ(written(a), c.bytes);
    }
}

TEST(SoundEntry, NewEntryIsLittleEndian) {
    // Built in memory with no bytes read; with no enda or flags to go by, the entry reports 0,
    // little-endian.
    auto a = AudioAtom::create(mov::atom_id::lpcm, 0, 36, nullptr);
    EXPECT_EQ(dynamic_cast<AudioAtom*>(a.get())->endianness(), 0);
}

TEST(SoundEntry, BytesThatDoNotFormAChildFailTheEntry) {
    SoundFields v1;
    v1.version = 1;
    Bytes long_child = frma("in24");
    // Byte 3 is the low byte of the 12-byte frma's size; setting it to 40 makes the child claim
    // more bytes than the entry holds.
    long_child[3] = 40;
    // The causes, in order: 4 bytes are too few for an 8-byte child header, the child overruns,
    // only 8 of the 16 version-1 bytes are present, 20 bytes are short of the 28-byte fixed part,
    // and an enda holds 4 bytes instead of 2.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"4 bytes after the last child", atom("sowt", cat({sound_v0(SoundFields{}), frma("sowt"), zeros(4)}))},
        {"child past the end", atom("sowt", cat({sound_v0(SoundFields{}), long_child}))},
        {"version-1 fields cut short", atom("in24", cat({sound_v0(v1), zeros(8)}))},
        {"fixed part cut short", atom("twos", zeros(20))},
        {"child fails its own read", atom("in24", cat({sound_v0(v1), sound_v1(1, 3, 6, 3), atom("enda", zeros(4))}))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(parse_atom(bytes).ok);
    }
}

TEST(WaveAtom, FourByteTailIsKeptOtherLeftoversFail) {
    // Leftover bytes of exactly four are kept as a big-endian word (0xDEADBEEF) and written back.
    // Two or five leftover bytes fail the read.
    const Bytes with_tail = wave_with({frma("in24"), enda(1)}, {0xDE, 0xAD, 0xBE, 0xEF});
    Parsed p = parse_atom(with_tail);
    ASSERT_TRUE(p.ok);
    auto* w = as<WAVEAtom>(p);
    EXPECT_TRUE(w->has_tail());
    EXPECT_EQ(w->tail(), 0xDEADBEEFu);
    EXPECT_EQ(dynamic_cast<FRMAAtom*>(w->get_child(mov::atom_id::frma))->get_data_format(),
              static_cast<uint32_t>(mov::atom_id::in24));
    EXPECT_EQ(dynamic_cast<ENDAAtom*>(w->get_child(mov::atom_id::enda))->get_endianness(), 1);
    EXPECT_EQ(written(w), with_tail);

    EXPECT_FALSE(parse_atom(wave_with({frma("in24")}, {1, 2})).ok);
    EXPECT_FALSE(parse_atom(wave_with({frma("in24")}, {1, 2, 3, 4, 5})).ok);
    // A child with a 64-bit size is taken at that size.
    Bytes big;
    // A size field of 1 means a 64-bit size follows the type. Its 20 is the whole child: 4 + 4 + 8
    // + 4 payload bytes.
    put32(big, 1);
    put4cc(big, "abcd");
    put64(big, 20);
    put32(big, 7);
    const Bytes wave = wave_with({big});
    Parsed b = parse_atom(wave);
    ASSERT_TRUE(b.ok) << atom_read_error();
    EXPECT_EQ(written(b.atom.get()), wave);
}

TEST(WaveAtom, FormatAndByteOrderAtomsCheckTheirSize) {
    // frma needs 4 payload bytes and enda needs 2, so 2 and 4 fail. 0xFFFF comes back as -1, so
    // the value is kept as a signed 16-bit number.
    EXPECT_FALSE(parse_atom(atom("frma", zeros(2))).ok);
    EXPECT_FALSE(parse_atom(atom("enda", zeros(4))).ok);
    Parsed e = parse_atom(enda(0xFFFF));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(as<ENDAAtom>(e)->get_endianness(), -1);
}

TEST(CaptionEntry, CountWordIsWrittenBackAsRead) {
    // The count word is the entry's data reference index (1) and the entry
    // has no children: it must not come back as 0.
    const Bytes c608 = full_atom("c608", 0, 0, {0, 0, 0, 1});
    // Count word 1 followed by one 12-byte child atom. two_words has count 0 but still has 4 bytes
    // after it.
    const Bytes with_child = full_atom("c708", 0, 0, cat({{0, 0, 0, 1}, atom("abcd", zeros(4))}));
    const Bytes two_words = full_atom("c608", 0, 0, cat({{0, 0, 0, 0}, zeros(4)}));
    // Both entries must write back unchanged, which shows the count word is kept as read rather
    // than recomputed from the children.
    for (const Bytes& b : {c608, with_child}) {
        Parsed p = parse_atom(b);
        ASSERT_TRUE(p.ok) << atom_read_error();
        EXPECT_NE(as<CLCPAtom>(p), nullptr);
        EXPECT_EQ(written(p.atom.get()), b);
    }
    EXPECT_EQ(parse_atom(with_child).atom->childs(), 1u);
    // Count 0 with bytes behind it: they are not part of any child.
    EXPECT_FALSE(parse_atom(two_words).ok);
    // With no count word at all, the caption entry fails to read.
    EXPECT_FALSE(parse_atom(full_atom("c608", 0, 0, {})).ok);
}

}  // namespace
