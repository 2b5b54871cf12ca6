// Every committed QuickTime/MP4 fixture is read into a tree and written back
// over a copy of itself: the copy must stay byte-identical.
#include "mov_test_util.h"
#include "support/test_support.h"

#include "mov/atom.h"
#include "mov/mdat_atom.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::vector<std::string> fixtures() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture(""))) {
        std::string ext = e.path().extension().string();
        if (ext == ".mov" || ext == ".mp4") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FixtureRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureRoundTrip, WritesBackByteIdentical) {
    const std::string dir = testsupport::scratch_dir("mov_roundtrip_" + GetParam());
    const std::string copy = testsupport::scratch_copy(GetParam(), dir);
    auto root = movtest::read_tree_file(copy);
    ASSERT_TRUE(root) << atom_read_error();
    std::string problem;
    ASSERT_TRUE(atom_tree_writable(root.get(), &problem)) << problem;
    // Scribble over every byte outside the media payload first, so that a
    // write that skips bytes is caught, not only one that writes wrong ones.
    movtest::Bytes bytes = movtest::scribble_outside_media(testsupport::read_file(copy), root.get());
    ASSERT_TRUE(testsupport::write_file(copy, bytes));
    ASSERT_TRUE(movtest::save_tree(root.get(), copy));
    const movtest::Bytes original = testsupport::read_file(testsupport::fixture(GetParam()));
    const movtest::Bytes& expected = original;
    const movtest::Bytes after = testsupport::read_file(copy);
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], expected[i]) << "first difference at byte " << i;
}

INSTANTIATE_TEST_SUITE_P(AllFixtures, FixtureRoundTrip, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
