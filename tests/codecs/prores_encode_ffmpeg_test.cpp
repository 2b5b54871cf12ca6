// Frames from our ProRes encoder decoded by ffmpeg: quality floors per
// profile, field order, odd sizes, sizes within the profile's budget, and
// quality against ffmpeg's own prores_ks at no more than its size.
#include "codecs/prores_encoder.h"
#include "codecs/rate_control.h"
#include "prores_oracle.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Bytes = std::vector<unsigned char>;
using oracle::Planes;

// Minimum PSNR in dB for one profile on the 1080p test pattern, luma and chroma.
struct Floor {
    int profile;
    double luma;
    double chroma;  // 0: not checked
};
// testsrc2 at 1080p.
const Floor kFloors[] = {
    {0, 80, 66}, {1, 70, 66}, {2, 70, 0}, {3, 62, 0}, {4, 55, 0}, {5, 36, 0},
};

// Profiles 0 and 1 are the 4:4:4 ones in this encoder's numbering, the rest 4:2:2; the noisy test
// pairs profile 2 with prores_ks profile 3 and profile 1 with prores_ks profile 4.
bool is444_profile(int profile) { return profile <= 1; }

// The names follow the "/f%04d.prores" pattern that the whole directory is later decoded with,
// e.g. index 1 gives "/f0001.prores".
std::string frame_name(const std::string& dir, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.prores", index);
    return dir + name;
}

// n is declared first, so it is set before pool and sem use it: one thread and one permit per
// hardware thread.
struct Pool {
    unsigned n = orvex_hardware_threads();
    ORVEXThreadPool pool{n};
    ORVEXSemaphore sem{n};
};

TEST(ProresEncodeFfmpeg, TestPatternAt1080MeetsEachProfilesFloor) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("prores_encode_1080");
    Planes src[2];
    // src[0] is 4:2:2 and src[1] is 4:4:4, so src[is444] picks the matching source; the last
    // argument of make_source asks for noise.
    ASSERT_TRUE(oracle::make_source(dir, 1920, 1080, false, false, src[0]));
    ASSERT_TRUE(oracle::make_source(dir, 1920, 1080, true, false, src[1]));
    Pool p;
    for (const Floor& f : kFloors) {
        for (int interlace = 0; interlace < 3; ++interlace) {
            const bool is444 = is444_profile(f.profile);
            const std::string name = "profile " + std::to_string(f.profile) + " interlace " + std::to_string(interlace);
            SCOPED_TRACE(name);
            const Bytes frame = oracle::encode(src[is444], f.profile, interlace, 0, &p.pool, &p.sem);
            ASSERT_FALSE(frame.empty());
            // frame_size packs its result, and the upper 32 bits are taken here as the maximum
            // frame size; interlaced frames are budgeted per 540-row field.
            const uint64_t sizes = RateControl::frame_size(f.profile, 1920, interlace ? 540 : 1080, 0, is444);
            // For fields the 156-byte frame overhead is removed, the rest rounded down to an even
            // count and the overhead added back, e.g. a field maximum of 1000157 allows 156 +
            // 1000000 bytes.
            const uint64_t max = interlace ? 156 + 2 * (((sizes >> 32) - 156) / 2) : sizes >> 32;
            EXPECT_LE(frame.size(), max) << "above the profile's maximum";
            const std::string path = dir + "/p" + std::to_string(f.profile) + "_" + std::to_string(interlace) + ".prores";
            ASSERT_TRUE(oracle::save_frame(path, frame));
            Planes dec;
            ASSERT_TRUE(oracle::ffmpeg_decode_one(path, 1920, 1080, is444, dec));
            const double luma = oracle::psnr(src[is444], dec, 0);
            // The PSNR is recorded in the test report for every profile and interlace mode, even
            // when it passes.
            RecordProperty("psnr " + name, std::to_string(luma));
            EXPECT_GE(luma, f.luma);
            // A chroma floor of 0 skips the chroma check for that profile.
            if (f.chroma > 0) {
                EXPECT_GE(oracle::chroma_psnr(src[is444], dec), f.chroma);
            }
        }
    }
}

// Every profile, progressive and both field orders, at a standard-definition
// size (7 slices a row, the last of 4 and 1 macroblocks) and at an odd size
// (partial macroblocks at the right and bottom edges).
TEST(ProresEncodeFfmpeg, FieldOrdersAndOddSizesDecodeInFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    struct Size {
        int width, height;
    } sizes[] = {{720, 486}, {1000, 562}};
    Pool p;
    for (const Size& size : sizes) {
        for (int is444 = 0; is444 < 2; ++is444) {
            const std::string dir = testsupport::scratch_dir("prores_encode_fields_" + std::to_string(size.width) +
                                                             (is444 ? "_444" : "_422"));
            Planes src;
            ASSERT_TRUE(oracle::make_source(dir, size.width, size.height, is444, false, src));
            struct Coded {
                int profile, interlace;
            };
            std::vector<Coded> coded;
            for (const Floor& f : kFloors) {
                // Each source is coded only with the profiles of its own chroma format.
                if (is444_profile(f.profile) != bool(is444)) continue;
                for (int interlace = 0; interlace < 3; ++interlace) {
                    const Bytes frame = oracle::encode(src, f.profile, interlace, 0, &p.pool, &p.sem);
                    ASSERT_FALSE(frame.empty());
                    const uint64_t budget = RateControl::frame_size(
                        f.profile, size.width, interlace ? size.height / 2 : size.height, 0, is444);
                    // The same limit as in the 1080p test, with the field budget taken at half the
                    // height.
                    EXPECT_LE(frame.size(), interlace ? 156 + 2 * (((budget >> 32) - 156) / 2) : budget >> 32);
                    ASSERT_TRUE(oracle::save_frame(frame_name(dir, int(coded.size()) + 1), frame));
                    coded.push_back({f.profile, interlace});
                }
            }
            std::vector<Planes> decoded;
            // All frames in the directory are decoded in one ffmpeg run, in file order, so
            // decoded[i] pairs with coded[i].
            ASSERT_TRUE(oracle::ffmpeg_decode(dir + "/f%04d.prores", true, size.width, size.height, is444, decoded));
            ASSERT_EQ(decoded.size(), coded.size());
            for (size_t i = 0; i < coded.size(); ++i) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " profile " +
                             std::to_string(coded[i].profile) + " interlace " + std::to_string(coded[i].interlace));
                double floor = 0;
                // The 1080p luma floor for this profile; 0 if the profile is absent from kFloors.
                for (const Floor& f : kFloors)
                    if (f.profile == coded[i].profile) floor = f.luma;
                // Smaller pictures get a smaller budget per pixel than 1080p;
                // the floors of the 1080p pattern less a margin still catch
                // swapped fields, misplaced edges and broken slices.
                EXPECT_GE(oracle::psnr(src, decoded[i], 0), floor - 8);
                EXPECT_GE(oracle::chroma_psnr(src, decoded[i]), coded[i].profile == 5 ? 30 : 40);
            }
        }
    }
}

TEST(ProresEncodeFfmpeg, NoisyPicturesHoldUpAgainstProresKs) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("prores_encode_noisy");
    struct Case {
        int profile;
        bool is444;
        int ks_profile;
        double floor;
    } cases[] = {{2, false, 3, 36}, {1, true, 4, 39}};
    Pool p;
    for (const Case& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile));
        Planes src;
        ASSERT_TRUE(oracle::make_source(dir, 1920, 1080, c.is444, true, src));
        const std::string raw = dir + "/noisy.yuv";
        oracle::save_raw(raw, src);
        const std::string ks = dir + "/ks" + std::to_string(c.profile) + ".prores";
        // ffmpeg reads the same noisy 12-bit source as raw video and writes a single prores_ks
        // frame (image2 with -update 1) whose size becomes our budget.
        const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt ") +
                                (c.is444 ? "yuv444p12le" : "yuv422p12le") + " -s 1920x1080 -i " +
                                testsupport::shell_quote(raw) + " -c:v prores_ks -profile:v " +
                                std::to_string(c.ks_profile) + " -frames:v 1 -f image2 -update 1 " +
                                testsupport::shell_quote(ks);
        ASSERT_EQ(testsupport::run(cmd, 120).status, 0);
        const size_t ks_size = testsupport::read_file(ks).size();
        // A frame no larger than the 156-byte frame overhead would make both the budget and the
        // comparison meaningless.
        ASSERT_GT(ks_size, 156u);
        Planes ks_dec;
        ASSERT_TRUE(oracle::ffmpeg_decode_one(ks, 1920, 1080, c.is444, ks_dec));
        const double ks_psnr = oracle::psnr(src, ks_dec, 0);

        int retries = 0;
        // encode_to_fit must land at or below prores_ks's size, and `retries` records how many
        // attempts that took for the report.
        const Bytes ours = oracle::encode_to_fit(src, c.profile, 0, int(ks_size), &p.pool, &p.sem, &retries);
        ASSERT_FALSE(ours.empty());
        EXPECT_LE(ours.size(), ks_size);
        const std::string path = dir + "/ours" + std::to_string(c.profile) + ".prores";
        ASSERT_TRUE(oracle::save_frame(path, ours));
        Planes dec;
        ASSERT_TRUE(oracle::ffmpeg_decode_one(path, 1920, 1080, c.is444, dec));
        const double psnr = oracle::psnr(src, dec, 0);
        RecordProperty("ours_vs_ks_" + std::to_string(c.profile),
                       std::to_string(psnr) + " / " + std::to_string(ks_psnr) + " retries " + std::to_string(retries));
        EXPECT_GE(psnr, c.floor);
        // At no more bytes than prores_ks we may lose at most 1 dB of luma PSNR against it.
        EXPECT_GE(psnr, ks_psnr - 1.0) << "ours " << ours.size() << " bytes, prores_ks " << ks_size;

        // At the profile's own budget the noisy picture still fits.
        const Bytes full = oracle::encode(src, c.profile, 0, 0, &p.pool, &p.sem);
        ASSERT_FALSE(full.empty());
        // Without a budget (0) the noisy frame must still fit the profile's own maximum.
        EXPECT_LE(full.size(), RateControl::frame_size(c.profile, 1920, 1080, 0, c.is444) >> 32);
    }
}

// Scales above 128 are signalled by index; a decoder that reads the index
// as the standard says must reconstruct the picture.
TEST(ProresEncodeFfmpeg, HighScalesDecodeCorrectly) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("prores_encode_high_q");
    Planes src;
    ASSERT_TRUE(oracle::make_source(dir, 720, 486, false, true, src));
    int32_t size = 0;
    // A 9000-byte budget for a noisy 720x486 frame forces coarse quantisation; `size` receives the
    // coded size.
    const Bytes frame = oracle::encode(src, 5, 0, 9000, nullptr, nullptr, &size);
    ASSERT_GT(size, 0);
    // The picture follows the 8-byte frame prefix and the 148-byte header; its slice count is
    // big-endian at picture byte 5, and the slice size table starts at byte 8.
    const unsigned char* pic = frame.data() + 156;
    const uint32_t slices = oracle::be16(pic + 5);
    // Slice data starts after the 8-byte picture header and the two-byte size of each slice; byte
    // 1 of each slice header is its quantisation index.
    uint32_t offset = 8 + 2 * slices, high = 0;
    for (uint32_t k = 0; k < slices; ++k) {
        if (pic[offset + 1] > 128) ++high;
        offset += oracle::be16(pic + 8 + 2 * k);
    }
    // More than half the slices must use an index above 128, or the test would not exercise the
    // scale mapping at all.
    ASSERT_GT(high, slices / 2) << "the budget should force scales above 128";
    const std::string path = dir + "/high.prores";
    ASSERT_TRUE(oracle::save_frame(path, frame));
    Planes dec;
    ASSERT_TRUE(oracle::ffmpeg_decode_one(path, 720, 486, false, dec));
    // Read as raw multipliers the indices 129..191 would shrink the DC
    // steps by up to a third: the picture's levels would be far off.
    EXPECT_GE(oracle::psnr(src, dec, 0), 22.0);
}

TEST(ProresEncodeFfmpeg, ProbeEncodesARawPicture) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("prores_probe_encode");
    Planes src;
    ASSERT_TRUE(oracle::make_source(dir, 720, 486, false, false, src));
    const std::string raw = dir + "/in.yuv", out = dir + "/out.prores", small = dir + "/small.prores";
    oracle::save_raw(raw, src);
    const std::string probe = testsupport::shell_quote(testsupport::probe_path());
    auto encode = [&](const std::string& args) {
        return testsupport::run(probe + " encode " + testsupport::shell_quote(raw) + " " + args + " 2>&1", 60);
    };
    // The probe arguments are width, height, chroma format, profile, interlace mode, output path
    // and an optional byte budget; 2>&1 captures its messages along with its output.
    ASSERT_EQ(encode("720 486 422 2 1 " + testsupport::shell_quote(out)).status, 0);
    Planes dec;
    ASSERT_TRUE(oracle::ffmpeg_decode_one(out, 720, 486, false, dec));
    EXPECT_GE(oracle::psnr(src, dec, 0), 62);
    const Bytes frame = testsupport::read_file(out);
    ASSERT_GT(frame.size(), 156u);
    // Bits 2-3 of byte 20 hold 1, the interlace mode the probe was given, and the upper bits are
    // set as well: 0x84 in all.
    EXPECT_EQ(frame[20], 0x84);

    ASSERT_EQ(encode("720 486 422 2 0 " + testsupport::shell_quote(small) + " 100000").status, 0);
    // With a budget of 100000 bytes the probe must write no more than that.
    EXPECT_LE(testsupport::read_file(small).size(), 100000u);

    // Bad arguments and budgets that cannot be met fail with a message.
    EXPECT_NE(encode("720 486 420 2 0 " + testsupport::shell_quote(small)).status, 0);
    EXPECT_NE(encode("720 486 422 9 0 " + testsupport::shell_quote(small)).status, 0);
    EXPECT_NE(encode("720 486 422 2 3 " + testsupport::shell_quote(small)).status, 0);
    EXPECT_NE(encode("1920 1080 422 2 0 " + testsupport::shell_quote(small)).status, 0) << "input too short";
    EXPECT_NE(encode("720 486 422 2 0 " + testsupport::shell_quote(small) + " 1000").status, 0);
}

}  // namespace
