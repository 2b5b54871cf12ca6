// The file model's frame index and track descriptions on small built files.
#include "file_test_util.h"

#include "mov/mov_reader.h"
#include "mov/reader.h"
#include "support/test_support.h"

namespace {

// The MemoryReader lives only for this call, yet the tests query r afterwards, so everything they
// check has been taken in during open.
bool open_bytes(MOVReader& r, const movfile::Bytes& bytes) {
    MemoryReader reader(bytes);
    return r.open(&reader);
}

}  // namespace

TEST(MovFileModel, OpensOnlyWithAMovieAtom) {
    MOVReader r;
    // A lone mdat with no moov fails to open; tracks_count then reads 0, and is_fixed_size reports
    // true for track 0 even though it does not exist.
    EXPECT_FALSE(open_bytes(r, movfile::atom("mdat", movtest::zeros(8))));
    EXPECT_EQ(r.tracks_count(), 0u);
    EXPECT_TRUE(r.is_fixed_size(0));
    movfile::FileShape shape;
    shape.layout = {"ftyp", "moov"};
    // The shape lists ftyp and moov and no mdat, and the builder's defaults still give one track.
    EXPECT_TRUE(open_bytes(r, movfile::build(shape).bytes));
    EXPECT_EQ(r.tracks_count(), 1u);
    EXPECT_EQ(r.adjust_free_space(), 0) << "no media data: nothing set up";
    EXPECT_EQ(r.video_track(), nullptr);
    // A null Reader and a path that does not exist both fail.
    EXPECT_FALSE(r.open(static_cast<Reader*>(nullptr)));
    EXPECT_FALSE(r.open("/nonexistent.mov"));
}

TEST(MovFileModel, FrameIndexOverBothChunkTableForms) {
    // The same four-frame file is built twice, once with 32-bit and once with 64-bit chunk
    // offsets, and the index must come out the same.
    for (bool co64 : {false, true}) {
        SCOPED_TRACE(co64);
        movfile::FileShape shape;
        shape.co64 = co64;
        shape.frames = 4;
        movfile::Built built = movfile::build(shape);
        MOVReader r;
        ASSERT_TRUE(open_bytes(r, built.bytes));
        for (uint64_t f = 0; f < 4; ++f) {
            // Each frame is 100 bytes and is first in its chunk, so frames lie back to back from
            // the mdat payload: frame 3 starts at mdat_payload + 300.
            EXPECT_EQ(r.sample_offset(0, f, 1), static_cast<uint64_t>(built.mdat_payload) + 100 * f);
            EXPECT_EQ(r.sample_size(0, f), 100u);
            EXPECT_TRUE(r.is_first_in_chunk(0, f));
            EXPECT_EQ(r.max_size(0, f), 100u);
        }
        // Frame 4 is one past the last frame, so its offset and size read 0 and it is not first in
        // a chunk.
        EXPECT_EQ(r.sample_offset(0, 4, 1), 0u);
        EXPECT_EQ(r.sample_size(0, 4), 0u);
        EXPECT_FALSE(r.is_first_in_chunk(0, 4));
        EXPECT_EQ(r.samples_count(0), 4u);
        // The sizes are listed frame by frame, so the track is not fixed-size.
        EXPECT_FALSE(r.is_fixed_size(0));
        EXPECT_EQ(r.sample_offset(1, 0, 1), 0u) << "no such track";
    }
}

TEST(MovFileModel, FieldOrderFromTheFieldAtom) {
    struct Case {
        std::vector<movfile::Bytes> children;
        int expected;
    };
    // Each case pairs the entry's child atoms with the expected field_order. No fiel atom gives
    // -1, fiel(1, 0) gives 0, fiel(2, 9) gives 1, and fiel(2, 1), (2, 6) and (2, 14) all give 2.
    const std::vector<Case> cases = {{{}, -1},
                                     {{movfile::fiel_atom(1, 0)}, 0},
                                     {{movfile::fiel_atom(2, 9)}, 1},
                                     {{movfile::fiel_atom(2, 1)}, 2},
                                     {{movfile::fiel_atom(2, 6)}, 2},
                                     {{movfile::fiel_atom(2, 14)}, 2}};
    for (const Case& c : cases) {
        movfile::FileShape shape;
        shape.entry_children = c.children;
        shape.timescale = 25;
        shape.frames = 5;
        MOVReader r;
        ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
        mov_video_track_info v = r.get_video_info(0);
        EXPECT_EQ(v.field_order, c.expected);
        // Width, height and fourcc are not set in the shape, so they come from the builder's
        // defaults.
        EXPECT_EQ(v.width, 64u);
        EXPECT_EQ(v.height, 32u);
        EXPECT_EQ(v.frame_count, 5u);
        EXPECT_FLOAT_EQ(v.frame_rate, 25.0f);
        EXPECT_EQ(v.fourcc, 0x6170636Eu);  // "apcn"
    }
}

TEST(MovFileModel, TimecodeEntryWithAndWithoutReelName) {
    movfile::FileShape shape;
    shape.timecode = true;
    shape.timescale = 30000;
    shape.sample_duration = 1001;
    MOVReader r;
    ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
    EXPECT_EQ(r.get_track_type(0), mov_track_video);
    EXPECT_EQ(r.get_track_type(1), mov_track_timecode);
    // Index 2 is past the last track and reads as other rather than failing.
    EXPECT_EQ(r.get_track_type(2), mov_track_other);
    mov_timecode_track_info tc = r.get_timecode_info(1);
    EXPECT_EQ(tc.timescale, 30000u);
    EXPECT_EQ(tc.frame_duration, 1001u);
    // frames is 30 for 30000/1001 (29.97 fps), the whole number just above the rate.
    EXPECT_EQ(tc.frames, 30u);
    // With no name atom the language reads 0xFFFF and the name is empty. With a name atom the
    // language is 0 and the name is the atom's text.
    EXPECT_EQ(tc.language, 0xFFFF);
    EXPECT_EQ(tc.name, "");

    shape.reel = movfile::name_atom("TAPE_07");
    // The same MOVReader is opened again, and the second open's tracks replace the first's.
    ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
    tc = r.get_timecode_info(1);
    EXPECT_EQ(tc.language, 0);
    EXPECT_EQ(tc.name, "TAPE_07");
    // update_drop_flag turns drop_frame on for this 29.97 timecode track.
    r.update_drop_flag(1);
    EXPECT_EQ(r.get_timecode_info(1).drop_frame, 1u);
}

// Once edits have moved atoms, the size table no longer sits where it was
// read, so it is not rewritten there.
TEST(MovFileModel, SizeTableIsNotRewrittenAfterSizesChanged) {
    movfile::FileShape shape;
    shape.layout = {"ftyp", "moov", "free:64", "mdat"};
    const std::string path = testsupport::scratch_dir("mov_model_stsz") + "/f.mov";
    ASSERT_TRUE(testsupport::write_file(path, movfile::build(shape).bytes));
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    // This second, read-write handle is the one save_stsz writes through, while the reader keeps
    // its own handle from open.
    FILE* f = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    // Frame 2 is shrunk by 4 bytes, from the builder's 100 to 96.
    r.fix_last_frame(0, 2, -4);
    EXPECT_EQ(r.sample_size(0, 2), 96u);
    // No atom has moved yet, so the table is written back where it was read.
    EXPECT_TRUE(r.save_stsz(0, f));
    r.adjust_free_space();
    r.add_gamma();
    // adjust_free_space and add_gamma can move atoms, and after them save_stsz refuses.
    EXPECT_FALSE(r.save_stsz(0, f));
    std::fclose(f);
    MOVReader again;
    ASSERT_TRUE(again.open(path.c_str()));
    // A fresh reader sees 96, so the first save reached the disk and the refused one did not undo
    // it.
    EXPECT_EQ(again.sample_size(0, 2), 96u);
}
