// Mastering-display values set through the record (not only the defaults of
// a new atom) are what ffprobe and mediainfo read from the saved file, on a
// file with room in front of the media data and on one whose movie atom
// lies behind it.
#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_meta.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testsupport::run;
using testsupport::shell_quote;

TEST(MovMasteringTools, ValuesSetThroughTheRecordReachTheTools) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    for (const char* name : {"prores_std_free.mov", "prores_hq_moov_end.mov"}) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mov_mastering");
        const std::string path = testsupport::scratch_copy(name, dir);
        {
            auto info = create_mov_info(path.c_str(), nullptr);
            ASSERT_TRUE(info);
            orvex_mov_meta meta{};
            orvex_property read{orvex_prop_mov_meta, &meta};
            ASSERT_EQ(info->get_property(&read), 0);
            orvex_property add{orvex_mov_add_mdcv, &meta};
            ASSERT_EQ(info->set_property(&add), 0);
            ASSERT_GE(meta.free, 0);
            // BT.2020 display (green, blue, red), D65, 4000 and 0.005 cd/m2.
            meta.mdcv = {1, {8500, 39850, 6550, 2300, 35400, 14600}, {15635, 16450}, 40000000, 50};
            ASSERT_EQ(info->set_property(&read), 0);
            orvex_property save{orvex_mov_save, nullptr};
            ASSERT_EQ(info->set_property(&save), 0);
        }
        const auto probe = run("ffprobe -v error -select_streams v:0 -show_streams " + shell_quote(path), 60);
        ASSERT_EQ(probe.status, 0);
        for (const char* want : {"red_x=35400/50000", "red_y=14600/50000", "green_x=8500/50000",
                                 "green_y=39850/50000", "blue_x=6550/50000", "blue_y=2300/50000",
                                 "white_point_x=15635/50000", "white_point_y=16450/50000",
                                 "max_luminance=40000000/10000", "min_luminance=50/10000"})
            EXPECT_NE(probe.out.find(want), std::string::npos) << want << "\n" << probe.out;
        const auto mi = run("mediainfo --Inform='Video;%MasteringDisplay_ColorPrimaries%|%MasteringDisplay_Luminance%' " +
                                shell_quote(path),
                            60);
        EXPECT_NE(mi.out.find("BT.2020"), std::string::npos) << mi.out;
        EXPECT_NE(mi.out.find("min: 0.0050 cd/m2, max: 4000 cd/m2"), std::string::npos) << mi.out;
    }
}
