// Re-encoding a rectangle into a stored frame's slot: decode the slices
// that meet a region, change their pixels, encode them to the slot's
// budget and merge. Every other slice keeps its coded bytes, the frame
// keeps its slot, and ffmpeg reads the result.
#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "codecs/prores_picture.h"
#include "codecs/prores_slice.h"
#include "prores_oracle.h"
#include "prores_test_util.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;
using oracle::be16;
using oracle::be32;

struct MergeCase {
    const char* name;
    const char* source;
    const char* options;  // ffmpeg encoder options of the stored frame
    bool is444;
    int profile;  // ours, for the re-encode
    int x, y, w, h;
    double floor;  // luma PSNR inside the rectangle (the whole-frame floor of the profile)
};

const MergeCase kCases[] = {
    {"hq_486", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3", false, 2, 100, 60, 200, 90, 70},
    {"4444_486", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", true, 1, 300, 200,
     150, 40, 70},
    {"hq_tff_486", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3 -flags +ildct+ilme -field_order tt", false,
     2, 200, 100, 100, 100, 70},
    {"hq_bff_486", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3 -flags +ildct+ilme -field_order bb", false,
     2, 0, 0, 64, 64, 70},
    {"hq_bff_middle", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3 -flags +ildct+ilme -field_order bb",
     false, 2, 200, 100, 100, 100, 70},
    {"hq_top_left", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3", false, 2, 0, 0, 64, 64, 70},
    // The right end of a 720-pixel row: the slices of 4 and 1 macroblocks.
    {"hq_right_edge", "testsrc2=s=720x486:r=25", "-c:v prores_ks -profile:v 3", false, 2, 650, 400, 60, 86, 70},
    // Narrower slices, merged in their own grid; 200 x 90 ends in partial
    // macroblocks and, for 2 and 4, a 1-macroblock slice at the right.
    {"hq_mbs1_200x90", "testsrc2=s=200x90:r=25", "-c:v prores_ks -profile:v 3 -mbs_per_slice 1", false, 2, 50, 20,
     60, 30, 70},
    {"hq_mbs2_right_edge", "testsrc2=s=200x90:r=25", "-c:v prores_ks -profile:v 3 -mbs_per_slice 2", false, 2, 150,
     50, 50, 40, 70},
    {"hq_mbs4_200x90", "testsrc2=s=200x90:r=25", "-c:v prores_ks -profile:v 3 -mbs_per_slice 4", false, 2, 70, 10,
     40, 40, 70},
    {"4444_mbs2_251x77", "testsrc2=s=251x77:r=25", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -mbs_per_slice 2",
     true, 1, 100, 30, 40, 20, 70},
    {"hq_tff_mbs4", "testsrc2=s=200x96:r=25",
     "-c:v prores_ks -profile:v 3 -mbs_per_slice 4 -flags +ildct+ilme -field_order tt", false, 2, 60, 30, 60, 40, 70},
};

struct Pool {
    unsigned n = orvex_hardware_threads();
    ORVEXThreadPool pool{n};
    ORVEXSemaphore sem{n};
};

// The decoded rectangle as tight planes (stream's chroma layout).
struct RectPlanes {
    int w = 0, h = 0, chroma_w = 0;
    std::vector<uint16_t> plane[3];
    void* ptr[3];
    int pitch[3];
    void allocate(int width, int height, bool is444) {
        w = width;
        h = height;
        chroma_w = is444 ? width : width / 2;
        for (int i = 0; i < 3; ++i) {
            const int pw = i ? chroma_w : w;
            plane[i].assign(size_t(pw) * h, 0);
            ptr[i] = plane[i].data();
            pitch[i] = 2 * pw;
        }
    }
};

// Offsets of each picture and, per picture, each slice's (offset, size).
struct FrameLayout {
    std::vector<std::vector<std::pair<size_t, uint32_t>>> slices;
};
FrameLayout layout(const Bytes& frame, int pictures) {
    FrameLayout l;
    size_t p = 156;
    for (int i = 0; i < pictures; ++i) {
        const uint32_t size = be32(&frame[p + 1]);
        const uint32_t n = be16(&frame[p + 5]);
        size_t offset = p + 8 + 2 * n;
        l.slices.emplace_back();
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t s = be16(&frame[p + 8 + 2 * k]);
            l.slices.back().push_back({offset, s});
            offset += s;
        }
        p += size;
    }
    return l;
}

class ProresMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ProresMerge, RectangleReencodedIntoItsSlot) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const MergeCase& c = GetParam();
    const std::string dir = testsupport::scratch_dir(std::string("prores_merge_") + c.name);
    prores_test::Reference ref;
    std::string error;
    ASSERT_TRUE(prores_test::make_reference(dir, c.name, c.source, c.options, 1,
                                            c.is444 ? "yuv444p12le" : "yuv422p10le", ref, error))
        << error;
    const Bytes stored = ref.frames[0];
    const int slot = int(stored.size());
    Pool p;

    ORVEXPRDecoder dec;
    dec.set_thread_pool(&p.pool, &p.sem);
    ASSERT_EQ(dec.decode_rect(stored.data(), slot, c.x, c.y, c.w, c.h), 1);
    ASSERT_GT(dec.w(), 0);
    const int pictures = dec.field_order() ? 2 : 1;
    ASSERT_EQ(dec.picture_count(), size_t(pictures));

    // The changed picture: the decoded rectangle, inverted.
    RectPlanes rect;
    rect.allocate(dec.w(), dec.h(), dec.is_444());
    dec.read_rect(rect.ptr, rect.pitch, 3, dec.x(), dec.y());
    for (auto& plane : rect.plane)
        for (auto& v : plane) v = uint16_t(4095 - v);

    ORVEXPREcnoder enc;
    enc.set_thread_pool(&p.pool, &p.sem);
    ASSERT_TRUE(enc.init(dec.w(), dec.h(), dec.is_444() ? 5 : 4, c.profile, dec.field_order(), dec.slice_log2()));
    const int64_t budget = ORVEXPREcnoder::slot_budget(stored.data(), stored.size(), dec);
    ASSERT_GT(budget, 156);
    const int32_t encoded = enc.encode_to_budget(rect.ptr, rect.pitch, 3, budget);
    ASSERT_GT(encoded, 0);
    EXPECT_LE(encoded, budget);

    Bytes merged = stored;
    merged.resize(stored.size() + 64, 0x5A);  // guard bytes behind the slot
    ASSERT_EQ(enc.read(merged.data(), slot, &dec), uint32_t(slot));
    for (size_t i = stored.size(); i < merged.size(); ++i) ASSERT_EQ(merged[i], 0x5A) << "wrote past the slot";
    merged.resize(stored.size());

    // Size word = slot; frame header untouched; untouched slices identical.
    EXPECT_EQ(be32(merged.data()), uint32_t(slot));
    EXPECT_EQ(0, std::memcmp(merged.data() + 4, stored.data() + 4, 152));
    const FrameLayout before = layout(stored, pictures), after = layout(merged, pictures);
    size_t end = 156;
    for (int i = 0; i < pictures; ++i) {
        const auto& slices = dec.picture(size_t(i))->slices();
        ASSERT_EQ(before.slices[size_t(i)].size(), slices.size());
        ASSERT_EQ(after.slices[size_t(i)].size(), slices.size());
        int kept = 0;
        for (size_t k = 0; k < slices.size(); ++k) {
            if (!slices[k]->is_final()) continue;
            ++kept;
            const auto a = before.slices[size_t(i)][k], b = after.slices[size_t(i)][k];
            ASSERT_EQ(a.second, b.second) << "slice " << k;
            ASSERT_EQ(0, std::memcmp(&stored[a.first], &merged[b.first], a.second)) << "slice " << k;
        }
        EXPECT_GT(kept, 0);
        const auto& last = after.slices[size_t(i)].back();
        end = last.first + last.second;
    }
    EXPECT_LE(end, size_t(slot));

    // ffmpeg: bit-identical outside the rectangle, close to the changed
    // picture inside.
    const std::string before_path = dir + "/before.prores", after_path = dir + "/after.prores";
    ASSERT_TRUE(testsupport::write_file(before_path, stored));
    ASSERT_TRUE(testsupport::write_file(after_path, merged));
    oracle::Planes a, b;
    ASSERT_TRUE(oracle::ffmpeg_decode_one(before_path, ref.width, ref.height, c.is444, a));
    ASSERT_TRUE(oracle::ffmpeg_decode_one(after_path, ref.width, ref.height, c.is444, b));
    const int rx = dec.x(), ry = dec.y(), rx1 = dec.x() + dec.w(), ry1 = dec.y() + dec.h();
    double se = 0;
    size_t inside = 0, outside_diff = 0;
    const double peak = double((1 << b.depth) - 1);
    for (int pl = 0; pl < 3; ++pl) {
        const int scale = (pl && !c.is444) ? 2 : 1;
        const int pw = b.plane_width(pl);
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < pw; ++x) {
                const size_t at = size_t(y) * pw + x;
                const bool in = x * scale >= rx && x * scale < rx1 && y >= ry && y < ry1;
                if (!in) {
                    outside_diff += a.plane[pl][at] != b.plane[pl][at];
                } else if (pl == 0) {
                    const uint16_t want = oracle::reference_sample(
                        rect.plane[0][size_t(y - ry) * rect.w + (x - rx)], b.depth);
                    const double d = double(want) - double(b.plane[0][at]);
                    se += d * d;
                    ++inside;
                }
            }
    }
    EXPECT_EQ(outside_diff, 0u);
    ASSERT_GT(inside, 0u);
    const double psnr = se == 0 ? 200 : 10 * std::log10(peak * peak / (se / double(inside)));
    // The rectangle must come out as well as a whole frame of its profile,
    // unless the stored frame itself spent so few bytes there that its own
    // pixels were coarser (the budget is what the stored slices took).
    oracle::Planes source;
    ASSERT_TRUE(oracle::make_source(dir, ref.width, ref.height, c.is444, false, source));
    double stored_se = 0;
    size_t stored_n = 0;
    for (int y = ry; y < std::min(ry1, ref.height); ++y)
        for (int x = rx; x < std::min(rx1, ref.width); ++x) {
            const size_t at = size_t(y) * ref.width + x;
            const double d = double(oracle::reference_sample(source.plane[0][at], a.depth)) - double(a.plane[0][at]);
            stored_se += d * d;
            ++stored_n;
        }
    const double stored_psnr =
        stored_se == 0 ? 200 : 10 * std::log10(peak * peak / (stored_se / double(stored_n)));
    RecordProperty("psnr_inside", std::to_string(psnr) + " stored " + std::to_string(stored_psnr));
    EXPECT_GE(psnr, std::min(c.floor, stored_psnr)) << "stored frame there: " << stored_psnr << " dB";

    // A slot one byte shorter than the merged frame's content is refused
    // before anything is written.
    Bytes untouched = stored;
    EXPECT_EQ(enc.read(untouched.data(), int(end) - 1, &dec), 0u);
    EXPECT_EQ(untouched, stored);
}

INSTANTIATE_TEST_SUITE_P(Frames, ProresMerge, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// An HQ frame of our own making, for the checks that need no ffmpeg.
Bytes own_frame(int width, int height, int interlace, oracle::Planes* source = nullptr) {
    oracle::Planes p;
    p.width = width;
    p.height = height;
    for (int i = 0; i < 3; ++i) {
        const int w = p.plane_width(i);
        p.plane[i].resize(size_t(w) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w; ++x) p.plane[i][size_t(y) * w + x] = uint16_t(600 + (x * 7 + y * 13 + i * 300) % 2800);
    }
    if (source) *source = p;
    return oracle::encode(p, 2, interlace);
}

TEST(ProresMergeLimits, NothingIsMergedWhenTheRectangleCannotFit) {
    const Bytes stored = own_frame(720, 486, 1);
    ASSERT_FALSE(stored.empty());
    ORVEXPRDecoder dec;
    ASSERT_EQ(dec.decode_rect(stored.data(), int(stored.size()), 0, 0, 720, 240), 1);
    RectPlanes rect;
    rect.allocate(dec.w(), dec.h(), false);
    dec.read_rect(rect.ptr, rect.pitch, 3, dec.x(), dec.y());

    ORVEXPREcnoder enc;
    ASSERT_TRUE(enc.init(dec.w(), dec.h(), 4, 2, dec.field_order()));
    // A budget below the headers of the rectangle's slices cannot be met.
    EXPECT_EQ(enc.encode_to_budget(rect.ptr, rect.pitch, 3, 2000), -1);
    Bytes frame = stored;
    EXPECT_EQ(enc.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);

    // A plain encode that failed is not merged either.
    enc.set_target_size(500);
    EXPECT_EQ(enc.encode(rect.ptr, rect.pitch, 3, true), -1);
    EXPECT_EQ(enc.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);

    // An encoder built for another rectangle does not match the decoded
    // slices.
    ORVEXPREcnoder other;
    ASSERT_TRUE(other.init(dec.w() - 16, dec.h(), 4, 2, dec.field_order()));
    ASSERT_GT(other.encode(rect.ptr, rect.pitch, 3, true), 0);
    EXPECT_EQ(other.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);
    // Nor one with slices of another width.
    ORVEXPREcnoder narrow;
    ASSERT_TRUE(narrow.init(dec.w(), dec.h(), 4, 2, dec.field_order(), 2));
    ASSERT_GT(narrow.encode(rect.ptr, rect.pitch, 3, true), 0);
    EXPECT_EQ(narrow.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);
    ORVEXPREcnoder progressive;
    ASSERT_TRUE(progressive.init(dec.w(), dec.h(), 4, 2, 0));
    ASSERT_GT(progressive.encode(rect.ptr, rect.pitch, 3, true), 0);
    EXPECT_EQ(progressive.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);
    EXPECT_EQ(enc.read(frame.data(), int(frame.size()), nullptr), 0u);
}

TEST(ProresMergeLimits, ARegionThatMeetsNoSliceLeavesTheFrameAsStored) {
    const Bytes stored = own_frame(720, 486, 0);
    ASSERT_FALSE(stored.empty());
    ORVEXPRDecoder dec;
    ASSERT_EQ(dec.decode_rect(stored.data(), int(stored.size()), 5000, 5000, 10, 10), 1);
    EXPECT_EQ(dec.w(), 0);
    EXPECT_EQ(dec.rect_size(), 156 + 8);
    // The encoder has nothing to code for an empty rectangle ...
    ORVEXPREcnoder enc;
    EXPECT_FALSE(enc.init(dec.w(), dec.h(), 4, 2, 0));
    Bytes frame = stored;
    EXPECT_EQ(enc.read(frame.data(), int(frame.size()), &dec), 0u);
    EXPECT_EQ(frame, stored);
    // ... and a picture without slices merges back the stored picture
    // byte for byte.
    PRPicture empty(0);
    empty.init(0, 0, 4, 2, 1000, 1000);
    Bytes picture(stored.size(), 0);
    const uint32_t size = empty.write_picture(picture.data(), *dec.picture(0));
    ASSERT_EQ(size, stored.size() - 156);
    EXPECT_EQ(0, std::memcmp(picture.data(), stored.data() + 156, size));
}

TEST(ProresMergeLimits, BudgetFollowsTheSlot) {
    const Bytes stored = own_frame(320, 240, 0);
    ORVEXPRDecoder dec;
    ASSERT_EQ(dec.decode_rect(stored.data(), int(stored.size()), 0, 0, 16, 16), 1);
    const int64_t tight = ORVEXPREcnoder::slot_budget(stored.data(), stored.size(), dec);
    EXPECT_EQ(tight, dec.rect_size());
    // Free bytes behind the frame in its slot add to the budget.
    Bytes slot = stored;
    slot.resize(stored.size() + 1000, 0);
    EXPECT_EQ(ORVEXPREcnoder::slot_budget(slot.data(), slot.size(), dec), tight + 1000);
    // A frame larger than the slot it was read from is refused.
    EXPECT_EQ(ORVEXPREcnoder::slot_budget(stored.data(), stored.size() - 1, dec), -1);
    Bytes junk(200, 0);
    EXPECT_EQ(ORVEXPREcnoder::slot_budget(junk.data(), junk.size(), dec), -1);
}

// Our own frames, decoded by our decoder and by ffmpeg: the two decoders
// agree as closely as they do on ffmpeg's frames.
TEST(ProresEncodeRoundTrip, OurDecoderReadsOurFramesLikeFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("prores_encode_roundtrip");
    struct Case {
        int width, height;
        bool is444;
        int profile, interlace;
    } cases[] = {{720, 486, false, 2, 0}, {720, 486, true, 1, 1}, {1000, 562, false, 3, 2}, {1000, 562, true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " profile " + std::to_string(c.profile) + " interlace " +
                     std::to_string(c.interlace));
        oracle::Planes src;
        ASSERT_TRUE(oracle::make_source(dir, c.width, c.height, c.is444, true, src));
        const Bytes frame = oracle::encode(src, c.profile, c.interlace);
        ASSERT_FALSE(frame.empty());
        const std::string path = dir + "/rt.prores";
        ASSERT_TRUE(testsupport::write_file(path, frame));
        oracle::Planes ff;
        ASSERT_TRUE(oracle::ffmpeg_decode_one(path, c.width, c.height, c.is444, ff));

        ORVEXPRDecoder dec;
        ASSERT_EQ(dec.decode(frame.data(), int(frame.size())), 1);
        const int pw = (c.width + 15) / 16 * 16, ph = (c.height + 31) / 32 * 32;
        std::vector<uint16_t> planes[3];
        void* ptr[3];
        int pitch[3];
        for (int i = 0; i < 3; ++i) {
            const int w = i && !c.is444 ? pw / 2 : pw;
            planes[i].assign(size_t(w) * ph, 0);
            ptr[i] = planes[i].data();
            pitch[i] = 2 * w;
        }
        dec.read(ptr, pitch, 3, 0);
        for (int i = 0; i < 3; ++i) {
            const int w = i && !c.is444 ? (c.width + 1) / 2 : c.width;
            const prores_test::PlaneStats s = prores_test::compare_plane(
                planes[i].data(), pitch[i] / 2, ff.plane[i].data(), w, c.height, !c.is444);
            if (!c.is444) {
                EXPECT_GE(s.psnr, 64) << "plane " << i;
                EXPECT_LE(s.max_diff, 1) << "plane " << i;
                EXPECT_GE(s.within_one, 0.99) << "plane " << i;
            } else {
                // At 12 bits the two inverse transforms part by a few
                // units on the finest quantisation (scale 1 of 4444 and
                // XQ): close, not within the 10-bit tolerance.
                EXPECT_GE(s.psnr, 66) << "plane " << i;
            }
        }
    }
}

}  // namespace
