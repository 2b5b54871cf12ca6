// A tree edit saved in place, checked with outside tools: the file still
// reads in ffprobe with the change, and no media byte moved.
#include "mov_test_util.h"
#include "support/test_support.h"

#include "mov/filler_atoms.h"
#include "mov/fourcc.h"
#include "mov/moov_atom.h"

#include <gtest/gtest.h>

using mov::fourcc;

namespace {

std::string ffprobe(const std::string& args, const std::string& path) {
    return testsupport::run("ffprobe -v error " + args + " " + testsupport::shell_quote(path), 60).out;
}

// Removes the movie's user data and gives its bytes to the free atom behind
// the movie atom, so every byte from the media data on stays where it was.
TEST(TreeEditWithTools, UserDataRemovedFreeSpaceGrows) {
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("mov_tree_edit");
    const std::string path = testsupport::scratch_copy("prores_std_free.mov", dir);
    const std::string original = testsupport::fixture("prores_std_free.mov");
    ASSERT_NE(ffprobe("-show_entries format_tags=encoder -of csv=p=0", original).find("Lavf"), std::string::npos);

    auto root = movtest::read_tree_file(path);
    ASSERT_TRUE(root) << atom_read_error();
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")));
    ASSERT_TRUE(moov);
    MOVAtom* udta = moov->get_child(fourcc("udta"));
    ASSERT_TRUE(udta);
    const long long removed = udta->size();
    auto gone = moov->erase(udta);
    ASSERT_TRUE(gone);
    root->grow(-removed, false);
    auto* free_atom = dynamic_cast<FREEAtom*>(root->get_child(fourcc("free")));
    ASSERT_TRUE(free_atom);
    free_atom->grow(removed, true);
    EXPECT_EQ(root->size(), static_cast<long long>(testsupport::read_file(original).size()));
    ASSERT_TRUE(movtest::save_tree(root.get(), path));

    // ffprobe reads it, the tag is gone, every packet is where it was.
    EXPECT_EQ(ffprobe("-show_entries format_tags=encoder -of csv=p=0", path).find_first_not_of("\n"), std::string::npos);
    const std::string packets = "-show_entries packet=stream_index,pos,size,pts -of csv";
    EXPECT_EQ(ffprobe(packets, path), ffprobe(packets, original));
    EXPECT_NE(ffprobe(packets, path), "");

    // Bytes from the media data on are unchanged; the tree reads back.
    const auto before = testsupport::read_file(original), after = testsupport::read_file(path);
    ASSERT_EQ(before.size(), after.size());
    const long long mdat = root->get_child(fourcc("mdat"))->position();
    EXPECT_TRUE(std::equal(before.begin() + mdat, before.end(), after.begin() + mdat));
    auto again = movtest::read_tree_file(path);
    ASSERT_TRUE(again) << atom_read_error();
    EXPECT_EQ(again->get_child(fourcc("moov"))->get_child(fourcc("udta")), nullptr);
    EXPECT_EQ(again->get_child(fourcc("free"))->size(), free_atom->size());
}

}  // namespace
