/*
 * Checks that colour edits to an MXF descriptor are written only inside the first partition's
 * header metadata, read back the same, and reach outside tools. Tests open a copy of a fixture
 * through mxftest::open_info, take the record with read_meta, change fields and save with
 * apply_meta. They then compare the file's bytes or hash with its earlier state, reopen it, and
 * run ffprobe, mediainfo or ffmpeg on it where those tools are required. Other tests patch labels,
 * keys or partition fields in the bytes directly to cover unknown input and refusals that leave
 * the file unchanged, and one test checks the track records the info object reports.
 */
#include "mxf_test_helpers.h"

#include "mxf/klv/ber.h"
#include "mxf/klv/classes.h"
#include "mxf/klv/partition.h"
#include "mxf/mxf_reader.h"
#include "runtime/media_id.h"

#include <algorithm>
#include <cstring>
#include <sstream>

using mxftest::apply_meta;
using mxftest::read_meta;
using testsupport::fixture;
using testsupport::shell_quote;

namespace {

// Byte positions where two equally long files differ.
std::vector<size_t> changed_bytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    // Compares only up to the shorter length; callers check that the sizes match first.
    std::vector<size_t> out;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

std::string ffprobe_stream(const std::string& path) {
    // Only the first video stream is printed, as key=value lines that the tests search.
    return testsupport::run("ffprobe -v error -select_streams v:0 -show_streams " + shell_quote(path), 60).out;
}

std::string mediainfo_field(const std::string& path, const std::string& field) {
    const auto r = testsupport::run("mediainfo --Inform='Video;%" + field + "%' " + shell_quote(path), 60);
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Collects everything logged into one string so a test can check that a refusal logged an error;
// error-level lines from the three-argument write get an "ERROR: " prefix, and numbers sent to the
// numeric overload are dropped.
class CaptureLogger final : public orvex_logger {
public:
    void write(const char* text, int) override { lines += text, lines += "\n"; }
    void write(long long, int) override {}
    void write(const char* text, int level, int) override {
        lines += level == orvex_log_error ? "ERROR: " : "";
        lines += text;
        lines += "\n";
    }
    std::string lines;
};

// The mastering display item's label; the test sets byte 13 to 1 through 4 to name each of the
// four mastering items it adds.
const mxf::UL kDisplayKey = mxf::make_ul(0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x20, 0x04, 0x01,
                                         0x01, 0x01, 0x00, 0x00);

}  // namespace

TEST(MXFColourLabels, EveryIndexWritesItsLabelAndReadsBack) {
    MXFReader r;
    ASSERT_TRUE(r.open(fixture("mxf_prores_op1a.mxf").c_str()));
    // Each table pairs a setter and a getter on MXFReader with its count of indexes and the index
    // it treats as zero; nothing is saved here, so only memory changes.
    struct Table {
        const char* name;
        uint32_t count, zero;
        void (MXFReader::*set)(int);
        uint32_t (MXFReader::*get)() const;
    };
    const Table tables[] = {
        {"primaries", 10, 9, &MXFReader::set_primaries, &MXFReader::get_primaries},
        {"transfer", 13, 12, &MXFReader::set_transfer, &MXFReader::get_transfer},
        {"equations", 7, 6, &MXFReader::set_equation, &MXFReader::get_equation},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // The fixture carries none of the three labels, so each one starts absent.
        EXPECT_EQ((r.*t.get)(), orvex_mxf_absent);  // ffmpeg writes none of them
        for (uint32_t i = 0; i < t.count; ++i) {
            (r.*t.set)(static_cast<int>(i));
            // Primaries 8 writes the label of 1.
            const uint32_t expect = (t.zero == 9 && i == 8) ? 1 : i;
            EXPECT_EQ((r.*t.get)(), expect) << i;
        }
        // The zero and "other" indexes and values past the table write nothing.
        (r.*t.set)(2);
        // 0x80000000 becomes negative once cast to int, so out-of-range values on both sides are
        // covered.
        for (uint32_t bad : {t.zero + 1, t.zero + 2, 0xFFFFFFFFu, 0x80000000u}) {
            (r.*t.set)(static_cast<int>(bad));
            EXPECT_EQ((r.*t.get)(), 2u) << bad;
        }
    }
}

TEST(MXFColourLabels, UnknownAndHalfSwappedLabelsOnDisk) {
    const std::string dir = testsupport::scratch_dir("mxf_labels_disk");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    {
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        auto m = read_meta(*info);
        // Saving first puts the primaries and equations labels for 3 and 5 on disk, so the test
        // can find and damage them.
        m.primaries = 3;
        m.equations = 5;
        ASSERT_EQ(apply_meta(*info, m), 0);
    }
    auto bytes = testsupport::read_file(path);
    const unsigned char primaries[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                                       0x04, 0x01, 0x01, 0x01, 0x03, 0x04, 0x00, 0x00};
    const unsigned char equations[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                                       0x04, 0x01, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00};
    auto p = std::search(bytes.begin(), bytes.end(), primaries, primaries + 16);
    auto e = std::search(bytes.begin(), bytes.end(), equations, equations + 16);
    ASSERT_NE(p, bytes.end());
    ASSERT_NE(e, bytes.end());
    // Changing one byte gives a primaries label that no table lists, which must read back as other
    // rather than fail.
    p[13] = 0x7E;  // a primaries label that no table lists
    // The two 8-byte halves of the equations label are swapped, and the reader must still map it
    // to index 5.
    std::rotate(e, e + 8, e + 16);  // halves exchanged
    ASSERT_TRUE(testsupport::write_file(path, bytes));

    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    const auto m = read_meta(*info);
    EXPECT_EQ(m.primaries, orvex_mxf_primaries_other);
    EXPECT_EQ(m.equations, 5u);
    // Applying what was read leaves both labels, and the file, as they are.
    const std::string before = testsupport::sha256(path);
    EXPECT_EQ(apply_meta(*info, m), 0);
    EXPECT_EQ(testsupport::sha256(path), before);
}

TEST(MXFColourSave, UnchangedRecordLeavesEveryFixtureByteIdentical) {
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_unchanged");
        const std::string path = testsupport::scratch_copy(name, dir);
        const std::string before = testsupport::sha256(path);
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        // Applying the record read from the file must leave every fixture unchanged down to its
        // hash.
        EXPECT_EQ(apply_meta(*info, read_meta(*info)), 0);
        EXPECT_EQ(testsupport::sha256(path), before);
    }
}

TEST(MXFColourSave, ChangesStayInsideTheHeaderMetadataAndOutsideToolsReadThem) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    // BT.2020 primaries, PQ transfer, BT.2020 non-constant matrix, and a
    // mastering display whose stored integers ffprobe shows over 50000/10000.
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_colour_apply");
        const std::string path = testsupport::scratch_copy(name, dir);
        const auto before = testsupport::read_file(path);
        // start is where the header metadata begins and end is where it stops; every changed byte
        // must lie in [start, end).
        int64_t start = 0, end = 0;
        {
            auto info = mxftest::open_info(path);
            ASSERT_TRUE(info);
            start = info->reader()->header_metadata()->start();
            end = info->reader()->end_of_header_metadata();
            auto m = read_meta(*info);
            const bool eight_bit = m.depth == 8;
            m.primaries = 3;
            m.transfer = 9;
            m.equations = 5;
            // Full range: black at 0, white at the top code, and a colour range of 2 to the power
            // of the depth, e.g. 256 for 8 bits and 1024 for 10.
            m.black_ref = 0;  // full range
            m.white_ref = eight_bit ? 255 : 1023;
            m.color_range = eight_bit ? 256 : 1024;
            // The points are first, second and third as stored; ffprobe below shows the third as
            // red, the first as green and the second as blue.
            m.display = {1, 8500, 39850, 6550, 2300, 35400, 14600};
            m.white_point = {1, 15635, 16450};
            m.luma = {1, 10000000, 1, 50};
            // The save must succeed on every fixture, so each one needs room in its header
            // metadata for these labels and mastering items.
            ASSERT_EQ(apply_meta(*info, m), 0);
            // The record reads back from the same information.
            const auto back = read_meta(*info);
            EXPECT_EQ(back.primaries, 3u);
            EXPECT_EQ(back.transfer, 9u);
            EXPECT_EQ(back.equations, 5u);
            EXPECT_EQ(back.white_ref, eight_bit ? 255u : 1023u);
        }
        const auto after = testsupport::read_file(path);
        // The file length must not change, because the save rewrites bytes in place.
        ASSERT_EQ(after.size(), before.size());
        const auto changed = changed_bytes(before, after);
        ASSERT_FALSE(changed.empty());
        EXPECT_GE(static_cast<int64_t>(changed.front()), start);
        EXPECT_LT(static_cast<int64_t>(changed.back()), end);

        // A fresh open sees everything, mastering items included.
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        const auto m = read_meta(*info);
        EXPECT_EQ(m.display.present, 1);
        EXPECT_EQ(m.display.first_x, 8500);
        EXPECT_EQ(m.display.third_y, 14600);
        EXPECT_EQ(m.white_point.present, 1);
        EXPECT_EQ(m.white_point.y, 16450);
        EXPECT_EQ(m.luma.max_luminance, 10000000u);
        EXPECT_EQ(m.luma.min_luminance, 50u);

        const std::string s = ffprobe_stream(path);
        EXPECT_NE(s.find("red_x=35400/50000"), std::string::npos) << s;
        EXPECT_NE(s.find("green_y=39850/50000"), std::string::npos);
        EXPECT_NE(s.find("blue_x=6550/50000"), std::string::npos);
        EXPECT_NE(s.find("white_point_x=15635/50000"), std::string::npos);
        EXPECT_NE(s.find("min_luminance=50/10000"), std::string::npos);
        EXPECT_NE(s.find("max_luminance=10000000/10000"), std::string::npos);
        // The check depends on the codec: for VC-3, ffprobe reports the descriptor's colour, and
        // for ProRes, mediainfo is asked instead.
        if (!is_mov_prores(static_cast<int>(info->reader()->get_video_info(0).fourcc))) {
            // VC-3: ffprobe reports the descriptor's colour.
            EXPECT_NE(s.find("color_primaries=bt2020"), std::string::npos) << s;
            EXPECT_NE(s.find("color_transfer=smpte2084"), std::string::npos);
            EXPECT_NE(s.find("color_space=bt2020nc"), std::string::npos);
            EXPECT_NE(s.find("color_range=pc"), std::string::npos);
        } else {
            EXPECT_EQ(mediainfo_field(path, "colour_primaries"), "BT.2020");
            EXPECT_EQ(mediainfo_field(path, "transfer_characteristics"), "PQ");
            EXPECT_EQ(mediainfo_field(path, "matrix_coefficients"), "BT.2020 non-constant");
        }
        // A full decode to the null muxer must print nothing, so the essence still decodes after
        // the rewrite.
        const auto err = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -f null - 2>&1", 120);
        EXPECT_EQ(err.out, "");
    }
}

TEST(MXFColourSave, MasteringItemsGetDynamicTagsInThePrimer) {
    const std::string dir = testsupport::scratch_dir("mxf_dynamic_tags");
    const std::string path = testsupport::scratch_copy("mxf_dnxhd_op1a.mxf", dir);
    std::vector<uint16_t> before_tags;
    {
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        for (const auto& e : info->reader()->header_metadata()->primer().entries()) before_tags.push_back(e.tag);
        auto m = read_meta(*info);
        EXPECT_EQ(m.display.present, 0);
        // The display, white point and luminance add four items the fixture lacks, so four new
        // primer entries are expected.
        m.display = {1, 1, 2, 3, 4, 5, 6};
        m.white_point = {1, 7, 8};
        m.luma = {1, 9, 1, 10};
        ASSERT_EQ(apply_meta(*info, m), 0);
    }
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    const mxf::PrimerPack& primer = info->reader()->header_metadata()->primer();
    EXPECT_EQ(primer.entries().size(), before_tags.size() + 4);
    uint16_t expect = 0xFFFF;
    for (int item = 1; item <= 4; ++item) {
        mxf::UL key = kDisplayKey;
        key.b[13] = static_cast<uint8_t>(item);
        uint16_t tag = 0;
        ASSERT_TRUE(primer.tag_for(key, tag)) << item;
        while (std::count(before_tags.begin(), before_tags.end(), expect)) --expect;
        EXPECT_EQ(tag, expect) << item;
        --expect;
    }
    // The display primaries are stored third, first, second point.
    const auto bytes = testsupport::read_file(path);
    uint16_t tag = 0;
    ASSERT_TRUE(primer.tag_for(kDisplayKey, tag));
    // The item's bytes are its two-byte tag, a length of 12, then six 16-bit values in the order
    // third, first, second point, that is 5,6 then 1,2 then 3,4.
    const unsigned char item[] = {static_cast<unsigned char>(tag >> 8), static_cast<unsigned char>(tag), 0, 12,
                                  0, 5, 0, 6, 0, 1, 0, 2, 0, 3, 0, 4};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), item, item + 16), bytes.end());
    const auto m = read_meta(*info);
    // Reading maps the stored order back, so each point comes out as it was set.
    EXPECT_EQ(m.display.first_x, 1);
    EXPECT_EQ(m.display.first_y, 2);
    EXPECT_EQ(m.display.second_x, 3);
    EXPECT_EQ(m.display.second_y, 4);
    EXPECT_EQ(m.display.third_x, 5);
    EXPECT_EQ(m.display.third_y, 6);
    EXPECT_EQ(m.white_point.x, 7);
    EXPECT_EQ(m.luma.max_luminance, 9u);
    EXPECT_EQ(m.luma.min_luminance, 10u);
}

TEST(MXFColourSave, AHeaderThatDoesNotFitIsRefusedWithTheFileUnchanged) {
    const std::string dir = testsupport::scratch_dir("mxf_no_room");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    {
        // Fill the room after the sets with a dark item, leaving 24 bytes.
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        mxf::HeaderMetadata* hm = info->reader()->header_metadata();
        // room runs from the start of the header metadata to its end; used is what the sets take
        // now.
        const int64_t room = info->reader()->end_of_header_metadata() - hm->start();
        const int64_t used = hm->content_end() - hm->start();
        ASSERT_GT(room - used, 24 + 4);
        mxf::MetadataSet* preface = hm->first_of_class(mxf::cls::preface);
        ASSERT_TRUE(preface);
        // A dark item whose value plus its 4 bytes of tag and length leaves exactly 24 free bytes
        // after the sets.
        preface->set_item(0x7F00, std::vector<uint8_t>(static_cast<size_t>(room - used - 24 - 4), 0xEE));
        ASSERT_EQ(info->reader()->save(), 0);
    }
    CaptureLogger log;
    // The info object is built directly with the capturing logger so the refusal's error line can
    // be checked.
    auto info = std::static_pointer_cast<MXFInfo>(create_mxf_info(path.c_str(), &log));
    ASSERT_TRUE(info);
    const std::string before = testsupport::sha256(path);
    auto m = read_meta(*info);
    const auto old = m;
    m.primaries = 4;
    m.white_point = {1, 100, 200};
    m.luma = {1, 1000, 1, 1};
    // The new primaries label, white point and luminance need more than the 24 bytes left, so the
    // save must be refused.
    EXPECT_NE(apply_meta(*info, m), 0);
    EXPECT_EQ(testsupport::sha256(path), before);
    EXPECT_NE(log.lines.find("ERROR: "), std::string::npos);
    // Memory matches the file again: nothing of the refused record remains.
    EXPECT_EQ(read_meta(*info).primaries, old.primaries);
    orvex_mxf_meta small = read_meta(*info);
    // Changing only the primaries swaps one label for another of the same length, so it fits in
    // the same room.
    small.primaries = 4;  // a label of the same size fits
    EXPECT_EQ(apply_meta(*info, small), 0);
    EXPECT_EQ(read_meta(*mxftest::open_info(path)).primaries, 4u);
    // The white point from the refused save must not have been written.
    EXPECT_EQ(read_meta(*mxftest::open_info(path)).white_point.present, 0);
    const auto err = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -f null - 2>&1", 120);
    EXPECT_EQ(err.out, "");
}

TEST(MXFColourSave, RefusedWhenOtherPartitionsCarryHeaderMetadata) {
    const std::string dir = testsupport::scratch_dir("mxf_stale_copies");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    // Claim header metadata in the footer partition (its header byte count).
    {
        mxf::KLVFile f;
        std::vector<mxf::Partition> ps;
        ASSERT_TRUE(f.open(path.c_str(), false));
        ASSERT_TRUE(mxf::read_partitions(f, ps));
        auto bytes = testsupport::read_file(path);
        // 20 skips the footer pack's 16-byte key and a 4-byte length; value offset 39 is the low
        // byte of the eight-byte header byte count at 32, so a zero count becomes 16.
        bytes[static_cast<size_t>(ps.back().pos) + 20 + 39] = 0x10;
        ASSERT_TRUE(testsupport::write_file(path, bytes));
    }
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    const std::string before = testsupport::sha256(path);
    auto m = read_meta(*info);
    m.primaries = 3;
    // Once the footer claims header metadata, the save must be refused, and the hash must show
    // that nothing was written.
    EXPECT_NE(apply_meta(*info, m), 0);
    EXPECT_EQ(testsupport::sha256(path), before);
}

TEST(MXFColourSave, DepthAndReferencesOnlyForDepthsEightToSixteen) {
    const std::string dir = testsupport::scratch_dir("mxf_depth");
    const std::string path = testsupport::scratch_copy("mxf_dnxhr_op1a.mxf", dir);
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    auto m = read_meta(*info);
    EXPECT_EQ(m.depth, 8u);
    EXPECT_EQ(m.black_ref, 16u);
    EXPECT_EQ(m.white_ref, 235u);
    // Depths outside 8 to 16 are ignored: the apply still returns 0, but the depth stays 8.
    for (uint32_t bad : {0u, 7u, 17u, 64u, 0x80000000u}) {
        m.depth = bad;
        EXPECT_EQ(apply_meta(*info, m), 0);
        EXPECT_EQ(read_meta(*info).depth, 8u) << bad;
    }
    // A valid depth with matching 10-bit references must be saved and read back by a fresh open.
    m.depth = 10;
    m.black_ref = 64;
    m.white_ref = 940;
    ASSERT_EQ(apply_meta(*info, m), 0);
    const auto back = read_meta(*mxftest::open_info(path));
    EXPECT_EQ(back.depth, 10u);
    EXPECT_EQ(back.black_ref, 64u);
    EXPECT_EQ(back.white_ref, 940u);
}

TEST(MXFInfoRecords, TrackRecordsAndProperties) {
    struct Case {
        const char* name;
        uint32_t width, height, codec, bit_depth;
        bool prores;
    };
    // The displayed height, as ffprobe and mediainfo give it (ffmpeg stores
    // these 180-line pictures in 192 lines).
    const Case cases[] = {
        {"mxf_dnxhd_op1a.mxf", 1920, 1080, 2, 10, false},
        {"mxf_dnxhr_op1a.mxf", 320, 180, 2, 10, false},
        {"mxf_prores_op1a.mxf", 320, 180, 1, 12, true},
        {"mxf_prores_opatom.mxf", 320, 180, 1, 12, true},
    };
    // Each fixture must report a video track and then a timecode track, with the codec number, bit
    // depth and 25 fps from the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = mxftest::open_info(fixture(c.name));
        ASSERT_TRUE(info);
        EXPECT_STREQ(info->name(), "ORVEX MXF Info");
        orvex_track_info t;
        ASSERT_EQ(info->track_info(0, &t), 0);
        ASSERT_EQ(t.kind, orvex_track_video);
        const auto* v = static_cast<const orvex_video_info*>(t.info);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        EXPECT_EQ(v->codec, c.codec);
        EXPECT_EQ(v->bit_depth, c.bit_depth);
        // Integer division, so both 25000/1000 and 25/1 pass.
        EXPECT_EQ(v->fps_num / v->fps_den, 25u);
        EXPECT_EQ(t.prores != nullptr, c.prores);
        if (c.prores) {
            EXPECT_EQ(v->chroma_format, 2u);  // 4:2:2 from the frame header
            EXPECT_EQ(v->field_layout, 0);
        }
        ASSERT_EQ(info->track_info(1, &t), 0);
        EXPECT_EQ(t.kind, orvex_track_timecode);
        EXPECT_EQ(static_cast<const orvex_timecode_info*>(t.info)->timebase, 25u);
        orvex_track_info none;
        // A track index past the end still returns 0, but kind stays 0.
        EXPECT_EQ(info->track_info(7, &none), 0);
        EXPECT_EQ(none.kind, 0u);

        orvex_property kind{orvex_prop_container_kind, nullptr};
        EXPECT_EQ(info->get_property(&kind), 0);
        ASSERT_TRUE(kind.value);
        EXPECT_EQ(*static_cast<const uint32_t*>(kind.value), 0u);
        orvex_property idx{orvex_prop_offset_reader, nullptr};
        EXPECT_EQ(info->get_property(&idx), 0);
        // The offset reader property returns the reader itself.
        EXPECT_EQ(idx.value, static_cast<orvex_offset_reader*>(info->reader()));
        EXPECT_EQ(info->get_property(nullptr), orvex_error_code::bad_argument);
        uint32_t depth = 12;
        // Setting each of these properties with a pointer to 12 must return 0 on every fixture.
        for (uint32_t id : {uint32_t(orvex_prop_mxf_component_depth), uint32_t(orvex_prop_mxf_black_ref),
                            uint32_t(orvex_prop_mxf_white_ref), uint32_t(orvex_prop_mov_meta),
                            uint32_t(orvex_prop_mov_command_first)}) {
            orvex_property p{id, &depth};
            EXPECT_EQ(info->set_property(&p), 0);
        }
    }
    // This fixture has two audio tracks of one channel, 16 bits and 48000 Hz between the video and
    // the timecode, and its timecode starts at frame 90000.
    auto two = mxftest::open_info(fixture("mxf_prores_2pcm_tc.mxf"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->tracks(), 4u);
    for (unsigned i = 1; i <= 2; ++i) {
        orvex_track_info t;
        two->track_info(i, &t);
        ASSERT_EQ(t.kind, orvex_track_audio);
        const auto* a = static_cast<const orvex_audio_info*>(t.info);
        EXPECT_EQ(a->rate_num, 48000u);
        EXPECT_EQ(a->channels, 1u);
        EXPECT_EQ(a->bits, 16u);
        EXPECT_EQ(a->fourcc, 0x0050434Du);
    }
    orvex_track_info tc;
    two->track_info(3, &tc);
    EXPECT_EQ(static_cast<const orvex_timecode_info*>(tc.info)->start_frame, 90000u);
}

TEST(MXFInfoRecords, ProbeInfoPrintsTracksAndTheDescriptorRecord) {
    // The probe tool's mxf-info command prints one block per track and an [mxf_meta] block; each
    // expected fragment must appear somewhere in the output.
    const auto r = testsupport::run(shell_quote(testsupport::probe_path()) + " mxf-info " +
                                        shell_quote(fixture("mxf_prores_2pcm_tc.mxf")),
                                    60);
    EXPECT_EQ(r.status, 0);
    for (const char* line : {"tracks=4\n", "[track 0]\nkind=video\nwidth=320\nheight=180\nframes=3\nfps=25000/1000\n",
                             "fourcc=apcs\n", "prores_info=1\n", "[track 1]\nkind=audio\nrate=48000/1\n",
                             "[track 3]\nkind=timecode\nstart=90000\ntimebase=25\ntimescale=25\n",
                             "[mxf_meta]\ndepth=10\nblack_ref=64\nwhite_ref=940\ntransfer=-1\n", "display=0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(MXFColourSave, RGBADescriptorDepthAndReferencesUseItsOwnItems) {
    // The CDCI descriptor's key turned into an RGBA one in a copy.
    const std::string dir = testsupport::scratch_dir("mxf_rgba");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    auto bytes = testsupport::read_file(path);
    // Changing byte 14 of this descriptor key from 0x28 to 0x29 gives the RGBA key the test needs.
    const unsigned char cdci[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                  0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), cdci, cdci + 16);
    ASSERT_NE(at, bytes.end());
    at[14] = 0x29;
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    {
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        auto m = read_meta(*info);
        // Without a PixelLayout item, the depth and both references read as absent.
        EXPECT_EQ(m.depth, orvex_mxf_absent);  // no PixelLayout
        EXPECT_EQ(m.black_ref, orvex_mxf_absent);
        EXPECT_EQ(m.white_ref, orvex_mxf_absent);
        m.depth = 12;
        m.black_ref = 0;
        m.white_ref = 4095;
        m.color_range = 4096;  // CDCI only: nothing for RGBA
        // RGBA keeps its depth in a PixelLayout item, checked below as four 12-bit components
        // followed by eight zero bytes.
        ASSERT_EQ(apply_meta(*info, m), 0);
    }
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    const auto m = read_meta(*info);
    EXPECT_EQ(m.depth, 12u);
    EXPECT_EQ(m.black_ref, 0u);
    EXPECT_EQ(m.white_ref, 4095u);
    mxf::MetadataSet* d = info->reader()->header_metadata()->first_of_class(mxf::cls::rgba_descriptor);
    ASSERT_TRUE(d);
    const mxf::MetadataItem* layout = d->find(mxf::tag::pixel_layout);
    ASSERT_TRUE(layout);
    const std::vector<uint8_t> expect = {'R', 12, 'G', 12, 'B', 12, 'A', 12, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(layout->value, expect);
    // A colour range of 4096, big-endian 00 00 10 00, must not have been written to the RGBA
    // descriptor.
    EXPECT_FALSE(d->have(mxf::tag::color_range) && d->find(mxf::tag::color_range)->value ==
                                                     std::vector<uint8_t>({0, 0, 0x10, 0}));
}

TEST(MXFColourSave, DarkKLVsInTheHeaderAreKeptAsTheyAre) {
    // The fill item after the primer pack turned into a private KLV.
    const std::string dir = testsupport::scratch_dir("mxf_dark");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    auto bytes = testsupport::read_file(path);
    const unsigned char primer[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
    // The primer pack's key is located so that the KLV following it can be found.
    auto at = std::search(bytes.begin(), bytes.end(), primer, primer + 16);
    ASSERT_NE(at, bytes.end());
    uint64_t len = 0;
    uint8_t llen = 0;
    ASSERT_TRUE(mxf::ber_decode(&at[16], 9, len, llen));
    // The next KLV starts after the primer's 16-byte key, its BER length bytes and its value.
    const size_t dark = static_cast<size_t>(at - bytes.begin()) + 16 + llen + len;
    // A key must start at that position before its bytes are overwritten.
    ASSERT_EQ(bytes[dark], 0x06);
    // Overwriting that key with 0x11 bytes turns the fill into a KLV the reader does not
    // recognise.
    std::fill(bytes.begin() + static_cast<long>(dark), bytes.begin() + static_cast<long>(dark) + 16, 0x11);
    ASSERT_TRUE(testsupport::write_file(path, bytes));

    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);  // the sets after it are still found
    // A depth of 10 shows that the sets after the dark KLV were still parsed.
    EXPECT_EQ(read_meta(*info).depth, 10u);
    auto m = read_meta(*info);
    m.primaries = 3;
    ASSERT_EQ(apply_meta(*info, m), 0);
    const auto after = testsupport::read_file(path);
    // Every byte up to the end of the dark KLV's key must be unchanged after the save, so that KLV
    // keeps its place and its key.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(dark) + 16, after.begin()));
    EXPECT_EQ(read_meta(*mxftest::open_info(path)).primaries, 3u);
}
