// The free-space bookkeeping on its own: what it sets up on each layout, how
// the free atom takes up size changes of the movie atom, and the move of
// the movie atom behind the media data.
#include "file_test_util.h"

#include "mov/mov_atom_types.h"
#include "mov/mov_free_space.h"
#include "mov/mov_reader.h"

using movfile::FileShape;
using namespace mov::atom_id;

namespace {

std::vector<std::string> layout_of(MOVAtom* root) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < root->childs(); ++i) {
        MOVAtom* a = root->get_child(i);
        out.push_back(mov::fourcc_text(a->id()) + (a->id() == free_ ? ":" + std::to_string(a->size()) : ""));
    }
    return out;
}

// A file model over bytes that outlive it, with a bookkeeping of its own
// over the model's tree.
struct Model {
    movfile::Bytes bytes;
    MOVReader r;
    MOVFreeSpace space;
    explicit Model(std::vector<std::string> layout) {
        FileShape shape;
        shape.layout = std::move(layout);
        bytes = movfile::build(shape).bytes;
        MemoryReader reader(bytes);
        opened = r.open(&reader);
        space.reset(r.root());
    }
    bool opened = false;
};

TEST(MovFreeSpaceBook, SetUpPerLayout) {
    struct Case {
        std::vector<std::string> layout;
        bool set_up;
        int64_t counter;
        bool in_front;
        bool rebuilt;  // the filler was gathered into a new free atom
    };
    const Case cases[] = {
        {{"ftyp", "moov", "mdat"}, true, 0, true, false},
        {{"ftyp", "moov", "free:100", "mdat"}, true, 92, true, true},
        {{"ftyp", "mdat", "moov"}, true, orvex_mov_free_unlimited, false, false},
        {{"ftyp", "moov"}, false, 0, false, false},
    };
    for (const Case& c : cases) {
        Model m(c.layout);
        ASSERT_TRUE(m.opened);
        MOVFreeSpace& space = m.space;
        EXPECT_FALSE(space.done());
        EXPECT_EQ(space.set_up(), c.set_up) << c.layout.size();
        EXPECT_TRUE(space.done());
        EXPECT_EQ(space.counter(), c.counter);
        EXPECT_EQ(space.moov_in_front(), c.in_front);
        EXPECT_EQ(space.sizes_changed(), c.rebuilt);
    }
}

TEST(MovFreeSpaceBook, TheFreeAtomTakesUpTheMovieAtomsChanges) {
    Model m({"ftyp", "moov", "free:100", "mdat"});
    ASSERT_TRUE(m.opened);
    MOVReader& r = m.r;
    MOVFreeSpace& space = m.space;
    ASSERT_TRUE(space.set_up());
    MOVAtom* movie = r.root()->get_child(moov);

    movie->grow(10, false);
    space.finish(10);
    EXPECT_TRUE(space.sizes_changed());
    EXPECT_EQ(space.counter(), 82);
    EXPECT_EQ(layout_of(r.root()), (std::vector<std::string>{"ftyp", "moov", "free:90", "mdat"}));

    // More than the free atom holds: it keeps its header and the counter
    // says how far the layout is short.
    movie->grow(90, false);
    space.finish(90);
    EXPECT_EQ(space.counter(), -8);
    EXPECT_EQ(layout_of(r.root()), (std::vector<std::string>{"ftyp", "moov", "free:90", "mdat"}));

    movie->grow(-100, false);
    space.finish(-100);
    EXPECT_EQ(space.counter(), 92);
    EXPECT_EQ(layout_of(r.root()), (std::vector<std::string>{"ftyp", "moov", "free:100", "mdat"}));
}

TEST(MovFreeSpaceBook, ShrinkingWithoutAFreeAtomNeedsRoomForOne) {
    Model m({"ftyp", "moov", "mdat"});
    ASSERT_TRUE(m.opened);
    MOVReader& r = m.r;
    MOVFreeSpace& space = m.space;
    ASSERT_TRUE(space.set_up());
    for (long long change : {-1LL, -7LL}) EXPECT_FALSE(space.absorbable(change)) << change;
    for (long long change : {-8LL, -20LL, 0LL, 5LL}) EXPECT_TRUE(space.absorbable(change)) << change;
    r.root()->get_child(moov)->grow(-12, false);
    space.finish(-12);
    EXPECT_EQ(space.counter(), 4);
    EXPECT_EQ(layout_of(r.root()), (std::vector<std::string>{"ftyp", "moov", "free:12", "mdat"}));
}

TEST(MovFreeSpaceBook, MovingTheMovieAtomLeavesItsFootprint) {
    Model m({"ftyp", "moov", "mdat"});
    ASSERT_TRUE(m.opened);
    MOVReader& r = m.r;
    MOVFreeSpace& space = m.space;
    ASSERT_TRUE(space.set_up());
    const long long footprint = r.root()->get_child(moov)->size();
    EXPECT_TRUE(space.move_moov_to_the_end());
    EXPECT_EQ(space.counter(), orvex_mov_free_unlimited);
    EXPECT_FALSE(space.moov_in_front());
    EXPECT_TRUE(space.absorbable(-3));
    EXPECT_EQ(layout_of(r.root()),
              (std::vector<std::string>{"ftyp", "free:" + std::to_string(footprint), "mdat", "moov"}));
    EXPECT_FALSE(space.move_moov_to_the_end()) << "behind the media data it stays";
    space.finish(40);
    EXPECT_EQ(space.counter(), orvex_mov_free_unlimited - 40);
}

}  // namespace
