// A header partition whose HeaderByteCount reaches past its header metadata
// into the index table or the essence: the region a colour save rewrites
// still ends at the last KLV that is header metadata, so no index or
// essence byte moves (a save once moved frame 0's essence by 112 bytes).
#include "mxf_test_helpers.h"

#include "mxf/klv/klv_file.h"
#include "mxf/klv/partition.h"

#include <algorithm>
#include <cstring>

namespace {

void put64_at(std::vector<unsigned char>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

constexpr size_t kHeaderBytes = 32;  // within the partition pack's value

// The partitions of a file and where its primer pack (the header metadata)
// starts.
void read_layout(const std::string& path, std::vector<mxf::Partition>& parts, int64_t& primer) {
    mxf::KLVFile f;
    ASSERT_TRUE(f.open(path.c_str(), false));
    ASSERT_TRUE(mxf::read_partitions(f, parts));
    mxf::KLHeader h;
    ASSERT_TRUE(f.seek(parts.front().end_of_pack()) && f.read_next_non_fill_kl(h));
    primer = h.key_pos;
}

// The file's descriptor record with BT.2020 colour in place of its own.
void bt2020_record(orvex_media_info& info, orvex_mxf_meta* m) {
    *m = orvex_mxf_meta{};
    orvex_property read{orvex_prop_mxf_meta, m};
    ASSERT_EQ(info.get_property(&read), 0);
    m->color_range = orvex_mxf_absent;
    m->primaries = 3;
    m->transfer = 9;
    m->equations = 5;
}

}  // namespace

TEST(MXFHeaderRegion, AByteCountReachingIntoTheEssenceMovesNothingElse) {
    for (const char* name : {"mxf_prores_op1a.mxf", "mxf_dnxhd_op1a.mxf", "mxf_prores_opatom.mxf"}) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_header_region");
        const std::string source = testsupport::fixture(name);
        auto original = testsupport::read_file(source);
        int64_t end_of_header = 0;
        std::vector<uint64_t> offsets;
        {
            auto info = mxftest::open_info(source);
            ASSERT_TRUE(info);
            end_of_header = info->reader()->end_of_header_metadata();
            for (size_t f = 0; f < info->reader()->frames(); ++f) offsets.push_back(info->reader()->sample_offset(0, f, 1));
        }
        std::vector<mxf::Partition> parts;
        int64_t primer = 0;
        read_layout(source, parts, primer);
        if (HasFatalFailure()) return;
        // The count now covers everything up to frame 0's value and beyond.
        ASSERT_FALSE(offsets.empty());
        const uint64_t reach = offsets[0] + 64 - static_cast<uint64_t>(primer);
        std::vector<unsigned char> bytes = original;
        put64_at(bytes, static_cast<size_t>(parts.front().pos) + 16 + parts.front().llen + kHeaderBytes, reach);
        const std::string path = dir + "/reach.mxf";
        ASSERT_TRUE(testsupport::write_file(path, bytes));

        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->reader()->end_of_header_metadata(), end_of_header);
        orvex_mxf_meta m;
        ASSERT_NO_FATAL_FAILURE(bt2020_record(*info, &m));
        m.display = {1, 8500, 39850, 6550, 2300, 35400, 14600};
        const int result = mxftest::apply_meta(*info, m);
        const auto after = testsupport::read_file(path);
        ASSERT_EQ(after.size(), bytes.size());
        // Saved inside the header metadata, or refused with nothing written.
        if (result != 0) {
            EXPECT_EQ(after, bytes);
            continue;
        }
        for (size_t i = static_cast<size_t>(end_of_header); i < bytes.size(); ++i)
            ASSERT_EQ(after[i], bytes[i]) << "byte " << i << " behind the header metadata changed";
        auto again = mxftest::open_info(path);
        ASSERT_TRUE(again);
        for (size_t f = 0; f < offsets.size(); ++f) EXPECT_EQ(again->reader()->sample_offset(0, f, 1), offsets[f]);
    }
}

// The opposite damage, as found by fuzzing: a HeaderByteCount that ends
// inside the fill closing the header metadata. The save rewrites the
// metadata up to the next partition and grows the count to cover it; no
// other byte of the file changes, and outside tools read the new colour.
TEST(MXFHeaderRegion, AByteCountEndingInsideTheClosingFillIsGrownToCoverIt) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    const std::string dir = testsupport::scratch_dir("mxf_header_short_count");
    const std::string source = testsupport::fixture("mxf_prores_op1a.mxf");
    std::vector<mxf::Partition> parts;
    int64_t primer = 0;
    read_layout(source, parts, primer);
    if (HasFatalFailure()) return;
    ASSERT_GE(parts.size(), 2u);
    const uint64_t count = parts.front().header_byte_count;
    ASSERT_EQ(int64_t(primer + count), parts[1].pos) << "the fixture's metadata runs up to the body partition";
    // The closing fill of this fixture is 185 bytes long: cut 100 off.
    std::vector<unsigned char> bytes = testsupport::read_file(source);
    const size_t count_at = static_cast<size_t>(parts.front().pos) + 16 + parts.front().llen + kHeaderBytes;
    put64_at(bytes, count_at, count - 100);
    const std::string path = dir + "/short.mxf";
    ASSERT_TRUE(testsupport::write_file(path, bytes));

    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->reader()->end_of_header_metadata(), parts[1].pos);
    orvex_mxf_meta m;
    ASSERT_NO_FATAL_FAILURE(bt2020_record(*info, &m));
    ASSERT_EQ(mxftest::apply_meta(*info, m), 0);
    info.reset();

    const auto after = testsupport::read_file(path);
    ASSERT_EQ(after.size(), bytes.size());
    std::vector<unsigned char> expected_pack(bytes.begin(), bytes.begin() + primer);
    put64_at(expected_pack, count_at, count);
    EXPECT_TRUE(std::equal(expected_pack.begin(), expected_pack.end(), after.begin()))
        << "only the count changes in front of the metadata";
    EXPECT_TRUE(std::equal(bytes.begin() + parts[1].pos, bytes.end(), after.begin() + parts[1].pos))
        << "a byte behind the header metadata changed";
    EXPECT_EQ(testsupport::run("ffprobe -v error -show_streams " + testsupport::shell_quote(path) + " 2>&1 >/dev/null")
                  .out,
              "");
    EXPECT_EQ(testsupport::run("mediainfo --Inform='Video;%colour_primaries%' " + testsupport::shell_quote(path)).out,
              "BT.2020\n");
}
