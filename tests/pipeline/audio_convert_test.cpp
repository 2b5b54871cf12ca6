/*
 * Checks the filter that converts the PCM of a source layout into 16-bit stereo words for the next
 * filter. A SampleSink stands at the end of the chain and captures what comes out. The convert
 * helper builds one sample, sends it through a fresh filter, and checks that frame and type are
 * kept and flags are cleared. The case table shows the rules: only the first two channels survive,
 * wider samples keep their top 16 bits, mono gains a zero right channel, and a trailing partial
 * frame is dropped.
 */
#include "sample_sink.h"

#include "pipeline/audio_convert.h"
#include "pipeline/pre_renderer_filter.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Capture = SampleSink;

// An odd trailing byte is dropped by the halving. memcpy avoids reading unaligned 16-bit words
// from the sample's buffer.
std::vector<int16_t> words(orvex_sample& s) {
    std::vector<int16_t> w(s.size(0) / 2);
    if (!w.empty()) std::memcpy(w.data(), s.data(0), w.size() * 2);
    return w;
}

// Writes each float's IEEE bits in the chosen byte order. For example 1.0f is 0x3F800000, which
// becomes 00 00 80 3F little-endian and 3F 80 00 00 big-endian.
std::vector<unsigned char> floats(const std::vector<float>& v, bool big_endian) {
    std::vector<unsigned char> out(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i) {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = (u >> (big_endian ? 24 - 8 * k : 8 * k)) & 0xFF;
    }
    return out;
}

// Converts `in` through a filter made for the layout and returns the words.
std::vector<int16_t> convert(unsigned bits, unsigned channels, int big_endian, bool is_float,
                             const std::vector<unsigned char>& in) {
    auto f = create_pre_renderer_filter(bits, channels, big_endian, is_float);
    Capture cap;
    f->set_next_filter(&cap);
    // The sample is made with no data of its own yet; its buffer of in.size() bytes is filled by
    // the copy below.
    auto s = create_basic_sample(nullptr, unsigned(in.size()), 64, 7);
    if (!in.empty()) std::memcpy(s->data(0), in.data(), in.size());
    // Flags are set so that the zero flags expected on the output show they are not carried into a
    // converted sample.
    s->set_flags(0x123);
    EXPECT_EQ(f->process(s), 0);
    EXPECT_EQ(cap.got.size(), 1u);
    if (cap.got.empty()) return {};
    EXPECT_EQ(cap.got[0]->frame(), 7u);
    EXPECT_EQ(cap.got[0]->flags(), 0);
    EXPECT_EQ(cap.got[0]->type(), 64);
    return words(*cap.got[0]);
}

TEST(AudioConvert, EveryLayoutGivesTheExpectedWords) {
    struct Case {
        const char* shape;
        unsigned bits, channels;
        int be;
        bool flt;
        std::vector<unsigned char> in;
        std::vector<int16_t> out;
    };
    // For 8 bits the big-endian argument selects signed input: unsigned 0x80 is silence, while
    // signed 0x01 gives 256. The 3-channel case keeps channels 1 and 2 of each frame and drops the
    // third.
    const Case cases[] = {
        {"s16 mono le", 16, 1, 0, false, {0x34, 0x12, 0xFF, 0xFF, 0x00}, {0x1234, 0, -1, 0}},
        {"s16 mono be", 16, 1, 1, false, {0x12, 0x34, 0x80, 0x00}, {0x1234, 0, -32768, 0}},
        {"s16 stereo be", 16, 2, 1, false, {0x12, 0x34, 0xAB, 0xCD}, {0x1234, int16_t(0xABCD)}},
        {"s16 3ch le", 16, 3, 0, false, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, {1, 2, 4, 5}},
        {"s24 mono le", 24, 1, 0, false, {0xAA, 0x34, 0x12, 0xBB, 0xFF, 0x7F}, {0x1234, 0, 0x7FFF, 0}},
        {"s24 mono be", 24, 1, 1, false, {0x12, 0x34, 0xAA}, {0x1234, 0}},
        {"s24 stereo le", 24, 2, 0, false, {0xAA, 0x34, 0x12, 0xBB, 0x00, 0x80, 1, 2, 3, 4, 5, 6},
         {0x1234, -32768, 0x0302, 0x0605}},
        {"s24 stereo be", 24, 2, 1, false, {0x12, 0x34, 0xAA, 0x80, 0x00, 0xBB}, {0x1234, -32768}},
        {"s24 stereo partial frame", 24, 2, 0, false, {0, 1, 2, 0, 3, 4, 0, 5, 6}, {0x0201, 0x0403}},
        {"s24 6ch be", 24, 6, 1, false, {1, 2, 0, 3, 4, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {0x0102, 0x0304}},
        {"s32 stereo le", 32, 2, 0, false, {0, 0, 0x34, 0x12, 0, 0, 0xCD, 0xAB}, {0x1234, int16_t(0xABCD)}},
        {"s32 stereo be", 32, 2, 1, false, {0x12, 0x34, 0, 0, 0xAB, 0xCD, 0, 0}, {0x1234, int16_t(0xABCD)}},
        {"s32 mono le", 32, 1, 0, false, {0, 0, 0x34, 0x12, 0, 0, 0xCD, 0xAB}, {0x1234, 0, int16_t(0xABCD), 0}},
        {"s32 mono be", 32, 1, 1, false, {0x12, 0x34, 0, 0}, {0x1234, 0}},
        {"u8 mono", 8, 1, 0, false, {0x80, 0xFF, 0x00}, {0, 0, 127 * 256, 0, -32768, 0}},
        {"u8 stereo", 8, 2, 0, false, {0x81, 0x7F, 0x80}, {256, -256}},
        {"s8 stereo (twos)", 8, 2, 1, false, {0x01, 0xFF}, {256, -256}},
        {"f32 mono le", 32, 1, 0, true, floats({1.0f, -1.0f, 0.5f, 1.25f, -3.0f}, false),
         {32767, 0, -32767, 0, 16383, 0, 32767, 0, -32767, 0}},
        {"f32 stereo le", 32, 2, 0, true, floats({1.0f, 0.5f, -0.25f, 2.0f}, false), {32767, 16383, -8191, 32767}},
        {"f32 mono be", 32, 1, 1, true, floats({0.5f, -1.25f}, true), {16383, 0, -32767, 0}},
        {"f32 3ch be", 32, 3, 1, true, floats({1.0f, -0.5f, 0.75f}, true), {32767, -16383}},
        {"source shorter than a frame", 24, 2, 0, false, {1, 2, 3, 4, 5}, {}},
        {"empty source", 16, 1, 0, false, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.bits, c.channels, c.be, c.flt, c.in), c.out) << c.shape;
}

TEST(AudioConvert, FloatRuleClipsInsteadOfWrapping) {
    EXPECT_EQ(float_to_s16(1.0f), 32767);
    EXPECT_EQ(float_to_s16(-1.0f), -32767);
    EXPECT_EQ(float_to_s16(0.5f), 16383);
    EXPECT_EQ(float_to_s16(1.25f), 32767);
    EXPECT_EQ(float_to_s16(-100.0f), -32767);
    EXPECT_EQ(float_to_s16(0.0f / 0.0f), 0);
}

// 16-bit little-endian stereo is already the output layout, so the very same sample goes on with
// its flags intact, unlike converted samples.
TEST(AudioConvert, SixteenBitStereoPassesAsTheSameSample) {
    auto f = create_pre_renderer_filter(16, 2, 0, false);
    Capture cap;
    f->set_next_filter(&cap);
    auto s = create_basic_sample(nullptr, 8, 64, 3);
    s->set_flags(0x40000000);
    EXPECT_EQ(f->process(s), 0);
    ASSERT_EQ(cap.got.size(), 1u);
    EXPECT_EQ(cap.got[0], s);
    EXPECT_EQ(cap.got[0]->flags(), 0x40000000);
}

TEST(AudioConvert, FilterInterface) {
    auto f = create_pre_renderer_filter(24, 2, 0, false);
    EXPECT_STREQ(f->name(), "audio pre render filter");
    // Without a next filter a sample is dropped quietly.
    EXPECT_EQ(f->process(create_basic_sample(nullptr, 6, 64, 0)), 0);
    // The fixed return codes here are what the filter gives for a missing property and for queue
    // depth; the depth count it is handed is left as it was.
    EXPECT_EQ(f->get_property(nullptr), 5);
    orvex_queue_depth_value depth{9, 64};
    orvex_property p{orvex_prop_queue_depth, &depth};
    EXPECT_EQ(f->get_property(&p), 14);
    EXPECT_EQ(depth.count, 9u);
    EXPECT_EQ(f->set_property(nullptr), 0);
    // A second next filter goes to the end of the chain.
    auto second = create_pre_renderer_filter(16, 1, 0, false);
    Capture cap;
    EXPECT_EQ(f->set_next_filter(second.get()), 0);
    EXPECT_EQ(f->set_next_filter(&cap), 0);
    EXPECT_EQ(f->process(create_basic_sample(nullptr, 6, 64, 0)), 0);
    // 24-bit stereo -> one stereo frame (4 bytes), read by the mono 16-bit
    // converter as two frames.
    ASSERT_EQ(cap.got.size(), 1u);
    EXPECT_EQ(cap.got[0]->size(0), 8u);
}

// Zero bits, zero channels, 40-bit float and 72-bit layouts each make process return 17, and none
// of them forwards anything.
TEST(AudioConvert, LayoutsWithoutConverterAreRefused) {
    Capture cap;
    for (auto f : {create_pre_renderer_filter(0, 2, 0, false), create_pre_renderer_filter(16, 0, 0, false),
                   create_pre_renderer_filter(40, 2, 0, true), create_pre_renderer_filter(72, 1, 1, false)}) {
        f->set_next_filter(&cap);
        EXPECT_EQ(f->process(create_basic_sample(nullptr, 16, 64, 0)), 17);
    }
    EXPECT_TRUE(cap.got.empty());
}

}  // namespace
