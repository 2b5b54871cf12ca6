// The pieces the frame jobs share: clipping a region to the picture,
// decoding the slices that meet it, re-encoding them into the stored
// frame's slot (or leaving the frame exactly as it was), and counting.
#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "pipeline/reencode.h"
#include "runtime/media_id.h"
#include "runtime/sample.h"
#include "support/stored_frames.h"
#include "support/test_support.h"

#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ClipRegion, KeepsThePartInsideThePicture) {
    struct Case {
        rect_of_interest r;
        bool inside;
        uint32_t w, h;
    } cases[] = {
        {{0, 0, 10, 20, 30, 40, 0}, true, 30, 40},
        {{0, 0, 90, 60, 30, 40, 0}, true, 6, 4},               // over the right and bottom edges
        {{0, 0, 96, 0, 8, 8, 0}, false, 0, 0},                 // starts past the right edge
        {{0, 0, 0, 64, 8, 8, 0}, false, 0, 0},                 // starts past the bottom
        {{0, 0, 5, 5, 0, 8, 0}, false, 0, 0},                  // no width
        {{0, 0, 5, 5, 8, 0, 0}, false, 0, 0},                  // no height
        {{0, 0, 0xFFFFFFF0u, 0, 0x20, 8, 0}, false, 0, 0},     // x + width wraps in 32 bits
        {{3, 9, 1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 7}, true, 95, 62},
    };
    for (const Case& c : cases) {
        rect_of_interest out{};
        ASSERT_EQ(clip_region(c.r, 96, 64, &out), c.inside) << c.r.x << "," << c.r.y;
        if (!c.inside) continue;
        EXPECT_EQ(out.x, c.r.x);
        EXPECT_EQ(out.y, c.r.y);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        EXPECT_EQ(out.first_frame, c.r.first_frame);
        EXPECT_EQ(out.selector, c.r.selector);
    }
}

TEST(ProresProfile, FromFourcc) {
    EXPECT_EQ(prores_profile(orvex_fourcc("ap4x")), 0);
    EXPECT_EQ(prores_profile(orvex_fourcc("ap4h")), 1);
    EXPECT_EQ(prores_profile(orvex_fourcc("apch")), 2);
    EXPECT_EQ(prores_profile(orvex_fourcc("apco")), 5);
    EXPECT_EQ(prores_profile(orvex_fourcc("AVdn")), -1);
}

TEST(FrameTally, CompletionCarriesFailure) {
    FrameTally t;
    EXPECT_EQ(t.completion(), 1);
    t.expect(3);
    t.wrote();
    t.wrote();
    EXPECT_EQ(t.failed(), 1u);
    EXPECT_EQ(t.completion(), int(orvex_error_code::frames_failed));
    t.wrote();
    EXPECT_EQ(t.completion(), 1);
    orvex_frame_tally_value v{};
    orvex_property p{orvex_prop_frame_tally, &v};
    EXPECT_TRUE(t.answer(&p));
    EXPECT_EQ(v.expected, 3u);
    EXPECT_EQ(v.written, 3u);
    orvex_property other{orvex_prop_job_result, &v};
    EXPECT_FALSE(t.answer(&other));
}

struct Frame {
    Bytes bytes;
    std::shared_ptr<orvex_sample> sample() { return create_basic_sample(bytes.data(), unsigned(bytes.size()), 128, 0); }
};

Bytes bytes_of(orvex_sample& s) { return Bytes(s.data(0), s.data(0) + s.size(0)); }

Frame load(const char* name, size_t slack = 0) {
    Frame f;
    f.bytes = testsupport::read_file(testsupport::fixture(name));
    f.bytes.resize(f.bytes.size() + slack, 0);
    return f;
}

// The decoded rectangle as a picture of the stream's own layout.
std::shared_ptr<orvex_sample> rect_picture(ORVEXPRDecoder& dec) {
    auto p = create_planar_sample(dec.is_444() ? 5 : 6, unsigned(dec.w()), unsigned(dec.h()), 0, 0, 0);
    void* planes[3];
    int pitches[3];
    for (unsigned i = 0; i < 3; ++i) {
        planes[i] = p->data(i);
        pitches[i] = p->pitch(i);
    }
    dec.read_rect(planes, pitches, 3, dec.x(), dec.y());
    return p;
}

// The stored frame's slices that meet `region` decoded, as a picture; null
// when they do not decode.
std::shared_ptr<orvex_sample> region_picture(ORVEXPRDecoder& dec, orvex_sample& stored, const rect_of_interest& region) {
    rect_of_interest clipped{};
    if (decode_region(dec, stored, region, &clipped) != RegionDecode::decoded) return nullptr;
    return rect_picture(dec);
}

// Every 12-bit sample turned into its opposite: a picture unlike the one
// stored, so the re-encoded slices must change.
void invert(orvex_sample& picture) {
    for (unsigned pl = 0; pl < 3; ++pl) {
        auto* s = reinterpret_cast<uint16_t*>(picture.data(pl));
        for (unsigned i = 0; i < picture.size(pl) / 2; ++i) s[i] = uint16_t(4095 - s[i]);
    }
}

TEST(DecodeRegion, RefusesWhatIsNotAUsableFrame) {
    ORVEXPRDecoder dec;
    rect_of_interest clipped{};
    const rect_of_interest region{0, 0, 8, 8, 16, 16, 0};

    Frame junk{Bytes(4000, 0x11)};
    EXPECT_EQ(decode_region(dec, *junk.sample(), region, &clipped), RegionDecode::failed);

    // Used size one byte beyond the slot.
    Frame cut = load("decode_hq_96x64.prores");
    cut.bytes.pop_back();
    EXPECT_EQ(decode_region(dec, *cut.sample(), region, &clipped), RegionDecode::failed);

    Frame good = load("decode_hq_96x64.prores");
    EXPECT_EQ(decode_region(dec, *good.sample(), {0, 0, 96, 0, 16, 16, 0}, &clipped), RegionDecode::outside);
    EXPECT_EQ(decode_region(dec, *good.sample(), {0, 0, 8, 8, 0, 16, 0}, &clipped), RegionDecode::outside);
    ASSERT_EQ(decode_region(dec, *good.sample(), {0, 0, 90, 60, 40, 40, 0}, &clipped), RegionDecode::decoded);
    EXPECT_EQ(clipped.width, 6u);
    EXPECT_EQ(clipped.height, 4u);
    EXPECT_LE(dec.x(), 90);
    EXPECT_GE(dec.x() + dec.w(), 96);
}

TEST(ReencodeIntoSlot, MergedFrameFillsTheSlotAndDecodes) {
    for (size_t slack : {size_t(0), size_t(300)}) {
        Frame f = load("decode_hq_96x64.prores", slack);
        const Bytes before = f.bytes;
        auto stored = f.sample();
        ORVEXPRDecoder dec;
        ORVEXPREcnoder enc;
        auto picture = region_picture(dec, *stored, {0, 0, 10, 10, 20, 20, 0});
        ASSERT_TRUE(picture);
        invert(*picture);
        ASSERT_EQ(reencode_into_slot(enc, dec, 2, *picture, *stored), 0);
        const Bytes after = bytes_of(*stored);
        ASSERT_EQ(after.size(), before.size());
        const uint32_t size_word = uint32_t(after[0]) << 24 | after[1] << 16 | after[2] << 8 | after[3];
        EXPECT_EQ(size_word, after.size());
        EXPECT_EQ(0, std::memcmp(after.data() + 4, before.data() + 4, 152));
        EXPECT_NE(after, before);
        ORVEXPRDecoder check;
        EXPECT_EQ(check.decode(after.data(), int(after.size())), 1);
    }
}

// A 256 x 48 HQ frame of our own encoder with slices 2^slice_log2 wide.
Frame pattern_frame(int slice_log2) {
    const int w = 256, h = 48;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(w * h), std::vector<uint16_t>(w * h / 2),
                                       std::vector<uint16_t>(w * h / 2)};
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = uint16_t(700 + (i * 37 + p * 500) % 2600);
    ORVEXPREcnoder enc;
    Frame f;
    if (enc.init(w, h, 4, 2, 0, slice_log2)) f.bytes = encode_frame(enc, planes, w, w / 2);
    return f;
}

TEST(ReencodeIntoSlot, NarrowSlicesAreCodedInTheStoredGrid) {
    // One encoder for frames of 1-, 4- and 8-macroblock slices in turn: it
    // is rebuilt for each frame's grid.
    ORVEXPREcnoder enc;
    for (int log2 : {0, 2, 3, 0}) {
        SCOPED_TRACE(log2);
        Frame f = pattern_frame(log2);
        ASSERT_FALSE(f.bytes.empty());
        const Bytes before = f.bytes;
        auto stored = f.sample();
        ORVEXPRDecoder dec;
        auto picture = region_picture(dec, *stored, {0, 0, 40, 10, 50, 20, 0});
        ASSERT_TRUE(picture);
        EXPECT_EQ(dec.slice_log2(), log2);
        invert(*picture);
        ASSERT_EQ(reencode_into_slot(enc, dec, 2, *picture, *stored), 0);
        const Bytes after = bytes_of(*stored);
        EXPECT_NE(after, before);
        EXPECT_EQ(after[156 + 7], before[156 + 7]);
        ORVEXPRDecoder check;
        ASSERT_EQ(check.decode(after.data(), int(after.size())), 1);
        EXPECT_EQ(check.slice_log2(), log2);
    }
}

// A flat grey frame of our own encoder: its slices take a few bytes each.
Frame flat_frame() {
    const int w = 96, h = 64;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(w * h, 2048), std::vector<uint16_t>(w * h / 2, 2048),
                                       std::vector<uint16_t>(w * h / 2, 2048)};
    ORVEXPREcnoder enc;
    Frame f;
    if (enc.init(w, h, 4, 2, 0)) f.bytes = encode_frame(enc, planes, w, w / 2);
    return f;
}

TEST(ReencodeIntoSlot, LeavesTheFrameAsStoredWhenItCannotBeDone) {
    Frame f = flat_frame();
    ASSERT_FALSE(f.bytes.empty());
    auto stored = f.sample();
    ORVEXPRDecoder dec;
    ORVEXPREcnoder enc;
    auto picture = region_picture(dec, *stored, {0, 0, 0, 0, 96, 64, 0});
    ASSERT_TRUE(picture);
    const Bytes before = f.bytes;

    // Noise does not fit the bytes flat grey took.
    uint32_t seed = 12345;
    for (unsigned pl = 0; pl < 3; ++pl) {
        auto* s = reinterpret_cast<uint16_t*>(picture->data(pl));
        for (unsigned i = 0; i < picture->size(pl) / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s[i] = uint16_t(256 + (seed >> 20) % 3500);
        }
    }
    EXPECT_EQ(reencode_into_slot(enc, dec, 2, *picture, *stored), int(orvex_error_code::frame_too_large));
    EXPECT_EQ(bytes_of(*stored), before);

    // A picture that is not the decoded rectangle.
    auto small = create_planar_sample(6, 16, 16, 0, 0, 0);
    EXPECT_EQ(reencode_into_slot(enc, dec, 2, *small, *stored), int(orvex_error_code::bad_argument));
    EXPECT_EQ(bytes_of(*stored), before);

    // A header whose matrices are none of the built-in pairs (prores_ks
    // Proxy repeats its luma matrix as chroma): the slices are coded with
    // the header's own matrices, which the frame keeps.
    Frame odd = load("decode_hq_96x64.prores");
    odd.bytes[28 + 5] ^= 1;
    auto odd_stored = odd.sample();
    const Bytes odd_before = odd.bytes;
    auto odd_picture = region_picture(dec, *odd_stored, {0, 0, 0, 0, 16, 16, 0});
    ASSERT_TRUE(odd_picture);
    EXPECT_EQ(reencode_into_slot(enc, dec, 2, *odd_picture, *odd_stored), 0);
    const Bytes odd_after = bytes_of(*odd_stored);
    EXPECT_EQ(0, std::memcmp(odd_after.data() + 4, odd_before.data() + 4, 152));
    ORVEXPRDecoder check;
    EXPECT_EQ(check.decode(odd_after.data(), int(odd_after.size())), 1);
}

}  // namespace
