// Free-space bookkeeping of the file model: the counter, the merged free
// atom and the layout after a move, and the rules that keep every byte in
// front of the media data where it was whatever the sequence of edits.
#include "file_test_util.h"

#include "mov/fourcc.h"
#include "mov/mov_atom_types.h"
#include "mov/mov_info.h"
#include "mov/mov_reader.h"
#include "support/test_support.h"

#include <functional>

using movfile::Built;
using movfile::Bytes;
using movfile::FileShape;
using namespace mov::atom_id;
using mov::fourcc;

namespace {

// Lists the root's top-level atoms in file order as "fourcc:length". It uses the length each atom
// has in memory after edits, for example "free:58".
std::vector<std::string> layout_of(const MOVReader& r) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < r.root()->childs(); ++i) {
        MOVAtom* a = r.root()->get_child(i);
        out.push_back(mov::fourcc_text(a->id()) + ":" + std::to_string(current_length(a)));
    }
    return out;
}

// Looks up a top-level atom by its id and gives its size as text, or "none" when there is no such
// atom.
std::string size_of(const MOVReader& r, int id) {
    MOVAtom* a = r.root()->get_child(id);
    return a ? std::to_string(a->size()) : "none";
}

// Opens the model from an in-memory copy of the bytes rather than from a file on disk.
bool open_bytes(MOVReader& r, const Bytes& bytes) {
    MemoryReader reader(bytes);
    return r.open(&reader);
}

// Writes the bytes to f.mov in a scratch directory named after the test and returns the path.
std::string write_scratch(const std::string& test, const Bytes& bytes) {
    std::string path = testsupport::scratch_dir(test) + "/f.mov";
    EXPECT_TRUE(testsupport::write_file(path, bytes));
    return path;
}

int save_to(MOVReader& r, const std::string& path) { return r.save(path.c_str()); }

// The media-data payload of the saved file sits where it was, unchanged,
// and the file opens again.
void expect_media_kept(const Built& before, const std::string& path) {
    // The saved file must be no shorter than the original and must keep its mdat header at the
    // same offset.
    Bytes after = testsupport::read_file(path);
    // Offset of the first mdat atom in the original bytes.
    long long mdat = movfile::atom_offset(before.bytes, "mdat");
    ASSERT_GE(mdat, 0);
    EXPECT_EQ(movfile::atom_offset(after, "mdat"), mdat) << "media-data header moved";
    ASSERT_GE(after.size(), before.bytes.size() - 0);
    long long end = mdat + 8;
    // The mdat size is the first four header bytes, read big-endian. The comparison then runs from
    // the type bytes to the end of that atom, so everything after the size field must match.
    uint32_t size = (uint32_t(before.bytes[mdat]) << 24) | (uint32_t(before.bytes[mdat + 1]) << 16) |
                    (uint32_t(before.bytes[mdat + 2]) << 8) | before.bytes[mdat + 3];
    end = mdat + size;
    EXPECT_TRUE(std::equal(before.bytes.begin() + mdat + 4, before.bytes.begin() + end, after.begin() + mdat + 4))
        << "media payload changed";
    MOVReader again;
    EXPECT_TRUE(again.open(path.c_str()));
    // The second sample starts 100 bytes into the payload. Reading its offset back from the saved
    // sample tables shows they still point at the unmoved data.
    EXPECT_EQ(again.sample_offset(0, 1, 1), static_cast<uint64_t>(before.mdat_payload + 100));
}

}  // namespace

// One row of the table: the top-level layout, the atoms placed in the sample entry, the edit to
// run, the counter it must return and leave behind, and the layout afterwards with free atoms
// sized and other atoms bare.
struct CounterCase {
    const char* name;
    std::vector<std::string> layout;
    std::vector<Bytes> entry;
    std::function<int64_t(MOVReader&)> op;
    int64_t counter;
    std::vector<std::string> after;
};

TEST(MovFreeSpace, CountersAndFreeAtomFollowTheTable) {
    const Bytes gama = movfile::gama_atom(0x00020000);
    // The sizes are gama 12, colr 18, fiel 10 and clap 40 bytes. An existing free atom of n bytes
    // offers n - 8, so 100 gives 92, less fiel's 10 is 82, leaving free:90. A removal with no free
    // atom pays 8 for a new free header (12 - 8 = 4). An addition that does not fit drives the
    // counter negative and leaves the layout as it was (25 - 8 - 18 = -1).
    const std::vector<CounterCase> cases = {
        {"remove without free atom makes one", {"ftyp", "moov", "mdat"}, {gama},
         [](MOVReader& r) { return r.remove_atom(fourcc("gama")); }, 4, {"ftyp", "moov", "free:12", "mdat"}},
        {"add without free atom goes negative", {"ftyp", "moov", "mdat"}, {},
         [](MOVReader& r) { return r.add_nclc(); }, -18, {"ftyp", "moov", "mdat"}},
        {"fiel from a free atom of 100", {"ftyp", "moov", "free:100", "mdat"}, {},
         [](MOVReader& r) { return r.add_fiel(); }, 82, {"ftyp", "moov", "free:90", "mdat"}},
        {"colr takes a 26-byte free atom down to 8", {"ftyp", "moov", "free:26", "mdat"}, {},
         [](MOVReader& r) { return r.add_nclc(); }, 0, {"ftyp", "moov", "free:8", "mdat"}},
        {"colr does not fit 25 bytes", {"ftyp", "moov", "free:25", "mdat"}, {},
         [](MOVReader& r) { return r.add_nclc(); }, -1, {"ftyp", "moov", "free:25", "mdat"}},
        {"clap does not fit 40 bytes", {"ftyp", "moov", "free:40", "mdat"}, {},
         [](MOVReader& r) { return r.add_clap(1920, 1080); }, -8, {"ftyp", "moov", "free:40", "mdat"}},
        {"clap fits 48 bytes", {"ftyp", "moov", "free:48", "mdat"}, {},
         [](MOVReader& r) { return r.add_clap(1920, 1080); }, 0, {"ftyp", "moov", "free:8", "mdat"}},
        {"removing what is not there", {"ftyp", "moov", "mdat"}, {},
         [](MOVReader& r) { return r.remove_atom(fourcc("gama")); }, 0, {"ftyp", "moov", "mdat"}},
        // The 8-byte allowance belongs to a new free atom only.
        {"remove into an 8-byte free atom", {"ftyp", "moov", "free:8", "mdat"}, {gama},
         [](MOVReader& r) { return r.remove_atom(fourcc("gama")); }, 12, {"ftyp", "moov", "free:20", "mdat"}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileShape shape;
        shape.layout = c.layout;
        shape.entry_children = c.entry;
        MOVReader r;
        ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
        // Every case sets the starting counter with adjust_free_space before its edit.
        r.adjust_free_space();
        EXPECT_EQ(c.op(r), c.counter);
        EXPECT_EQ(r.free_counter(), c.counter);
        std::vector<std::string> got;
        // Only free atoms keep their length, because the movie atom's size depends on the shape
        // that was built.
        for (const std::string& s : layout_of(r)) got.push_back(s.substr(0, 4) == "free" ? s : s.substr(0, 4));
        EXPECT_EQ(got, c.after);
    }
}

TEST(MovFreeSpace, MergesFreeAndSkipAroundAndInsideTheMovieAtom) {
    FileShape shape;
    shape.layout = {"ftyp", "free:20", "moov", "skip:10", "mdat"};
    shape.moov_extra = {movfile::atom("free", movtest::zeros(8)), movfile::atom("skip", movtest::zeros(4))};
    Built built = movfile::build(shape);
    MOVReader r;
    ASSERT_TRUE(open_bytes(r, built.bytes));
    const long long moov_before = r.root()->get_child(moov)->size();
    // The merge takes the outer free (20), the inner free with 8 payload bytes (16), the inner
    // skip with 4 (12) and the outer skip (10). That is 58 bytes, placed in one free atom behind
    // the movie atom, which offers 58 - 8 = 50.
    EXPECT_EQ(r.adjust_free_space(), 20 + 16 + 12 + 10 - 8);
    // The two inner filler atoms, 16 + 12 = 28 bytes, leave the movie atom.
    EXPECT_EQ(r.root()->get_child(moov)->size(), moov_before - 28);
    EXPECT_EQ(layout_of(r), (std::vector<std::string>{"ftyp:20", "moov:" + std::to_string(moov_before - 28), "free:58",
                                                      "mdat:" + std::to_string(8 + 300)}));

    FileShape skips;
    skips.layout = {"ftyp", "moov", "skip:30", "mdat"};
    MOVReader s;
    ASSERT_TRUE(open_bytes(s, movfile::build(skips).bytes));
    // A lone skip atom offers its 30 - 8 = 22 bytes but keeps its skip type and its size.
    EXPECT_EQ(s.adjust_free_space(), 22);
    EXPECT_EQ(size_of(s, skip), "30");
}

TEST(MovFreeSpace, MovieAtomBehindTheMediaDataGrowsWithoutLimit) {
    FileShape shape;
    shape.layout = {"ftyp", "free:16", "mdat", "moov", "free:40"};
    shape.entry_children = {movfile::gama_atom(0x10000)};
    Built built = movfile::build(shape);
    std::string path = write_scratch("mov_free_behind", built.bytes);
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    // With the movie atom behind the media data the counter is unlimited, because the movie atom
    // can grow at the end of the file.
    EXPECT_EQ(r.adjust_free_space(), orvex_mov_free_unlimited);
    const std::vector<std::string> kept = {"ftyp:20", "free:16", "mdat:308", "moov:" + size_of(r, moov)};
    EXPECT_EQ(layout_of(r), kept);  // trailing filler dropped, the free in front left alone
    // Edits count down from the unlimited value: colr costs 18, and removing gama gives back 12,
    // which leaves unlimited - 6.
    EXPECT_EQ(r.add_nclc(), orvex_mov_free_unlimited - 18);
    EXPECT_EQ(r.remove_atom(fourcc("gama")), orvex_mov_free_unlimited - 6);
    // These edits never touch the free atom in front of mdat.
    EXPECT_EQ(layout_of(r)[1], "free:16");
    ASSERT_EQ(save_to(r, path), 0);
    expect_media_kept(built, path);
    // The old trailing filler and the six bytes the movie atom grew by
    // are covered by one free atom again.
    Bytes after = testsupport::read_file(path);
    // The movie atom grew by 6 bytes into the 40 trailing bytes, so the saved file keeps its
    // length and ends in a free atom of 40 - 6 = 34.
    EXPECT_EQ(after.size(), built.bytes.size());
    EXPECT_EQ(movfile::top_level(after).back(), "free:34");
}

TEST(MovFreeSpace, MoveLeavesPlaceholderAndPutsMovieAtomLast) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "free:100", "mdat"};
    Built built = movfile::build(shape);
    std::string path = write_scratch("mov_free_move", built.bytes);
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    r.adjust_free_space();
    const std::string moov_size = size_of(r, moov);
    // The move leaves a free placeholder the size of the movie atom where the atom was, keeps the
    // existing free:100 and appends the movie atom after mdat. The counter becomes unlimited.
    EXPECT_EQ(r.move_moov_to_the_end(), orvex_mov_free_unlimited);
    EXPECT_EQ(layout_of(r), (std::vector<std::string>{"ftyp:20", "free:" + moov_size, "free:100", "mdat:308",
                                                      "moov:" + moov_size}));
    EXPECT_EQ(r.add_nclc(), orvex_mov_free_unlimited - 18);
    ASSERT_EQ(save_to(r, path), 0);
    expect_media_kept(built, path);
}

// Regression: the placeholder must cover the movie atom's footprint on
// disk, not the size it grew to in memory, or the media-data header moves.
TEST(MovFreeSpace, MoveAfterAnAdditionThatDidNotFitKeepsMediaDataInPlace) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "mdat"};
    Built built = movfile::build(shape);
    // The movie atom sits between the 20-byte ftyp and mdat, so this difference is its footprint
    // on disk.
    const long long moov_on_disk = movfile::atom_offset(built.bytes, "mdat") - 20;
    std::string path = write_scratch("mov_free_move_grown", built.bytes);
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    r.adjust_free_space();
    // With no free atom, colr's 18 bytes have nowhere to come from.
    EXPECT_EQ(r.add_nclc(), -18);
    EXPECT_NE(save_to(r, path), 0) << "a save with a negative counter must be refused";
    // The refused save leaves the file byte for byte as it was.
    EXPECT_EQ(testsupport::read_file(path), built.bytes);
    EXPECT_EQ(r.move_moov_to_the_end(), orvex_mov_free_unlimited);
    // The placeholder is moov_on_disk bytes long, not moov_on_disk + 18.
    EXPECT_EQ(layout_of(r)[1], "free:" + std::to_string(moov_on_disk));
    ASSERT_EQ(save_to(r, path), 0);
    expect_media_kept(built, path);
    MOVReader again;
    ASSERT_TRUE(again.open(path.c_str()));
    again.adjust_free_space();
    unsigned p = 0, t = 0, m = 0;
    // After the move and the save, the colour atom added earlier is in the file and is found.
    EXPECT_EQ(again.get_nclc(&p, &t, &m), 1);
}

// Regression: a removal after an addition that did not fit must not grow
// the free atom by bytes it never gave.
TEST(MovFreeSpace, RemovalAfterAnAdditionThatDidNotFitRestoresTheBalance) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "free:25", "mdat"};
    shape.entry_children = {movfile::gama_atom(0x10000)};
    Built built = movfile::build(shape);
    std::string path = write_scratch("mov_free_remove_after_add", built.bytes);
    {
        MOVReader r;
        ASSERT_TRUE(r.open(path.c_str()));
        // The free:25 atom offers 25 - 8 = 17.
        EXPECT_EQ(r.adjust_free_space(), 17);
        EXPECT_EQ(r.add_nclc(), -1);
        // Removing the colour atom that did not fit gives back exactly its 18 bytes (-1 + 18 =
        // 17), and the free atom stays at 25.
        EXPECT_EQ(r.remove_atom(fourcc("colr")), 17);
        EXPECT_EQ(size_of(r, free_), "25");
        ASSERT_EQ(save_to(r, path), 0);
        expect_media_kept(built, path);
    }
    {
        // The gamma atom's 12 bytes pay the colour atom's debt: 18 - 12 = 6
        // more bytes come out of the free atom.
        MOVReader r;
        ASSERT_TRUE(r.open(path.c_str()));
        r.adjust_free_space();
        EXPECT_EQ(r.add_nclc(), -1);
        // -1 + 12 = 11 remains, and the free atom shrinks to 11 + 8 = 19.
        EXPECT_EQ(r.remove_atom(fourcc("gama")), 11);
        EXPECT_EQ(size_of(r, free_), "19");
        ASSERT_EQ(save_to(r, path), 0);
        expect_media_kept(built, path);
    }
}

// Regression: shortening a reel name with no free atom to take the bytes
// is refused below 8 bytes and makes a free atom from 8 bytes on.
TEST(MovFreeSpace, ShorterReelNameWithoutFreeAtom) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "mdat"};
    shape.timecode = true;
    shape.reel = movfile::name_atom("ABCDEFGH");
    Built built = movfile::build(shape);
    std::string path = write_scratch("mov_free_reel", built.bytes);
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    // There is no free atom and nothing to merge, so the counter starts at 0.
    EXPECT_EQ(r.adjust_free_space(), 0);
    // Shortening the name by 3 bytes returns 0 and changes nothing.
    EXPECT_EQ(r.update_reel("ABCDE", 5), 0);
    EXPECT_EQ(r.get_timecode_info(1).name, "ABCDEFGH") << "a 3-byte hole cannot be filled: keep the name";
    // Emptying the 8-character name frees 8 bytes, exactly one free atom header, so a free atom of
    // 8 appears and the counter stays at 0.
    EXPECT_EQ(r.update_reel("", 0), 0);
    EXPECT_EQ(r.get_timecode_info(1).name, "");
    EXPECT_EQ(size_of(r, free_), "8");
    EXPECT_EQ(r.update_reel("XYZ", 3), -3) << "growth with an 8-byte free atom cannot be taken from it";
    EXPECT_NE(save_to(r, path), 0);
    // Removing the reel atom settles the 3-byte debt and feeds the free atom: 8 grows to 20 and
    // the counter reaches 12.
    EXPECT_EQ(r.remove_reel(), 12);
    EXPECT_EQ(size_of(r, free_), "20");
    ASSERT_EQ(save_to(r, path), 0);
    expect_media_kept(built, path);
}

// Regression: with several media-data atoms only the filler of the movie
// atom's own gap is merged, and the moved movie atom goes last.
TEST(MovFreeSpace, SeveralMediaDataAtomsStayWhereTheyAre) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "free:40", "mdat", "free:24", "mdat:50"};
    Built built = movfile::build(shape);
    // Offset of the second mdat atom (index 1) in the built file.
    const long long second = movfile::atom_offset(built.bytes, "mdat", 1);
    std::string path = write_scratch("mov_free_two_mdat", built.bytes);
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    // Only the free:40 between the movie atom and the first mdat counts (40 - 8 = 32). The free:24
    // between the two mdat atoms is not used.
    EXPECT_EQ(r.adjust_free_space(), 32);
    // fiel costs 10, so 32 - 10 = 22.
    EXPECT_EQ(r.add_fiel(), 22);
    ASSERT_EQ(save_to(r, path), 0);
    Bytes after = testsupport::read_file(path);
    EXPECT_EQ(movfile::atom_offset(after, "mdat", 1), second);
    EXPECT_EQ(r.move_moov_to_the_end(), orvex_mov_free_unlimited);
    std::vector<std::string> order;
    for (const std::string& s : layout_of(r)) order.push_back(s.substr(0, 4));
    // The placeholder and the old free atom stay as two atoms, the free atom between the two mdat
    // atoms stays, and the movie atom goes last.
    EXPECT_EQ(order, (std::vector<std::string>{"ftyp", "free", "free", "mdat", "free", "mdat", "moov"}));
    ASSERT_EQ(save_to(r, path), 0);
    after = testsupport::read_file(path);
    EXPECT_EQ(movfile::atom_offset(after, "mdat", 0), movfile::atom_offset(built.bytes, "mdat", 0));
    EXPECT_EQ(movfile::atom_offset(after, "mdat", 1), second);
    // Every byte from the second mdat to the end of the file is unchanged.
    EXPECT_TRUE(std::equal(built.bytes.begin() + second, built.bytes.end(), after.begin() + second));
    expect_media_kept(built, path);
}

// Regression: a move when the movie atom already lies behind the media
// data would put a placeholder in front of it.
TEST(MovFreeSpace, MoveIsANoOpWhenTheMovieAtomIsAlreadyLast) {
    FileShape shape;
    shape.layout = {"ftyp", "mdat", "moov"};
    MOVReader r;
    ASSERT_TRUE(open_bytes(r, movfile::build(shape).bytes));
    r.adjust_free_space();
    const auto before = layout_of(r);
    EXPECT_EQ(r.move_moov_to_the_end(), orvex_mov_free_unlimited);
    // The layout before and after the move is identical.
    EXPECT_EQ(layout_of(r), before);
}

TEST(MovFreeSpace, SaveRefusesWhatItCannotDoSafely) {
    FileShape shape;
    shape.layout = {"ftyp", "moov", "free:64", "mdat"};
    Built built = movfile::build(shape);
    std::string path = write_scratch("mov_free_refuse", built.bytes);
    // The media information is built directly and opened by path; its property interface reports
    // the counter in meta.free.
    auto info = std::make_shared<MOVInfo>(nullptr);
    ASSERT_TRUE(info->open(path.c_str()));
    orvex_mov_meta meta{};
    orvex_property get{orvex_prop_mov_meta, &meta};
    ASSERT_EQ(info->get_property(&get), 0);
    // 64 - 8 = 56.
    EXPECT_EQ(meta.free, 56);
    orvex_property add{orvex_mov_add_mdcv, &meta};
    // mdcv costs 32: 56 - 32 = 24, and a second mdcv gives 24 - 32 = -8. The command still returns
    // 0; only the counter shows the debt.
    EXPECT_EQ(info->set_property(&add), 0);
    EXPECT_EQ(meta.free, 24);
    EXPECT_EQ(info->set_property(&add), 0);
    EXPECT_EQ(meta.free, -8);
    orvex_property save{orvex_mov_save, nullptr};
    // With a negative counter the save is refused with orvex_mov_save_refused, and the file stays
    // as it was.
    EXPECT_EQ(info->set_property(&save), orvex_mov_save_refused);
    EXPECT_EQ(testsupport::read_file(path), built.bytes);

    // A file that cannot be opened for update reports it.
    MOVReader r;
    ASSERT_TRUE(r.open(path.c_str()));
    // A path that does not exist fails with open_failed; save does not create the file.
    EXPECT_EQ(r.save((path + ".gone").c_str()), orvex_error_code::open_failed);

    // A file that is gone cannot be opened for update.
    orvex_property remove{orvex_mov_remove_mdcv, &meta};
    // Removing one mdcv settles the debt, so the next save can only fail because the file has been
    // deleted.
    EXPECT_EQ(info->set_property(&remove), 0);
    std::remove(path.c_str());
    EXPECT_EQ(info->set_property(&save), orvex_error_code::open_failed);
}

// The shape has three 100-byte frames but a chunk-offset table of only two entries. The third
// sample has a size but offset 0, and an index past the last frame gives 0 for both offset and
// size.
TEST(MovFrameIndex, ChunkBeyondTheChunkTableHasNoOffset) {
    FileShape shape;
    shape.frames = 3;
    shape.chunks_listed = 2;
    Built built = movfile::build(shape);
    MOVReader r;
    ASSERT_TRUE(open_bytes(r, built.bytes));
    EXPECT_EQ(r.sample_offset(0, 0, 1), static_cast<uint64_t>(built.mdat_payload));
    EXPECT_EQ(r.sample_offset(0, 1, 1), static_cast<uint64_t>(built.mdat_payload + 100));
    EXPECT_EQ(r.sample_offset(0, 2, 1), 0u);
    EXPECT_EQ(r.sample_size(0, 2), 100u);
    EXPECT_EQ(r.sample_offset(0, 3, 1), 0u);
    EXPECT_EQ(r.sample_size(0, 3), 0u);
}
