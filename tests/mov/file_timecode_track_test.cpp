// The timecode track built from the video track: its timing, its track
// ID, its sample and what it costs in front of the media data.
#include "file_test_util.h"

#include "mov/fourcc.h"
#include "mov/mov_atom_types.h"
#include "mov/mov_reader.h"
#include "support/test_support.h"

using namespace mov::atom_id;

namespace {

// Opens r on the bytes through a MemoryReader that lives only for this call, and returns what open
// returns.
bool open_bytes(MOVReader& r, const movfile::Bytes& bytes) {
    MemoryReader reader(bytes);
    return r.open(&reader);
}

// Reads the next track ID from the movie header. Expects moov and mvhd to be present, since
// nothing is checked for null.
unsigned next_id(const MOVReader& r) {
    return static_cast<MVHDAtom*>(r.root()->get_child(moov)->get_child(mvhd))->get_next_id();
}

// t is a zero-based track index in the movie atom; the result is the ID from that track's header.
unsigned track_id(const MOVReader& r, uint64_t t) {
    auto* movie = static_cast<MOOVAtom*>(r.root()->get_child(moov));
    return static_cast<TKHDAtom*>(movie->get_track(t)->get_child(tkhd))->get_id();
}

}  // namespace

TEST(MovTimecodeTrack, TimingComesFromTheVideoTrack) {
    struct Case {
        uint32_t timescale, duration, frames;
    };
    // With 24000/1001 the expected frame count is 24000 + 1000 = 25000, divided by 1001 and
    // rounded down, which gives 24; 30000/1001 gives 30.
    for (const Case c : {Case{24000, 1001, 24}, Case{25, 1, 25}, Case{30000, 1001, 30}}) {
        SCOPED_TRACE(c.timescale);
        movfile::FileShape shape;
        // With the movie atom behind the media data, free space starts unlimited.
        shape.layout = {"ftyp", "mdat", "moov"};
        shape.timescale = c.timescale;
        shape.sample_duration = c.duration;
        MOVReader r;
        ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
        r.adjust_free_space();
        const unsigned id = next_id(r);
        // add_timecode returns the free space left after the new 520-byte track, the size checked
        // below.
        EXPECT_EQ(r.add_timecode(), orvex_mov_free_unlimited - 520);
        ASSERT_EQ(r.tracks_count(), 2u);
        EXPECT_EQ(r.get_track_type(1), mov_track_timecode);
        mov_timecode_track_info tc = r.get_timecode_info(1);
        EXPECT_EQ(tc.timescale, c.timescale);
        EXPECT_EQ(tc.frame_duration, c.duration);
        EXPECT_EQ(tc.frames, c.frames);
        EXPECT_EQ(tc.drop_frame, 0u);
        EXPECT_EQ(tc.language, 0xFFFF);
        // The new track takes the ID the movie header offered, and that ID is then advanced by
        // one.
        EXPECT_EQ(track_id(r, 1), id);
        EXPECT_EQ(next_id(r), id + 1);
        EXPECT_EQ(static_cast<MOOVAtom*>(r.root()->get_child(moov))->get_track(1)->size(), 520);
        EXPECT_EQ(r.samples_count(1), 1u);
        EXPECT_EQ(r.sample_size(1, 0), 4u);
    }
}

TEST(MovTimecodeTrack, TwoTracksGetConsecutiveIdsAndSamples) {
    movfile::FileShape shape;
    shape.layout = {"ftyp", "moov", "free:1100", "mdat"};
    movfile::Built built = movfile::build(shape);
    MOVReader r;
    ASSERT_TRUE(open_bytes(r, built.bytes));
    // The 1100-byte free atom leaves 1092 bytes once its 8-byte header is kept.
    EXPECT_EQ(r.adjust_free_space(), 1092);
    // Each 520-byte track takes 1092 down to 572, then to 52.
    EXPECT_EQ(r.add_timecode(), 572);
    EXPECT_EQ(r.add_timecode(), 52);
    ASSERT_EQ(r.tracks_count(), 3u);
    EXPECT_EQ(track_id(r, 2), track_id(r, 1) + 1);
    // 3 frames of 100 bytes each; each track's 4-byte sample follows the previous one.
    const uint64_t end_of_media = static_cast<uint64_t>(built.mdat_payload) + 300;
    EXPECT_EQ(r.sample_offset(1, 0, 1), end_of_media);
    EXPECT_EQ(r.sample_offset(2, 0, 1), end_of_media + 4);
    // A third track no longer fits and is refused whole.
    EXPECT_EQ(r.add_timecode(), 52);
    EXPECT_EQ(r.tracks_count(), 3u);
}

TEST(MovTimecodeTrack, SavedTrackReadsBackWithItsLayout) {
    movfile::FileShape shape;
    shape.layout = {"ftyp", "moov", "free:600", "mdat"};
    shape.timescale = 30000;
    shape.sample_duration = 1001;
    movfile::Built built = movfile::build(shape);
    std::string path = testsupport::scratch_dir("mov_tc_layout") + "/f.mov";
    ASSERT_TRUE(testsupport::write_file(path, built.bytes));
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    r.adjust_free_space();
    // The 600-byte free atom gives 592 bytes, and 592 - 520 leaves 72.
    EXPECT_EQ(r.add_timecode(), 72);
    ASSERT_EQ(r.save(path.c_str()), 0);
    movfile::Bytes after = testsupport::read_file(path);
    // The movie atom's growth comes out of the free atom, so the file grows only by the 4-byte
    // timecode sample and mdat keeps its offset.
    EXPECT_EQ(after.size(), built.bytes.size() + 4);
    EXPECT_EQ(movfile::atom_offset(after, "mdat"), movfile::atom_offset(built.bytes, "mdat"));
    MOVReader again;
    ASSERT_TRUE(again.open(path.c_str()));
    ASSERT_EQ(again.tracks_count(), 2u);
    EXPECT_EQ(again.get_timecode_info(1).frames, 30u);
    EXPECT_EQ(again.sample_offset(1, 0, 1), static_cast<uint64_t>(built.mdat_payload + 300));
    EXPECT_EQ(again.adjust_free_space(), 72);
}
