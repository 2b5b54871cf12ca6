// Header metadata that a file carries only in a later partition (the
// header partition declaring none) is shown but never saved: rewriting it
// there would be rewriting a copy, so the apply is refused and the file
// stays byte-identical.
#include "mxf_test_helpers.h"

#include "mxf/klv/klv_file.h"
#include "mxf/klv/partition.h"

#include <cstring>

namespace {

void put64_at(std::vector<unsigned char>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

// Field offsets within a partition pack's value.
constexpr size_t kThis = 8, kPrevious = 16, kFooter = 24, kHeaderBytes = 32, kIndexBytes = 40, kIndexSID = 48,
                 kBodySID = 60;

}  // namespace

TEST(MXFLaterHeader, HeaderMetadataFromABodyPartitionIsNotSaved) {
    const std::string dir = testsupport::scratch_dir("mxf_later_header");
    const std::string source = testsupport::fixture("mxf_dnxhr_op1a.mxf");
    std::vector<mxf::Partition> parts;
    int64_t primer = 0;  // the header byte count runs from the primer pack
    {
        mxf::KLVFile f;
        ASSERT_TRUE(f.open(source.c_str(), false));
        ASSERT_TRUE(mxf::read_partitions(f, parts));
        ASSERT_FALSE(parts.empty());
        mxf::KLHeader h;
        ASSERT_TRUE(f.seek(parts.front().end_of_pack()) && f.read_next_non_fill_kl(h));
        primer = h.key_pos;
    }
    ASSERT_GE(parts.size(), 2u);
    const mxf::Partition& header = parts.front();
    const mxf::Partition& footer = parts.back();
    ASSERT_TRUE(header.is_header());
    ASSERT_TRUE(footer.is_footer());
    ASSERT_GT(header.header_byte_count, 0u);
    const auto original = testsupport::read_file(source);
    const size_t header_value = static_cast<size_t>(header.pos) + 16 + header.llen;
    const size_t F = static_cast<size_t>(footer.pos);

    // A body partition holding a copy of the header metadata, in front of
    // the footer; the header partition then declares no header metadata.
    std::vector<unsigned char> body(original.begin() + header.pos, original.begin() + header.end_of_pack());
    body[13] = 0x03;  // body partition, same status byte
    const size_t v = 16 + header.llen;
    put64_at(body, v + kThis, F);
    put64_at(body, v + kPrevious, 0);
    put64_at(body, v + kIndexBytes, 0);
    std::memset(&body[v + kIndexSID], 0, 4);
    std::memset(&body[v + kBodySID], 0, 4);
    body.insert(body.end(), original.begin() + header.end_of_pack(),
                original.begin() + primer + static_cast<long>(header.header_byte_count));
    std::vector<unsigned char> bytes(original.begin(), original.begin() + static_cast<long>(F));
    bytes.insert(bytes.end(), body.begin(), body.end());
    const size_t F2 = bytes.size();
    // The footer and what follows it, without the random index pack (its
    // offsets are stale): the partitions are found through the links.
    size_t end = original.size();
    const uint32_t rip = (uint32_t(original[end - 4]) << 24) | (uint32_t(original[end - 3]) << 16) |
                         (uint32_t(original[end - 2]) << 8) | original[end - 1];
    if (rip < end - F && original[end - rip + 13] == 0x11) end -= rip;
    bytes.insert(bytes.end(), original.begin() + static_cast<long>(F), original.begin() + static_cast<long>(end));
    put64_at(bytes, header_value + kHeaderBytes, 0);
    put64_at(bytes, header_value + kFooter, F2);
    const size_t footer_value = F2 + 16 + footer.llen;
    put64_at(bytes, footer_value + kThis, F2);
    put64_at(bytes, footer_value + kPrevious, F);

    const std::string path = dir + "/later.mxf";
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info) << "the built file should open from its body partition's header metadata";
    EXPECT_EQ(info->reader()->frames(), mxftest::open_info(source)->reader()->frames());
    orvex_mxf_meta m;
    std::memset(&m, 0, sizeof m);
    orvex_property get{orvex_prop_mxf_meta, &m};
    ASSERT_EQ(info->get_property(&get), 0);
    EXPECT_EQ(m.depth, 8u);
    m.color_range = orvex_mxf_absent;
    m.primaries = 3;
    m.black_ref = 0;
    orvex_property apply{orvex_prop_mxf_apply, &m};
    EXPECT_NE(info->set_property(&apply), 0);
    EXPECT_EQ(testsupport::read_file(path), bytes) << "a header from a later partition must not be rewritten";
}
