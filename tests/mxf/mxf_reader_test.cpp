/*
 * Checks MXFReader's frame index, track records, picture-coding labels and refusal rules against
 * fixtures and patched copies. Frame offsets and sizes come from the probe tool's mxf-frames
 * command and are compared with ffprobe's packet positions, which for frame-wrapped files lie at
 * the key rather than the value. The other tests open MXFReader directly, or write a patched copy
 * of a fixture to a scratch path. They then compare what open accepts and what each record holds
 * with tables of expected values.
 */
#include "mxf_test_helpers.h"

#include "mxf/klv/ul.h"
#include "mxf/mxf_reader.h"
#include "runtime/media_id.h"

#include <algorithm>
#include <sstream>

using testsupport::fixture;
using testsupport::shell_quote;

namespace {

// "<pos> <size>" per video packet, as ffprobe sees them; frame-wrapped
// packets start at their key, which our index passes.
std::vector<std::pair<uint64_t, uint64_t>> ffprobe_packets(const std::string& path) {
    // Each line is parsed as the size, a one-character separator, then the position; lines that do
    // not parse are skipped. Pairs are stored as (pos, size) to line up with probe_frames.
    const auto r = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 " +
                                        shell_quote(path),
                                    60);
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        uint64_t size = 0, pos = 0;
        char comma;
        std::istringstream l(line);
        if (l >> size >> comma >> pos) out.emplace_back(pos, size);
    }
    return out;
}

std::vector<std::pair<uint64_t, uint64_t>> probe_frames(const std::string& path) {
    // Reads triples of frame, offset and size. Each frame number must equal the number of triples
    // read so far, so the output has to list frames 0, 1, 2 and so on, in order with none missing.
    const auto r = testsupport::run(shell_quote(testsupport::probe_path()) + " mxf-frames " + shell_quote(path), 60);
    std::vector<std::pair<uint64_t, uint64_t>> out;
    std::istringstream in(r.out);
    uint64_t frame, offset, size;
    while (in >> frame >> offset >> size) {
        EXPECT_EQ(frame, out.size());
        out.emplace_back(offset, size);
    }
    return out;
}

}  // namespace

TEST(MXFFrameIndex, EqualsFFprobePacketsForEveryFixtureIncludingTheLastFrame) {
    REQUIRE_TOOL("ffprobe");
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        auto info = mxftest::open_info(fixture(name));
        ASSERT_TRUE(info);
        const bool op_atom = info->reader()->is_op_atom();
        const auto ours = probe_frames(fixture(name));
        const auto theirs = ffprobe_packets(fixture(name));
        ASSERT_FALSE(theirs.empty());
        // Equal counts mean the index also holds the last frame. Without that, the loop below
        // would compare only the shorter list.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            // ffprobe reports frame-wrapped packets at their key, so the 16-byte key and the
            // length field are added to reach the value. OP-Atom positions are used as they stand.
            // For example, a key at 20000 with a 4-byte length gives a value at 20020.
            const uint64_t value_pos = op_atom ? theirs[i].first : theirs[i].first + 16 + info->reader()->essence_llen();
            EXPECT_EQ(ours[i].first, value_pos) << "frame " << i;
            EXPECT_EQ(ours[i].second, theirs[i].second) << "frame " << i;
        }
    }
}

TEST(MXFReaderTracks, RecordsOfEveryFixture) {
    // Heights are the stored ones (coded, padded to 16 lines); the media
    // information turns a VC-3 1088 into 1080.
    struct Case {
        const char* name;
        bool op_atom;
        unsigned video_frames;
        float fps;
        const char* fourcc;
        uint32_t width, height;
        size_t audio_tracks;
        uint32_t tc_start, tc_base, tc_drop, rate_num, rate_den;
    };
    const Case cases[] = {
        {"mxf_prores_op1a.mxf", false, 3, 25.f, "apcn", 320, 180, 0, 0, 25, 0, 25, 1},
        {"mxf_prores_2pcm_tc.mxf", false, 3, 25.f, "apcs", 320, 180, 2, 90000, 25, 0, 25, 1},
        {"mxf_prores_df.mxf", false, 3, 29.97003f, "apco", 320, 180, 0, 107894, 30, 1, 30000, 1001},
        {"mxf_dnxhd_op1a.mxf", false, 2, 25.f, "AVdn", 1920, 1080, 0, 0, 25, 0, 25, 1},
        {"mxf_dnxhr_op1a.mxf", false, 3, 25.f, "AVdh", 320, 180, 0, 0, 25, 0, 25, 1},
        {"mxf_dnxhr_opatom.mxf", true, 3, 25.f, "AVdh", 320, 180, 0, 0, 25, 0, 25, 1},
        {"mxf_prores_opatom.mxf", true, 3, 25.f, "apcn", 320, 180, 0, 0, 25, 0, 25, 1},
        {"mxf_prores_long.mxf", false, 300, 25.f, "apco", 64, 32, 0, 0, 25, 0, 25, 1},
        // Unknown (-1) durations: the frame count is the index's.
        {"mxf_prores_pipe.mxf", false, 3, 25.f, "apcs", 320, 180, 0, 0, 25, 0, 25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MXFReader r;
        ASSERT_TRUE(r.open(fixture(c.name).c_str()));
        EXPECT_EQ(r.is_op_atom(), c.op_atom);
        EXPECT_EQ(r.frames(), c.video_frames);
        // The count is one picture track, then the sound tracks, then one timecode track. For
        // mxf_prores_2pcm_tc.mxf that is 1 + 2 + 1 = 4 tracks, numbered 0 to 3.
        ASSERT_EQ(r.tracks_count(), 1 + c.audio_tracks + 1);
        EXPECT_EQ(r.get_track_type(0), 0);
        const mxf_video_record v = r.get_video_info(0);
        EXPECT_EQ(v.frame_count, c.video_frames);
        EXPECT_FLOAT_EQ(v.frame_rate, c.fps);
        // The literal is reinterpreted as a five-char array (four letters plus the terminating
        // zero) to pass to orvex_fourcc.
        EXPECT_EQ(v.fourcc, orvex_fourcc(*reinterpret_cast<const char(*)[5]>(c.fourcc)));
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        for (size_t a = 0; a < c.audio_tracks; ++a) {
            EXPECT_EQ(r.get_track_type(1 + a), 1);
            const mxf_audio_record ar = r.get_audio_info(1 + a);
            EXPECT_EQ(ar.sample_rate, 48000u);
            EXPECT_EQ(ar.bits_per_sample, 16u);
            EXPECT_EQ(ar.channels, 1u);
            EXPECT_EQ(ar.fourcc, 0x0050434Du);
            EXPECT_NE(r.audio_track_number(1 + a), 0u);
        }
        // tc is the index just after the sound tracks, the timecode track.
        const uint64_t tc = 1 + c.audio_tracks;
        EXPECT_EQ(r.get_track_type(tc), 3);
        // Index tc + 1 equals tracks_count, one past the last track, and must report type 5.
        EXPECT_EQ(r.get_track_type(tc + 1), 5);
        const mxf_timecode_record t = r.get_timecode_info(tc);
        EXPECT_EQ(t.start, c.tc_start);
        EXPECT_EQ(t.base, c.tc_base);
        EXPECT_EQ(t.drop, c.tc_drop);
        EXPECT_EQ(t.rate_num, c.rate_num);
        EXPECT_EQ(t.rate_den, c.rate_den);
        // Frame index frames(), one past the last frame, yields 0 for both the offset and the
        // size.
        EXPECT_EQ(r.sample_offset(0, r.frames(), 1), 0u);
        EXPECT_EQ(r.sample_size(0, r.frames()), 0u);
    }
}

TEST(MXFReaderTracks, TwoSoundTracksHaveTheirOwnElementNumbers) {
    MXFReader r;
    ASSERT_TRUE(r.open(fixture("mxf_prores_2pcm_tc.mxf").c_str()));
    // Sound tracks 1 and 2 must have distinct track numbers yet share the top byte 0x16, so only
    // the lower 24 bits tell them apart.
    const uint32_t a = r.audio_track_number(1), b = r.audio_track_number(2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a >> 24, 0x16u);
    EXPECT_EQ(b >> 24, 0x16u);
}

TEST(MXFReaderTracks, PictureCodingLabelsGiveTheirFourCC) {
    using mxf::make_ul;
    struct Case {
        mxf::UL label;
        const char* fourcc;
    };
    const Case cases[] = {
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x01, 0x00), "apco"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x02, 0x00), "apcs"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x04, 0x00), "apch"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x06, 0x00), "ap4x"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x11, 0x05, 0x00), "ap4h"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x71, 0x26, 0x00, 0x00), "AVdh"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x71, 0x24, 0x01, 0x02), "AVdh"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x71, 0x10, 0x00, 0x00), "AVdn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x08), "AVdn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x06), "UNSP"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x11, 0x01, 0x00), "AVdn"},
        {make_ul(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x07, 0x00), "UNSP"},
        {mxf::UL(), "UNSP"},
    };
    // Labels not in the reader's table, including a default-constructed UL, map to UNSP.
    for (const Case& c : cases)
        EXPECT_EQ(mxf_coding_fourcc(c.label), orvex_fourcc(*reinterpret_cast<const char(*)[5]>(c.fourcc)))
            << c.fourcc;
}

TEST(MXFReaderOpen, RefusesFilesWithoutPictureOrIndex) {
    const std::string dir = testsupport::scratch_dir("mxf_refuse");
    MXFReader none;
    // Refused inputs are a missing file, a .mov fixture, and an MXF holding sound only.
    // create_mxf_info must refuse the sound-only file too.
    EXPECT_FALSE(none.open((dir + "/missing.mxf").c_str()));
    MXFReader mov;
    EXPECT_FALSE(mov.open(fixture("prores_hq_moov_end.mov").c_str()));
    // Sound only.
    REQUIRE_TOOL("ffmpeg");
    const std::string sound = dir + "/sound.mxf";
    // Writes 0.2 s of a 48000 Hz sine as 16-bit PCM into an MXF that has no picture track.
    testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000:d=0.2 -c:a pcm_s16le " + shell_quote(sound),
                     60);
    MXFReader s;
    EXPECT_FALSE(s.open(sound.c_str()));
    EXPECT_FALSE(create_mxf_info(sound.c_str(), nullptr));
}

TEST(MXFReaderOpen, ConstantSizeIndexCountsAreBoundedByTheFileAndTheTrack) {
    // The segment's EditUnitByteCount and IndexDuration patched in copies.
    struct Case {
        const char* name;
        size_t at;  // value of the item in the file
        std::vector<unsigned char> value;
        bool opens;
        size_t frames;
    };
    // The item positions are fixed byte offsets into these exact fixtures. In every case that
    // opens, the frame count stays at the fixture's three, bounded by the file and the track
    // rather than by the patched value.
    const Case cases[] = {
        {"mxf_dnxhr_op1a.mxf", 5200, {0, 0, 0, 0}, false, 0},                       // byte count 0
        {"mxf_dnxhr_op1a.mxf", 5200, {0, 0, 0, 1}, false, 0},                       // byte count 1
        {"mxf_dnxhr_op1a.mxf", 5188, {0, 0, 0, 0, 0, 0, 0x10, 0}, true, 3},          // duration 4096
        {"mxf_dnxhr_opatom.mxf", 31312, {0, 0, 0, 1}, true, 3},                     // 1-byte units
        {"mxf_dnxhr_opatom.mxf", 31312, {0x7F, 0xFF, 0xFF, 0xFF}, false, 0},        // larger than the clip
    };
    const std::string dir = testsupport::scratch_dir("mxf_cbr_bounds");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(c.at));
        auto bytes = testsupport::read_file(fixture(c.name));
        // The value is written big-endian over the item in place, so the file length is unchanged;
        // for example, bytes 0x10 0x00 at the end of the eight give 4096.
        std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<long>(c.at));
        const std::string path = dir + "/patched.mxf";
        ASSERT_TRUE(testsupport::write_file(path, bytes));
        MXFReader r;
        EXPECT_EQ(r.open(path.c_str()), c.opens);
        if (c.opens) {
            EXPECT_EQ(r.frames(), c.frames);
        }
    }
}

TEST(MXFReaderTracks, FieldLayoutsThatStoreOneFieldReportTheFrameHeight) {
    // FrameLayout patched in copies: 0 full frame, 1 separate fields,
    // 2 single field, 3 mixed fields, 4 segmented frame.
    const std::string dir = testsupport::scratch_dir("mxf_layout");
    const auto original = testsupport::read_file(fixture("mxf_prores_op1a.mxf"));
    const unsigned char item[] = {0x32, 0x0C, 0x00, 0x01};
    // The byte just after the first match of these four bytes is overwritten with each layout
    // value in turn.
    const auto at = std::search(original.begin(), original.end(), item, item + 4);
    ASSERT_NE(at, original.end());
    const size_t pos = static_cast<size_t>(at - original.begin()) + 4;
    // Layouts 1, 2 and 4 report 360, twice the 180 stored lines, while layouts 0 and 3 keep 180.
    // The width stays 320 in every case.
    const uint32_t expected[] = {180, 360, 360, 180, 360};
    for (uint8_t layout = 0; layout < 5; ++layout) {
        auto bytes = original;
        bytes[pos] = layout;
        const std::string path = dir + "/layout.mxf";
        ASSERT_TRUE(testsupport::write_file(path, bytes));
        MXFReader r;
        ASSERT_TRUE(r.open(path.c_str()));
        EXPECT_EQ(r.get_video_info(0).frame_layout, layout);
        EXPECT_EQ(r.get_video_info(0).height, expected[layout]) << int(layout);
        EXPECT_EQ(r.get_video_info(0).width, 320u);
    }
}
