// Atom tree: the container walk, the child lookup, editing operations and
// the media-data and filler atoms.
#include "mov_test_util.h"

#include "mov/atom_factory.h"
#include "mov/filler_atoms.h"
#include "mov/fourcc.h"
#include "mov/mdat_atom.h"
#include "mov/moov_atom.h"

#include <gtest/gtest.h>

using namespace movtest;
using mov::fourcc;

namespace {

// Builds an 18-byte colr atom: an 8-byte header, the four-character type "nclc" and three 16-bit
// values. Erasing two of them in the test below removes 36 bytes.
Bytes colr() {
    Bytes p;
    put4cc(p, "nclc");
    put16(p, 1);
    put16(p, 1);
    put16(p, 1);
    return atom("colr", p);
}

// Builds a 20-byte ftyp atom: the given major brand, the 32-bit minor version 0x200 and the same
// brand once more as the only compatible brand. The brand decides the QuickTime flag checked
// further down.
Bytes ftyp(const char* brand) {
    Bytes p;
    put4cc(p, brand);
    put32(p, 0x200);
    put4cc(p, brand);
    return atom("ftyp", p);
}

// Lookup by FourCC gives the child registered last for that FourCC. Erasing any child with that
// FourCC drops the entry, even an entry that named another child. After that the second child can
// still be erased through the list.
TEST(AtomTree, LastChildOfAFourCCIsFoundAndEraseDropsTheEntry) {
    auto root = read_tree(cat({atom("free", {}), atom("free", zeros(4))}));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->childs(), 2u);
    MOVAtom* first = root->get_child(0u);
    MOVAtom* second = root->get_child(1u);
    EXPECT_EQ(root->get_child(fourcc("free")), second);
    // An index equal to childs() is one past the end, so the lookup gives nullptr rather than
    // failing.
    EXPECT_EQ(root->get_child(root->childs()), nullptr);

    // erase hands back the detached atom, so the caller now holds it.
    auto removed = root->erase(first);
    EXPECT_EQ(removed.get(), first);
    EXPECT_EQ(root->get_child(fourcc("free")), nullptr);  // the entry named the second one
    EXPECT_EQ(root->childs(), 1u);
    EXPECT_EQ(root->erase(second).get(), second);  // no map entry left, still removed
    EXPECT_EQ(root->childs(), 0u);
    // The atom is no longer a child, so a second erase finds nothing and returns an empty result.
    EXPECT_FALSE(root->erase(second));
}

// One colr sits inside stbl in the first track and beside stbl in minf in the second track.
// Erasing by FourCC must find both at different depths. It must shrink each container between them
// and moov, but not the root.
TEST(AtomTree, EraseByFourCCAcrossTwoTracksShrinksEveryContainerBetween) {
    const Bytes trak1 = atom("trak", atom("mdia", atom("minf", atom("stbl", colr()))));
    const Bytes trak2 = atom("trak", atom("mdia", atom("minf", cat({colr(), atom("stbl", {})}))));
    const Bytes file = cat({ftyp("qt  "), atom("moov", cat({trak1, trak2})), atom("mdat", zeros(4))});
    auto root = read_tree(file);
    ASSERT_TRUE(root) << atom_read_error();
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")));
    ASSERT_TRUE(moov);
    // Sizes are taken before the erase so that each container's change can be checked as a
    // difference.
    const long long moov_before = moov->size();
    const long long trak1_before = moov->get_track(0)->size();
    const long long trak2_before = moov->get_track(1)->size();

    auto removed = root->erase(fourcc("colr"), false);
    ASSERT_TRUE(removed);
    // The returned atom reports 36, which is both 18-byte colr atoms together, and it is detached
    // from any parent.
    EXPECT_EQ(removed->size(), 36);
    EXPECT_EQ(removed->get_parent(), nullptr);
    EXPECT_EQ(root->size(), static_cast<long long>(file.size()));  // not shrunk
    EXPECT_EQ(moov->size(), moov_before - 36);
    EXPECT_EQ(moov->get_track(0)->size(), trak1_before - 18);
    EXPECT_EQ(moov->get_track(1)->size(), trak2_before - 18);
    MOVAtom* stbl = moov->get_track(0)->get_child(fourcc("mdia"))->get_child(fourcc("minf"))->get_child(fourcc("stbl"));
    ASSERT_TRUE(stbl);
    // With its only child gone, stbl is back to its bare 8-byte header.
    EXPECT_EQ(stbl->size(), 8);
    EXPECT_EQ(stbl->get_child(fourcc("colr")), nullptr);

    // The shrunk movie atom writes out as a consistent tree again.
    Bytes written = write_over(moov);
    // Reading the written bytes back checks that every shrunk size field still matches the bytes
    // that follow it.
    auto again = read_tree(written);
    ASSERT_TRUE(again) << atom_read_error();
    EXPECT_EQ(static_cast<long long>(written.size()), moov->size());
    // No colr is left anywhere, so this erase returns nothing.
    EXPECT_FALSE(root->erase(fourcc("colr"), true));
}

// Start: mdia 8, trak 16, moov 24 and mdat 10, so the root is 34. The 12-byte udta (8-byte header
// and 4 payload bytes) pushed with propagation grows every ancestor by 12: mdia 20, trak 28, moov
// 36 and root 46. The push_front without propagation grows only mdia, to 28.
TEST(AtomTree, InsertionsRegisterAndGrow) {
    auto root = read_tree(cat({atom("moov", atom("trak", atom("mdia", {}))), atom("mdat", zeros(2))}));
    ASSERT_TRUE(root);
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")));
    MOVAtom* mdia = moov->get_track(0)->get_child(fourcc("mdia"));
    ASSERT_TRUE(mdia);

    auto a = create_atom(fourcc("udta"), 0, 12, mdia);
    a->payload().assign(4, 7);
    mdia->push_back(a, true);
    EXPECT_EQ(mdia->size(), 20);
    EXPECT_EQ(moov->get_track(0)->size(), 28);
    EXPECT_EQ(moov->size(), 36);
    // 24 + 10 is the original moov and mdat, and 12 is the pushed udta. Unlike erase by FourCC,
    // this growth reaches the root.
    EXPECT_EQ(root->size(), 24 + 10 + 12);

    auto b = create_atom(fourcc("udta"), 0, 8, mdia);
    mdia->push_front(b, false);  // no propagation
    EXPECT_EQ(mdia->size(), 28);
    EXPECT_EQ(moov->size(), 36);
    EXPECT_EQ(mdia->get_child(0u), b.get());
    EXPECT_EQ(mdia->get_child(fourcc("udta")), b.get());  // the newest registration wins

    auto f = FREEAtom::create(fourcc("free"), 0, 16, root.get());
    root->insert_after(f, fourcc("moov"));
    EXPECT_EQ(root->get_child(1u), f.get());
    EXPECT_EQ(root->size(), 24 + 10 + 12);  // insert_after changes no size
    // No "none" child exists, so the atom goes to the end: moov, free, mdat, skip, which puts it
    // at index 3.
    root->insert_after(create_atom(fourcc("skip"), 0, 8, root.get()), fourcc("none"));
    EXPECT_EQ(root->get_child(3u)->id(), fourcc("skip"));
    // A null atom is ignored, and the child count stays at the two udta atoms.
    mdia->push_back(nullptr, true);
    EXPECT_EQ(mdia->childs(), 2u);
}

// Four empty 8-byte atoms make a root of 32. Erasing a and c returns a, which reports 16, the two
// 8-byte atoms together. The root keeps its size 32.
TEST(AtomTree, EraseListRemovesOnlyListedChildrenWithoutResizing) {
    auto root = read_tree(cat({atom("free", {}), atom("skip", {}), atom("wide", {}), atom("free", {})}));
    ASSERT_TRUE(root);
    MOVAtom* a = root->get_child(0u);
    MOVAtom* c = root->get_child(2u);
    auto removed = root->erase(std::list<MOVAtom*>{a, c});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(removed->size(), 16);
    EXPECT_EQ(root->childs(), 2u);
    EXPECT_EQ(root->size(), 32);
}

// moov and mdat take the QuickTime flag from the major brand: "mp42" clears it, while "qt  " or
// having no ftyp at all sets it. The ftyp atom itself always reports true.
TEST(AtomTree, QuickTimeFlagFollowsTheMajorBrand) {
    struct Case {
        Bytes file;
        bool moov_qt;
    };
    const Case cases[] = {
        {cat({ftyp("mp42"), atom("moov", {}), atom("mdat", {})}), false},
        {cat({ftyp("qt  "), atom("moov", {}), atom("mdat", {})}), true},
        {cat({atom("moov", {}), atom("mdat", {})}), true},
    };
    for (const Case& c : cases) {
        auto root = read_tree(c.file);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->get_child(fourcc("moov"))->qt(), c.moov_qt);
        EXPECT_EQ(root->get_child(fourcc("mdat"))->qt(), c.moov_qt);
        if (MOVAtom* f = root->get_child(fourcc("ftyp"))) {
            EXPECT_TRUE(f->qt());
        }
    }
}

// Layouts that must read and write back unchanged, byte for byte.
TEST(AtomTree, UnusualLayoutsRoundTrip) {
    // A size field of 1 means a 64-bit size follows the type. That size counts the 16-byte header
    // plus the 5 payload bytes.
    Bytes large_mdat;
    put32(large_mdat, 1);
    put4cc(large_mdat, "mdat");
    put64(large_mdat, 16 + 5);
    large_mdat.insert(large_mdat.end(), {1, 2, 3, 4, 5});
    Bytes large_udta;
    put32(large_udta, 1);
    put4cc(large_udta, "udta");
    put64(large_udta, 16 + 3);
    large_udta.insert(large_udta.end(), {9, 8, 7});
    Bytes large_tkhd;  // a typed atom with a 64-bit header stays raw
    put32(large_tkhd, 1);
    put4cc(large_tkhd, "tkhd");
    put64(large_tkhd, 16 + 84);
    // resize fills the payload with 0x11 up to 100 bytes, the 16-byte header plus the 84 bytes the
    // size field claims.
    large_tkhd.resize(100, 0x11);
    Bytes large_trak;  // a container with a 64-bit header keeps its children
    put32(large_trak, 1);
    put4cc(large_trak, "trak");
    // 28 is the 16-byte header plus the 12-byte udta child (8-byte header, 4 payload bytes).
    put64(large_trak, 16 + 12);
    {
        Bytes child = atom("udta", {1, 2, 3, 4});
        large_trak.insert(large_trak.end(), child.begin(), child.end());
    }

    struct Case {
        const char* what;
        Bytes file;
    };
    // In "all-zero header", trak holds a 9-byte udta followed by 12 zero bytes. In "ends 4 bytes
    // early", 4 bytes remain, too few for an 8-byte header.
    const Case cases[] = {
        {"64-bit mdat", cat({atom("moov", {}), large_mdat})},
        {"64-bit raw, typed and container atoms", cat({atom("moov", cat({large_udta, large_tkhd, large_trak})), atom("mdat", {})})},
        {"all-zero header fills its container", cat({atom("moov", atom("trak", cat({atom("udta", {5}), zeros(12)}))), atom("mdat", {})})},
        {"top-level list ends 4 bytes early", cat({atom("moov", {}), atom("mdat", {1}), zeros(4)})},
        {"zeros behind the last atom", cat({atom("moov", {}), atom("mdat", {1}), zeros(40)})},
        {"empty file", {}},
        {"unknown top-level atoms", cat({atom("uuid", zeros(20)), atom("moov", {}), atom("junk", {1, 2})})},
    };
    for (const Case& c : cases) {
        auto root = read_tree(c.file);
        ASSERT_TRUE(root) << c.what << ": " << atom_read_error();
        // Writing the tree over the buffer from scribble_outside_media must give back the original
        // file, byte for byte.
        EXPECT_EQ(write_over(root.get(), scribble_outside_media(c.file, root.get())), c.file) << c.what;
    }
}

TEST(AtomTree, ZerosBehindTheLastTopLevelAtomAreNoAtom) {
    // 1000 zero bytes follow mdat, and none of them becomes a third top-level child.
    auto root = read_tree(cat({atom("moov", {}), atom("mdat", {1}), zeros(1000)}));
    ASSERT_TRUE(root) << atom_read_error();
    EXPECT_EQ(root->childs(), 2u);
}

// Inside trak, a 9-byte udta leaves 12 zero bytes. They become one child with id 0 whose size is
// everything left in the container, 12.
TEST(AtomTree, ZeroHeaderAtomCoversTheRestOfItsContainer) {
    auto root = read_tree(cat({atom("moov", atom("trak", cat({atom("udta", {5}), zeros(12)}))), atom("mdat", {})}));
    ASSERT_TRUE(root);
    MOVAtom* trak = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")))->get_track(0);
    ASSERT_EQ(trak->childs(), 2u);
    EXPECT_EQ(trak->get_child(1u)->id(), 0);
    EXPECT_EQ(trak->get_child(1u)->size(), 12);
}

// A 32-bit size of 0 makes mdat run to the end of the file. size() keeps the 0, while
// stored_size() gives 8 + 6 = 14.
TEST(MediaData, SizeZeroRunsToTheEndAndIsWrittenWithItsSize) {
    Bytes mdat0;
    put32(mdat0, 0);
    put4cc(mdat0, "mdat");
    mdat0.insert(mdat0.end(), {1, 2, 3, 4, 5, 6});
    const Bytes file = cat({atom("moov", {}), mdat0});
    auto root = read_tree(file);
    ASSERT_TRUE(root) << atom_read_error();
    auto* mdat = dynamic_cast<MDATAtom*>(root->get_child(fourcc("mdat")));
    ASSERT_TRUE(mdat);
    EXPECT_EQ(mdat->size(), 0);
    EXPECT_EQ(mdat->stored_size(), 14);
    Bytes want = file;
    // The file is the 8-byte moov followed by mdat, so the low byte of mdat's size field is at
    // index 8 + 3 = 11.
    want[11] = 14;  // the size field now says 14
    EXPECT_EQ(write_over(root.get(), file), want);
}

TEST(MediaData, ExtendAppendsOnceAndUpdatesTheHeader) {
    Bytes large;
    put32(large, 1);
    put4cc(large, "mdat");
    put64(large, 16 + 2);
    large.insert(large.end(), {0xAB, 0xCD});
    // Both header forms are tried. For the 8-byte header the file is 8 + 10 = 18 bytes. For the
    // 64-bit one it is 8 + 18 = 26. In each case offset() starts at the file's end and moves 4 on
    // with the 4 appended bytes.
    for (bool big : {false, true}) {
        const Bytes file = cat({atom("moov", {}), big ? large : atom("mdat", {0xAB, 0xCD})});
        auto root = read_tree(file);
        ASSERT_TRUE(root);
        auto* mdat = dynamic_cast<MDATAtom*>(root->get_child(fourcc("mdat")));
        ASSERT_TRUE(mdat);
        EXPECT_EQ(mdat->large(), big);
        const long long end = static_cast<long long>(file.size());
        EXPECT_EQ(mdat->offset(), end);
        const unsigned char tc[4] = {0, 0, 0, 0x2A};
        mdat->extend(tc, 4);
        EXPECT_EQ(mdat->offset(), end + 4);

        Bytes once = write_over(root.get(), file);
        // Writing over the first result must change nothing, so the appended bytes are written
        // only once.
        Bytes twice = write_over(root.get(), once);
        EXPECT_EQ(once, twice);
        ASSERT_EQ(once.size(), file.size() + 4);
        EXPECT_EQ(once.back(), 0x2A);
        EXPECT_EQ(once[once.size() - 5], 0xCD);  // the old payload was passed over, not rewritten
        auto reread = read_tree(once);
        ASSERT_TRUE(reread);
        // The size written into the header must match what is read back, and after the extend
        // size() agrees with stored_size().
        EXPECT_EQ(dynamic_cast<MDATAtom*>(reread->get_child(fourcc("mdat")))->stored_size(), mdat->stored_size());
        EXPECT_EQ(mdat->size(), mdat->stored_size());
    }
}

TEST(MediaData, TruncatedLastMediaDataIsAccepted) {
    Bytes mdat = atom("mdat", zeros(100));
    mdat.resize(40);  // the recording stopped
    // The header claims 108 bytes but only 40 are present.
    auto root = read_tree(cat({atom("moov", {}), mdat}));
    ASSERT_TRUE(root) << atom_read_error();
    // The size comes from the header, not from the bytes actually present.
    EXPECT_EQ(root->get_child(fourcc("mdat"))->size(), 108);
}

TEST(Fillers, FreeAndSkipWriteZerosWideIsPassedOver) {
    const Bytes file = cat({atom("free", {1, 2, 3}), atom("skip", {4}), atom("wide", {5, 6})});
    auto root = read_tree(file);
    ASSERT_TRUE(root);
    // The output buffer starts as all 0xEE. free and skip payloads are written as zeros, while the
    // wide payload is left as it was in the buffer.
    Bytes out = write_over(root.get(), Bytes(file.size(), 0xEE));
    const Bytes want = cat({atom("free", zeros(3)), atom("skip", zeros(1)), atom("wide", {0xEE, 0xEE})});
    EXPECT_EQ(out, want);
}

TEST(TreeWritable, RefusesSizesTheHeaderCannotHold) {
    auto root = read_tree(cat({atom("moov", {}), atom("mdat", {1})}));
    ASSERT_TRUE(root);
    std::string why;
    EXPECT_TRUE(atom_tree_writable(root.get(), &why));
    // Growing by 2^32 makes mdat larger than its 32-bit size field can hold. The check must
    // refuse, and the reason must name mdat.
    root->get_child(fourcc("mdat"))->grow(0x100000000ll, true);
    EXPECT_FALSE(atom_tree_writable(root.get(), &why));
    EXPECT_NE(why.find("mdat"), std::string::npos);
}

}  // namespace

namespace {

// Only a top-level media-data atom is passed over on write; one nested in a
// container could move with it, so it is kept (and written) as bytes.
TEST(MediaData, NestedMediaDataIsKeptAsBytes) {
    const Bytes file = cat({atom("moov", atom("trak", atom("mdat", {1, 2, 3}))), atom("mdat", {4})});
    auto root = read_tree(file);
    ASSERT_TRUE(root) << atom_read_error();
    MOVAtom* trak = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")))->get_track(0);
    EXPECT_FALSE(dynamic_cast<MDATAtom*>(trak->get_child(fourcc("mdat"))));
    EXPECT_TRUE(dynamic_cast<MDATAtom*>(root->get_child(fourcc("mdat"))));
    // An mdat made by create_atom with no parent is still an MDATAtom.
    EXPECT_TRUE(dynamic_cast<MDATAtom*>(create_atom(fourcc("mdat"), 0, 8, nullptr).get()));
    EXPECT_EQ(write_over(root.get(), scribble_outside_media(file, root.get())), file);
}

}  // namespace
