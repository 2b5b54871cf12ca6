// Frames whose slices are 1, 2, 4 or 8 macroblocks wide, as ffmpeg writes
// them on request (prores_ks -mbs_per_slice), at sizes that leave partial
// macroblocks and remainder slices: decoded whole as ffmpeg decodes them,
// by rectangle as the crop of the whole, and re-encoded in their own grid
// into frames ffmpeg reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "prores_oracle.h"
#include "prores_test_util.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct WidthCase {
    const char* name;
    const char* size;
    int mbs;  // slice width asked of ffmpeg
    int profile;
    bool is444;
    const char* extra;  // more ffmpeg options
};

// 200 pixels: 13 macroblocks, a row of full slices and then remainders
// (8+4+1, 4+4+4+1, 2 x 6 + 1, 13 x 1); 90 and 77 rows end in a partial
// macroblock row; 4:4:4 allows an odd width.
const WidthCase kCases[] = {
    {"mbs1_200x90", "200x90", 1, 3, false, ""},
    {"mbs2_200x90", "200x90", 2, 3, false, ""},
    {"mbs4_200x90", "200x90", 4, 3, false, ""},
    {"mbs8_200x90", "200x90", 8, 3, false, ""},
    {"mbs2_4444_251x77", "251x77", 2, 4, true, ""},
    {"mbs1_4444_251x77", "251x77", 1, 4, true, ""},
    {"mbs4_tff_200x96", "200x96", 4, 3, false, "-flags +ildct+ilme -field_order tt"},
    {"mbs1_bff_200x96", "200x96", 1, 2, false, "-flags +ildct+ilme -field_order bb"},
};

struct Pool {
    unsigned n = orvex_hardware_threads() < 2 ? 2 : orvex_hardware_threads();
    ORVEXThreadPool pool{n};
    ORVEXSemaphore sem{n};
};

// Planes of whole macroblocks (32 rows when interlaced) for a frame.
struct Padded {
    int pw = 0, ph = 0, pcw = 0;
    std::vector<uint16_t> plane[3];
    void* ptr[3];
    int pitch[3];
    Padded(int w, int h, bool is444) {
        pw = (w + 15) & ~15;
        ph = (h + 31) & ~31;
        pcw = is444 ? pw : pw / 2;
        for (int i = 0; i < 3; ++i) {
            plane[i].assign(size_t(i ? pcw : pw) * ph, 0xDEAD);
            ptr[i] = plane[i].data();
            pitch[i] = 2 * (i ? pcw : pw);
        }
    }
    uint16_t at(int p, int x, int y) const { return plane[p][size_t(y) * (p ? pcw : pw) + x]; }
};

int log2_of(int mbs) { return mbs == 8 ? 3 : mbs == 4 ? 2 : mbs == 2 ? 1 : 0; }

class ProresSliceWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ProresSliceWidths, DecodeWholeAndByRectangleAndReencodeInTheirGrid) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const WidthCase& c = GetParam();
    const std::string dir = testsupport::scratch_dir(std::string("slice_widths_") + c.name);
    prores_test::Reference ref;
    std::string error;
    const std::string options = "-c:v prores_ks -profile:v " + std::to_string(c.profile) + " -mbs_per_slice " +
                                std::to_string(c.mbs) + (c.is444 ? " -pix_fmt yuv444p10le " : " ") + c.extra;
    ASSERT_TRUE(prores_test::make_reference(dir, c.name, std::string("testsrc2=s=") + c.size + ":r=25", options, 1,
                                            c.is444 ? "yuv444p12le" : "yuv422p10le", ref, error))
        << error;
    const Bytes& stored = ref.frames[0];
    const int w = ref.width, h = ref.height, cw = c.is444 ? w : (w + 1) / 2;
    ASSERT_EQ(stored[ORVEXPRDecoder::kFrameStart + 7], log2_of(c.mbs) << 4) << "ffmpeg wrote another slice width";
    Pool p;

    // Whole, on the pool: as ffmpeg decodes it.
    ORVEXPRDecoder d;
    d.set_thread_pool(&p.pool, &p.sem);
    ASSERT_EQ(d.inspect(stored.data(), int(stored.size())), 1);
    ASSERT_EQ(d.decode(stored.data(), int(stored.size())), 1);
    EXPECT_EQ(d.slice_log2(), log2_of(c.mbs));
    Padded whole(w, h, c.is444);
    d.read(whole.ptr, whole.pitch, 3, 0);
    const uint16_t* r = reinterpret_cast<const uint16_t*>(ref.decoded.data());
    const int widths[3] = {w, cw, cw};
    for (int pl = 0; pl < 3; ++pl) {
        SCOPED_TRACE("plane " + std::to_string(pl));
        const auto s = prores_test::compare_plane(whole.plane[pl].data(), whole.pitch[pl] / 2, r, widths[pl], h,
                                                  !c.is444);
        r += size_t(widths[pl]) * h;
        EXPECT_GE(s.psnr, c.is444 ? 70.0 : 64.0);
        EXPECT_LE(s.max_diff, c.is444 ? 2 : 1);
    }

    // By rectangle, alone on the calling thread: the crop of the whole.
    ORVEXPRDecoder rd;
    const int rx = w / 3, ry = h / 3, rw = w / 3, rh = h / 4;
    ASSERT_EQ(rd.decode_rect(stored.data(), int(stored.size()), rx, ry, rw, rh), 1);
    ASSERT_GT(rd.w(), 0);
    EXPECT_LE(rd.x(), rx);
    EXPECT_GE(rd.x() + rd.w(), rx + rw);
    EXPECT_LT(rd.w(), (w + 15) & ~15) << "the rectangle took the whole row";
    Padded part(rd.w(), rd.h(), c.is444);
    rd.read_rect(part.ptr, part.pitch, 3, rd.x(), rd.y());
    size_t differ = 0;
    for (int pl = 0; pl < 3; ++pl) {
        const int sx = (pl && !c.is444) ? 2 : 1;
        for (int y = 0; y < rd.h() && rd.y() + y < h; ++y)
            for (int x = 0; x < rd.w() / sx && (rd.x() / sx + x) < (pl ? cw : w); ++x)
                differ += part.at(pl, x, y) != whole.at(pl, rd.x() / sx + x, rd.y() + y);
    }
    EXPECT_EQ(differ, 0u);

    // Re-encoded in its own grid from our decode: the same slice count
    // and width in each picture header, and ffmpeg reads the frame close
    // to what we gave it.
    oracle::Planes src;
    src.width = w;
    src.height = h;
    src.is444 = c.is444;
    for (int pl = 0; pl < 3; ++pl)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < (pl ? cw : w); ++x) src.plane[pl].push_back(whole.at(pl, x, y));
    const Bytes ours = oracle::encode(src, c.profile, d.field_order(), 0, &p.pool, &p.sem, nullptr, d.slice_log2());
    ASSERT_FALSE(ours.empty());
    size_t at_ours = ORVEXPRDecoder::kFrameStart, at_stored = ORVEXPRDecoder::kFrameStart;
    for (size_t pic = 0; pic < d.picture_count(); ++pic) {
        EXPECT_EQ(ours[at_ours + 7], stored[at_stored + 7]);
        EXPECT_EQ(oracle::be16(&ours[at_ours + 5]), oracle::be16(&stored[at_stored + 5]));
        at_ours += oracle::be32(&ours[at_ours + 1]);
        at_stored += oracle::be32(&stored[at_stored + 1]);
    }
    const std::string path = dir + "/ours.prores";
    ASSERT_TRUE(testsupport::write_file(path, ours));
    oracle::Planes theirs;
    ASSERT_TRUE(oracle::ffmpeg_decode_one(path, w, h, c.is444, theirs));
    EXPECT_GE(oracle::psnr(src, theirs, 0), 50.0);
    EXPECT_GE(oracle::chroma_psnr(src, theirs), 50.0);
    ORVEXPRDecoder again;
    ASSERT_EQ(again.decode(ours.data(), int(ours.size())), 1);
    EXPECT_EQ(again.slice_log2(), d.slice_log2());
}

INSTANTIATE_TEST_SUITE_P(Frames, ProresSliceWidths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// The encoder's own grid for every width: full slices then the remainder in
// halves, the width in each picture header, and an init outside 0..3
// refused.
TEST(ProresSliceWidthsEncoder, GridAndHeaderFollowTheWidth) {
    oracle::Planes src;
    src.width = 200;
    src.height = 40;
    for (int pl = 0; pl < 3; ++pl)
        for (int k = 0; k < src.plane_width(pl) * src.height; ++k) src.plane[pl].push_back(uint16_t(500 + k % 3000));
    const int per_row[4] = {13, 7, 4, 3};  // 13 x 1; 6 x 2 + 1; 3 x 4 + 1; 8 + 4 + 1
    for (int log2 = 0; log2 < 4; ++log2) {
        SCOPED_TRACE(log2);
        const Bytes f = oracle::encode(src, 2, 0, 0, nullptr, nullptr, nullptr, log2);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[ORVEXPRDecoder::kFrameStart + 7], log2 << 4);
        EXPECT_EQ(int(oracle::be16(&f[ORVEXPRDecoder::kFrameStart + 5])), 3 * per_row[log2]);
        ORVEXPRDecoder d;
        ASSERT_EQ(d.decode(f.data(), int(f.size())), 1);
        EXPECT_EQ(d.slice_log2(), log2);
    }
    ORVEXPREcnoder enc;
    EXPECT_FALSE(enc.init(200, 40, 4, 2, 0, -1));
    EXPECT_FALSE(enc.init(200, 40, 4, 2, 0, 4));
    EXPECT_TRUE(enc.init(200, 40, 4, 2, 0, 0));
}

}  // namespace
