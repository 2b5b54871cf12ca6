// Bytes behind the last atom that the atom walk never read (it stops at an
// all-zero header, but data may follow) belong to no atom we know: a save
// that would put atoms there is refused and the file keeps every byte. (A
// moved movie atom was once written over such a tail; the job exited 0 and
// the file no longer opened.)
#include "mov/mov_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string with_tail(const std::string& fixture, const std::string& dir) {
    Bytes bytes = testsupport::read_file(testsupport::fixture(fixture));
    bytes.insert(bytes.end(), 8, 0);  // ends the walk
    for (int i = 0; i < 4000; ++i) bytes.push_back(static_cast<unsigned char>(i * 7 + 1));
    const std::string path = dir + "/" + fixture;
    testsupport::write_file(path, bytes);
    return path;
}

}  // namespace

TEST(MovUnreadTail, SavesThatWouldReachTheTailAreRefused) {
    const std::string dir = testsupport::scratch_dir("mov_unread_tail");
    struct Case {
        const char* fixture;
        const char* what;
        std::function<void(MOVReader&)> edit;
        bool saves;  // stays in front of the tail
    };
    const Case cases[] = {
        {"prores_lt_faststart.mov", "movie atom moved behind the media data",
         [](MOVReader& r) { r.move_moov_to_the_end(); }, false},
        {"prores_hq_moov_end.mov", "movie atom at the end grows",
         [](MOVReader& r) { r.add_nclc(), r.set_nclc(9, 16, 9); }, false},
        {"prores_std_free.mov", "an addition that fits the free atom",
         [](MOVReader& r) { r.add_nclc(), r.set_nclc(9, 16, 9); }, true},
    };
    for (const Case& c : cases) {
        const std::string path = with_tail(c.fixture, dir);
        const Bytes before = testsupport::read_file(path);
        MOVReader r;
        ASSERT_TRUE(r.open(path.c_str())) << c.what;
        r.adjust_free_space();
        c.edit(r);
        const int result = r.save(path.c_str());
        const Bytes after = testsupport::read_file(path);
        if (!c.saves) {
            EXPECT_NE(result, 0) << c.what;
            EXPECT_EQ(after, before) << c.what;
            continue;
        }
        EXPECT_EQ(result, 0) << c.what;
        ASSERT_EQ(after.size(), before.size()) << c.what;
        EXPECT_TRUE(std::equal(before.end() - 4008, before.end(), after.end() - 4008)) << c.what << ": tail changed";
        MOVReader again;
        EXPECT_TRUE(again.open(path.c_str())) << c.what;
    }
}
