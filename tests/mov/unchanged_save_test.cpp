// Opening a file through the media information, applying the record it
// reads and saving must leave every fixture as it was, and so must a
// metadata change undone before the save: the in-place save only rewrites
// what changed.
#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_meta.h"
#include "mov_test_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using movtest::quicktime_fixtures;

TEST(MovUnchangedSave, EveryFixtureStaysByteIdentical) {
    for (const std::string& name : quicktime_fixtures()) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mov_unchanged");
        const std::string path = testsupport::scratch_copy(name, dir);
        const auto original = testsupport::read_file(path);
        auto info = create_mov_info(path.c_str(), nullptr);
        ASSERT_TRUE(info);
        orvex_mov_meta meta{};
        orvex_property get{orvex_prop_mov_meta, &meta};
        ASSERT_EQ(info->get_property(&get), 0);
        const int64_t free_before = meta.free;
        orvex_property set{orvex_prop_mov_meta, &meta};
        ASSERT_EQ(info->set_property(&set), 0);
        orvex_property save{orvex_mov_save, nullptr};
        ASSERT_EQ(info->set_property(&save), 0);
        auto now = testsupport::read_file(path);
        ASSERT_EQ(now.size(), original.size());
        for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], original[i]) << "byte " << i;

        // An atom added and removed again leaves the same file too.
        orvex_property add{orvex_mov_add_gama, &meta};
        orvex_property remove{orvex_mov_remove_gama, &meta};
        if (meta.gama.present) continue;
        ASSERT_EQ(info->set_property(&add), 0);
        ASSERT_EQ(info->set_property(&remove), 0);
        EXPECT_EQ(meta.free, free_before);
        ASSERT_EQ(info->set_property(&save), 0);
        now = testsupport::read_file(path);
        ASSERT_EQ(now.size(), original.size());
        for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], original[i]) << "byte " << i;
    }
}
