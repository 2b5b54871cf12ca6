// Our decode of ffmpeg-made ProRes frames against ffmpeg's own decode of
// the same frames.
#include <gtest/gtest.h>

#include <memory>

#include "codecs/prores_decoder.h"
#include "prores_test_util.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using prores_test::Reference;

// One reference clip: `name` names both the scratch directory and the generated test, `frames` is
// how many frames ffmpeg encodes, `is444` picks the reference pixel format and the tolerances, and
// `interlaced` is what the decoder's field order must agree with.
struct RefCase {
    const char* name;
    const char* source;   // lavfi
    const char* options;  // encoder options
    int frames;
    bool is444;
    bool interlaced;
};

// Builds a testsrc2 graph at 25 fps; `extra` is appended as is, so it must start with a comma to
// chain a further filter, e.g. src("720x486", kNoisy) gives
// "testsrc2=s=720x486:r=25,noise=alls=40:allf=t+u".
std::string src(const char* size, const char* extra = "") {
    return std::string("testsrc2=s=") + size + ":r=25" + extra;
}

// Noise on all components, strength 40, temporal and uniform, so the encoders get detail that is
// hard to code and the coefficient paths are exercised beyond smooth gradients.
const char* const kNoisy = ",noise=alls=40:allf=t+u";

// The cases hold c_str() pointers, so the sources are function-local statics that outlive every
// copy of the vector; pointers into temporaries would dangle once cases() returned.
std::vector<RefCase> cases() {
    // 1000x562 and 720x486 are not multiples of 16 and leave partial macroblocks at the right or
    // bottom edge; 3840x2160 gives a large slice count.
    static const std::string s1080 = src("1920x1080"), s486 = src("720x486"), s562 = src("1000x562"),
                             s2160 = src("3840x2160"), noisy562 = src("1000x562", kNoisy),
                             noisy486 = src("720x486", kNoisy);
    // The list covers both ffmpeg encoders, every profile of each, 4:4:4 through yuv444p10le, both
    // field orders through +ildct+ilme, and headers without matrices; cases with 2 frames run a
    // second frame through the same decoder.
    return {
        {"ks_proxy_1080", s1080.c_str(), "-c:v prores_ks -profile:v 0", 1, false, false},
        {"ks_lt_486", s486.c_str(), "-c:v prores_ks -profile:v 1", 2, false, false},
        {"ks_standard_562", s562.c_str(), "-c:v prores_ks -profile:v 2", 2, false, false},
        {"ks_hq_1080", s1080.c_str(), "-c:v prores_ks -profile:v 3", 2, false, false},
        {"ks_hq_noisy_486", noisy486.c_str(), "-c:v prores_ks -profile:v 3", 2, false, false},
        {"ks_4444_1080", s1080.c_str(), "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", 1, true, false},
        {"ks_4444xq_562", s562.c_str(), "-c:v prores_ks -profile:v 5 -pix_fmt yuv444p10le", 2, true, false},
        {"ks_4444xq_noisy_562", noisy562.c_str(), "-c:v prores_ks -profile:v 5 -pix_fmt yuv444p10le", 2, true, false},
        {"aw_0_562", s562.c_str(), "-c:v prores_aw -profile:v 0", 1, false, false},
        {"aw_1_486", s486.c_str(), "-c:v prores_aw -profile:v 1", 1, false, false},
        {"aw_2_1080", s1080.c_str(), "-c:v prores_aw -profile:v 2", 1, false, false},
        {"aw_3_noisy_562", noisy562.c_str(), "-c:v prores_aw -profile:v 3", 1, false, false},
        {"aw_4_486", s486.c_str(), "-c:v prores_aw -profile:v 4 -pix_fmt yuv444p10le", 1, true, false},
        {"aw_5_562", s562.c_str(), "-c:v prores_aw -profile:v 5 -pix_fmt yuv444p10le", 1, true, false},
        {"ks_hq_tff_1080", s1080.c_str(), "-c:v prores_ks -profile:v 3 -flags +ildct+ilme -field_order tt", 2, false,
         true},
        {"ks_std_bff_486", s486.c_str(), "-c:v prores_ks -profile:v 2 -flags +ildct+ilme -field_order bb", 2, false,
         true},
        {"ks_4444_tff_562", s562.c_str(),
         "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -flags +ildct+ilme -field_order tt", 1, true, true},
        {"ks_hq_2160", s2160.c_str(), "-c:v prores_ks -profile:v 3", 1, false, false},
        // Frame headers without matrices (20 bytes): the flat defaults apply.
        {"ks_default_matrices_hq_486", noisy486.c_str(), "-c:v prores_ks -profile:v 3 -quant_mat default", 2, false,
         false},
        {"ks_default_matrices_4444_562", s562.c_str(),
         "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -quant_mat default", 1, true, false},
        {"ks_default_matrices_bff_486", s486.c_str(),
         "-c:v prores_ks -profile:v 1 -quant_mat default -flags +ildct+ilme -field_order bb", 2, false, true},
    };
}

class ProresAgainstFfmpeg : public ::testing::TestWithParam<RefCase> {};

// ffmpeg encodes the clip and also decodes it to raw planes; our decoder, on a pool of four
// threads, decodes each frame, and every plane is compared sample by sample against ffmpeg's
// output.
TEST_P(ProresAgainstFfmpeg, EveryFrameMatchesWithinTolerance) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const RefCase& c = GetParam();
    const std::string dir = testsupport::scratch_dir(std::string("prores_ref_") + c.name);
    Reference ref;
    std::string error;
    // The reference is 12-bit 4:4:4 for 4:4:4 clips and 10-bit 4:2:2 otherwise; on failure `error`
    // carries the reason into the assertion message.
    ASSERT_TRUE(prores_test::make_reference(dir, c.name, c.source, c.options, c.frames,
                                            c.is444 ? "yuv444p12le" : "yuv422p10le", ref, error))
        << error;

    // The pool and the semaphore both get 4, and the decoder receives both together through
    // set_thread_pool.
    ORVEXThreadPool pool(4);
    ORVEXSemaphore semaphore(4);
    ORVEXPRDecoder decoder;
    decoder.set_thread_pool(&pool, &semaphore);

    const int w = ref.width, h = ref.height;
    // Chroma width rounds up for 4:2:2, e.g. 1000 gives 500 and an odd 721 would give 361; for
    // 4:4:4 it equals the luma width.
    const int cw = c.is444 ? w : (w + 1) / 2;
    // Output planes are padded to whole multiples: width to 16 and height to 32, e.g. 1000x562
    // gives 1008x576 and 720x486 gives 720x512.
    const int pw = (w + 15) & ~15, ph = (h + 31) & ~31;
    // For 4:2:2 the padded chroma width is half the padded luma width, e.g. 1008 gives 504.
    const int pcw = c.is444 ? pw : pw / 2;
    // The reference frame is packed without padding, as luma w*h followed by two chroma planes of
    // cw*h; for 720x486 4:2:2 that is 349920 + 2*174960 = 699840 words.
    const size_t ref_frame_words = size_t(w) * h + 2 * size_t(cw) * h;
    // Two bytes per sample: the reference must hold exactly `frames` packed frames, or the pointer
    // arithmetic further down would read past its end.
    ASSERT_EQ(ref.decoded.size(), ref_frame_words * 2 * c.frames);

    for (int f = 0; f < c.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto& frame = ref.frames[f];
        // The frame header size is big-endian in bytes 8 and 9, after the 4-byte frame size and
        // the 4-byte tag, so the picture starts at 8 + header.
        const int header = (frame[8] << 8) | frame[9];
        // With -quant_mat default the header should be the 20-byte form with no matrices; checking
        // it here proves those cases really exercise the decoder's default matrices.
        if (std::string(c.options).find("-quant_mat default") != std::string::npos) {
            ASSERT_EQ(header, 20) << "ffmpeg wrote matrices after all";
        }
        // decode returns 1 for a decoded frame; the other return values these tests use are 0 for
        // a refused frame and 14 for one with alpha.
        ASSERT_EQ(decoder.decode(frame.data(), static_cast<int>(frame.size())), 1);
        EXPECT_EQ(decoder.frame_start(), 8 + header);
        EXPECT_EQ(decoder.width(), w);
        EXPECT_EQ(decoder.height(), h);
        EXPECT_EQ(decoder.is_444(), c.is444);
        // Bits 2-3 of byte 20, the interlace mode, must come back unchanged as field_order; any
        // nonzero value means the clip was coded as fields.
        EXPECT_EQ(decoder.field_order(), (frame[20] >> 2) & 3);
        EXPECT_EQ(decoder.field_order() != 0, c.interlaced);

        // Planes are allocated at the padded size because read writes whole padded rows; the
        // pitches are in bytes, two per 16-bit sample.
        std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(pw) * ph),
                                           std::vector<uint16_t>(size_t(pcw) * ph),
                                           std::vector<uint16_t>(size_t(pcw) * ph)};
        void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const int pitches[3] = {2 * pw, 2 * pcw, 2 * pcw};
        decoder.read(ptrs, pitches, 3, 0);

        // The reference planes follow one another with no gaps, so `r` starts at frame f and moves
        // on by widths[p] * h after each plane.
        const uint16_t* r = reinterpret_cast<const uint16_t*>(ref.decoded.data()) + ref_frame_words * f;
        const int widths[3] = {w, cw, cw};
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE("plane " + std::to_string(p));
            // compare_plane takes the pitch in samples, so the byte pitch is halved; its last
            // argument is set only for the 4:2:2 cases.
            const auto s = prores_test::compare_plane(planes[p].data(), pitches[p] / 2, r, widths[p], h, !c.is444);
            r += size_t(widths[p]) * h;
            // The 4:4:4 cases allow a larger maximum difference (2) but require a higher PSNR (70
            // against 64); every case needs at least 99% of samples within one.
            if (c.is444) {
                EXPECT_GE(s.psnr, 70.0);
                EXPECT_LE(s.max_diff, 2);
            } else {
                EXPECT_GE(s.psnr, 64.0);
                EXPECT_LE(s.max_diff, 1);
            }
            EXPECT_GE(s.within_one, 0.99);
        }
    }
}

// Each test is named after RefCase::name, so names may use only letters, digits and underscores,
// as gtest requires.
INSTANTIATE_TEST_SUITE_P(Clips, ProresAgainstFfmpeg, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RefCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// 4444 with an alpha channel is refused as not supported, not decoded
// without its alpha nor misread.
TEST(ProresAgainstFfmpegAlpha, FramesWithAlphaAreNotSupported) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("prores_alpha");
    prores_test::Reference ref;
    std::string error;
    // Both the encoder input and the reference carry alpha (yuva formats), so ffmpeg codes a real
    // alpha channel into the frame.
    ASSERT_TRUE(prores_test::make_reference(dir, "alpha", "testsrc2=s=256x144:r=25,format=yuva444p10le",
                                            "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", 1, "yuva444p12le",
                                            ref, error))
        << error;
    // The low four bits of header byte 25 hold the alpha field; if ffmpeg had left it 0, the frame
    // would be ordinary 4:4:4 and the refusal would go untested.
    ASSERT_NE(ref.frames[0][25] & 15, 0) << "ffmpeg wrote no alpha";
    ORVEXPRDecoder d;
    // 14 is the decoder's answer for a frame it will not decode, unlike 0 for a damaged one; the
    // header is still parsed, so the width is reported.
    EXPECT_EQ(d.decode(ref.frames[0].data(), int(ref.frames[0].size())), 14);
    EXPECT_EQ(d.width(), 256);
}

}  // namespace
