/*
 * Exercises the KLV layer beneath the MXF reader: BER length coding, bounds checks on KLV lengths,
 * finding partitions, serialising header metadata, assigning primer tags, and parsing index
 * segments. The helpers open a fixture's first partition, find the primer pack that follows its
 * pack, and read header metadata from there. That read is either bounded by the partition's header
 * byte count or runs up to the first KLV that is not metadata. Several tests patch a copy of a
 * fixture's bytes and check that the layer copes with the damage.
 */
#include "mxf_test_helpers.h"

#include "mxf/klv/ber.h"
#include "mxf/klv/header_metadata.h"
#include "mxf/klv/index_segment.h"
#include "mxf/klv/partition.h"

#include <algorithm>

using namespace mxf;
using testsupport::fixture;

namespace {

// Returns an empty list if the file fails to open or its partitions cannot be read, so the
// comparison with the expected positions fails instead of aborting.
std::vector<int64_t> partition_positions(const std::string& path) {
    KLVFile f;
    std::vector<Partition> ps;
    std::vector<int64_t> out;
    if (!f.open(path.c_str(), false) || !read_partitions(f, ps)) return out;
    for (const Partition& p : ps) out.push_back(p.pos);
    return out;
}

std::vector<uint8_t> key_bytes(const UL& k) { return std::vector<uint8_t>(k.b, k.b + 16); }

// The header metadata of a fixture's first partition and the layers read to reach it.
struct FirstHeader {
    KLVFile f;
    std::vector<Partition> ps;
    KLHeader primer;
    HeaderMetadata hm;
};

// `bounded` ends the metadata where the header byte count says, else it is
// read up to the first KLV that is not metadata.
void read_first_header(const std::string& name, bool bounded, FirstHeader& h) {
    ASSERT_TRUE(h.f.open(fixture(name).c_str(), false));
    ASSERT_TRUE(read_partitions(h.f, h.ps));
    ASSERT_TRUE(h.f.seek(h.ps[0].end_of_pack()));
    ASSERT_TRUE(h.f.read_next_non_fill_kl(h.primer));
    // An end of 0 asks read for the unbounded form; otherwise the count is measured from the
    // primer's key, e.g. a primer at 120 with a count of 2000 ends the metadata at 2120.
    const int64_t end = bounded ? h.primer.key_pos + static_cast<int64_t>(h.ps[0].header_byte_count) : 0;
    ASSERT_TRUE(h.hm.read(h.f, h.primer, end));
}

}  // namespace

TEST(BerLength, DecodesEveryLengthSizeAndRejectsLongCounts) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint64_t length;
        uint8_t size;
    };
    // Each case gives the bytes, whether decoding succeeds, and the expected length and total BER
    // size; the size includes the first byte, so 0x83 followed by three bytes has size 4.
    const Case cases[] = {
        {{0x00}, true, 0, 1},
        {{0x7F}, true, 127, 1},
        {{0x80}, true, 0, 1},  // long form with no length bytes
        {{0x81, 0x80}, true, 128, 2},
        {{0x83, 0x01, 0x02, 0x03}, true, 0x010203, 4},
        {{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, true, 0x0102030405060708ull, 9},
        {{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0, 0},  // more than 8 length bytes
        {{0xFF}, false, 0, 0},
        {{0x84, 0x00, 0x00}, false, 0, 0},  // runs out
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t length = 0;
        uint8_t size = 0;
        // The first byte identifies a failing case, or 0 for the empty input.
        EXPECT_EQ(ber_decode(c.bytes.data(), c.bytes.size(), length, size), c.ok) << int(c.bytes.empty() ? 0 : c.bytes[0]);
        if (c.ok) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(BerLength, EncodesInTheRequestedSizeOnlyWhenItFits) {
    // Every size from 1 to 9 can hold 100, and decoding must report exactly the requested size, so
    // shorter values are padded with leading zero length bytes.
    for (uint8_t size = 1; size <= 9; ++size) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(ber_encode(100, size, out)) << int(size);
        uint64_t back = 0;
        uint8_t used = 0;
        ASSERT_TRUE(ber_decode(out.data(), out.size(), back, used));
        EXPECT_EQ(back, 100u);
        EXPECT_EQ(used, size);
    }
    std::vector<uint8_t> out;
    // 128 does not fit the one-byte short form, and 0x10000 needs three length bytes, one more
    // than a size of 3 leaves after the first byte.
    EXPECT_FALSE(ber_encode(128, 1, out));
    EXPECT_FALSE(ber_encode(0x10000, 3, out));
    EXPECT_FALSE(ber_encode(1, 10, out));
    // None of the three refused encodings may leave bytes in out.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ber_min_size(127), 1);
    EXPECT_EQ(ber_min_size(128), 2);
    // 0x1000000 needs four length bytes plus the first byte.
    EXPECT_EQ(ber_min_size(0x1000000), 5);
}

TEST(KLVFile, RejectsLengthsBeyondTheEndOfTheFile) {
    const std::string dir = testsupport::scratch_dir("klv_bounds");
    // A fill key followed by 0x83 and three length bytes declares a 4-byte value, so llen is 4 and
    // the KLV ends exactly at the end of the file.
    std::vector<uint8_t> bytes = key_bytes(keys::fill_item);
    bytes.push_back(0x83);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x04});
    bytes.insert(bytes.end(), 4, 0xAA);  // exactly the declared value
    const std::string ok_path = dir + "/ok.bin";
    ASSERT_TRUE(testsupport::write_file(ok_path, bytes));
    KLVFile f;
    ASSERT_TRUE(f.open(ok_path.c_str(), false));
    KLHeader h;
    ASSERT_TRUE(f.read_kl(h));
    EXPECT_EQ(h.length, 4u);
    EXPECT_EQ(h.llen, 4);
    EXPECT_EQ(h.end_pos(), f.size());

    bytes.pop_back();  // one byte short of the declared value
    const std::string short_path = dir + "/short.bin";
    ASSERT_TRUE(testsupport::write_file(short_path, bytes));
    ASSERT_TRUE(f.open(short_path.c_str(), false));
    EXPECT_FALSE(f.read_kl(h));

    // Eight 0xFF length bytes declare a value far larger than the file, which read_kl must refuse.
    std::vector<uint8_t> huge = key_bytes(keys::fill_item);
    huge.insert(huge.end(), {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const std::string huge_path = dir + "/huge.bin";
    ASSERT_TRUE(testsupport::write_file(huge_path, huge));
    ASSERT_TRUE(f.open(huge_path.c_str(), false));
    EXPECT_FALSE(f.read_kl(h));
}

TEST(Partitions, FoundThroughTheRandomIndexPackTheFooterLinksOrAForwardScan) {
    const std::string dir = testsupport::scratch_dir("klv_partitions");
    for (const char* name : {"mxf_prores_long.mxf", "mxf_prores_op1a.mxf", "mxf_dnxhr_opatom.mxf"}) {
        SCOPED_TRACE(name);
        const std::vector<int64_t> expected = partition_positions(fixture(name));
        ASSERT_GE(expected.size(), 3u);
        EXPECT_EQ(expected.front(), 0);

        // Without the random index pack: the footer's previous-partition links.
        std::vector<unsigned char> bytes = testsupport::read_file(fixture(name));
        // The last four bytes, read big-endian, give the random index pack's total length, so
        // cutting that many bytes removes the pack.
        const uint32_t rip = get_u32(&bytes[bytes.size() - 4]);
        bytes.resize(bytes.size() - rip);
        const std::string no_rip = dir + "/no_rip.mxf";
        ASSERT_TRUE(testsupport::write_file(no_rip, bytes));
        EXPECT_EQ(partition_positions(no_rip), expected);

        // Without a footer position in the header either: a forward scan.
        std::fill(bytes.begin() + 20 + 24, bytes.begin() + 20 + 32, 0);
        const std::string scan = dir + "/scan.mxf";
        ASSERT_TRUE(testsupport::write_file(scan, bytes));
        EXPECT_EQ(partition_positions(scan), expected);
    }
}

TEST(HeaderMetadata, UnchangedHeaderSerialisesByteIdentical) {
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        FirstHeader h;
        ASSERT_NO_FATAL_FAILURE(read_first_header(name, true, h));
        auto& [f, ps, primer, hm] = h;
        const uint64_t room = ps[0].header_byte_count;
        std::vector<uint8_t> out;
        // With the count as the room, an unchanged header must reproduce the file's bytes from the
        // primer's key onwards.
        ASSERT_TRUE(hm.serialize_to(room, out));
        const std::vector<unsigned char> file = testsupport::read_file(fixture(name));
        ASSERT_EQ(out.size(), room);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), file.begin() + primer.key_pos));
        // Less room than the sets need is refused.
        EXPECT_FALSE(hm.serialize_to(static_cast<uint64_t>(hm.content_end() - hm.start()) - 1, out));
    }
}

TEST(HeaderMetadata, SmallGapsWidenLengthFieldsAndLargeOnesTakeAFillItem) {
    FirstHeader h;
    ASSERT_NO_FATAL_FAILURE(read_first_header("mxf_prores_op1a.mxf", false, h));
    auto& [f, ps, primer, hm] = h;
    const uint64_t content = static_cast<uint64_t>(hm.content_end() - hm.start());
    // Gaps of up to 16 bytes are absorbed by widening length fields, because a fill KLV needs at
    // least 17 bytes (a 16-byte key and a one-byte length); from 17 on, one extra fill item is
    // written.
    for (uint64_t gap : {0u, 1u, 8u, 16u, 17u, 20u, 300u, 70000u}) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(hm.serialize_to(content + gap, out)) << gap;
        ASSERT_EQ(out.size(), content + gap);
        // The bytes parse back as KLVs that end exactly at the room's end.
        size_t p = 0;
        int fills = 0;
        while (p < out.size()) {
            uint64_t len = 0;
            uint8_t size = 0;
            // Each KLV is a 16-byte key, a BER length and its value; stepping over them must land
            // exactly on the end of the room.
            ASSERT_TRUE(ber_decode(out.data() + p + 16, out.size() - p - 16, len, size)) << gap;
            UL k;
            std::memcpy(k.b, out.data() + p, 16);
            fills += is_fill(k) ? 1 : 0;
            p += 16 + size + len;
        }
        EXPECT_EQ(p, out.size()) << gap;
        EXPECT_EQ(fills - 1 /* the fill after the primer */, gap >= 17 ? 1 : 0) << gap;
    }
}

TEST(HeaderMetadata, NewItemLabelsGetDynamicTagsCountingDownFromFFFF) {
    FirstHeader h;
    ASSERT_NO_FATAL_FAILURE(read_first_header("mxf_dnxhd_op1a.mxf", false, h));
    auto& [f, ps, primer, hm] = h;
    std::vector<uint16_t> used;
    for (const auto& e : hm.primer().entries()) used.push_back(e.tag);
    const size_t before = hm.primer().entries().size();

    // Two labels that are absent from the primer, made by changing the last byte of the fill key.
    UL a = keys::fill_item, b = keys::fill_item;
    a.b[15] = 0x71;
    b.b[15] = 0x72;
    uint16_t ta = 0, tb = 0, again = 0;
    ASSERT_TRUE(hm.tag_for_item(a, ta));
    ASSERT_TRUE(hm.tag_for_item(b, tb));
    ASSERT_TRUE(hm.tag_for_item(a, again));
    EXPECT_EQ(again, ta);
    EXPECT_GE(ta, 0x8000);
    EXPECT_EQ(std::count(used.begin(), used.end(), ta), 0);
    EXPECT_LT(tb, ta);
    // The first new tag is the highest value at or below 0xFFFF that the primer does not use, and
    // the second tag is below it; asking again for a known label adds no entry.
    uint16_t expect_a = 0xFFFF;
    while (std::count(used.begin(), used.end(), expect_a)) --expect_a;
    EXPECT_EQ(ta, expect_a);
    EXPECT_EQ(hm.primer().entries().size(), before + 2);
    // A static tag resolves to its label from the primer, not a new tag.
    UL coding;
    // 0x3201 is already in the fixture's primer, so tag_for_item returns that tag unchanged.
    ASSERT_TRUE(hm.primer().ul_for(0x3201, coding));
    uint16_t t = 0;
    ASSERT_TRUE(hm.tag_for_item(coding, t));
    EXPECT_EQ(t, 0x3201);
}

TEST(IndexTableSegment, BoundsEntryCountsByTheItemBytes) {
    // IndexEntryArray claiming a million 11-byte entries in a 30-byte item.
    ByteWriter w;
    w.u16(0x3F0A);
    w.u16(8 + 22);
    w.u32(1000000);
    w.u32(11);
    for (int i = 0; i < 22; ++i) w.u8(0);
    KLHeader h;
    IndexTableSegment s;
    EXPECT_FALSE(s.parse(h, w.bytes()));

    ByteWriter ok;
    ok.u16(0x3F0A);
    ok.u16(8 + 22);
    ok.u32(2);
    ok.u32(11);
    // Two 11-byte entries fill the 22 bytes: three single bytes, the third being flags 0x80, then
    // an eight-byte stream offset of 0 or 1000.
    for (int e = 0; e < 2; ++e) {
        ok.u8(0);
        ok.u8(0);
        ok.u8(0x80);
        ok.u64(1000u * e);
    }
    // A second item follows the array, and parse must accept it as well.
    ok.u16(0x3F05);
    ok.u16(4);
    ok.u32(0);
    IndexTableSegment s2;
    ASSERT_TRUE(s2.parse(h, ok.bytes()));
    ASSERT_EQ(s2.entries.size(), 2u);
    EXPECT_EQ(s2.entries[1].stream_offset, 1000u);
    EXPECT_EQ(s2.entries[1].flags, 0x80);
}
