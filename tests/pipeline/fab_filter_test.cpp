/*
 * Tests the audio alignment filter and the silence reader. Byte ramps are fed through the filter
 * in odd-sized pieces, and a recording sink collects what comes out. The tests check that output
 * buffers are cut to the per-frame byte counts of the cadence for each sample rate and frame rate,
 * numbered from 0 with type 64, and that they carry the input bytes in order across cuts. Further
 * tests cover what flush(1) and flush(0) do with the kept remainder, that numbering restarts after
 * a flush, and that the silence reader's zeroed samples follow the cadence from a sought frame.
 */
#include "sample_sink.h"

#include "pipeline/fab_filter.h"
#include "runtime/cadence.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Sizes = SampleSink;

// Byte i holds start + i modulo 256, so comparing an output byte with its running stream offset
// shows that nothing was dropped, repeated or reordered across buffer edges.
std::shared_ptr<orvex_sample> ramp(unsigned int bytes, unsigned int start) {
    auto s = create_basic_sample(nullptr, bytes, 64, 0);
    for (unsigned int i = 0; i < bytes; ++i) s->data(0)[i] = static_cast<unsigned char>(start + i);
    return s;
}

TEST(FABFilter, CutsAContinuousStreamByTheCadence) {
    struct Case { unsigned num, den, rate; std::vector<unsigned> sizes; };
    const Case cases[] = {
        {30000, 1001, 48000, {6408, 6404, 6408, 6404, 6408, 6408}},
        {60000, 1001, 48000, {3204, 3204, 3200, 3204, 3204}},
        {25, 1, 48000, {7680, 7680}},
        {24, 1, 48000, {8000}},
        {24000, 1001, 48000, {8008}},
        {25, 1, 44100, {7056, 7056, 7056}},
    };
    for (const Case& c : cases) {
        auto fab = create_fab_filter(c.rate, 1, c.num, c.den);
        Sizes out;
        fab->set_next_filter(&out);
        unsigned total = 0;
        for (unsigned s : c.sizes) total += s;
        // Odd input sizes, so buffer edges fall inside inputs.
        unsigned fed = 0;
        // The 100 extra bytes complete the last expected buffer and stay kept, since 100 is less
        // than any buffer size here, so no further buffer appears.
        while (fed < total + 100) {
            const unsigned n = std::min(997u, total + 100 - fed);
            ASSERT_EQ(fab->process(ramp(n, fed)), 0);
            fed += n;
        }
        ASSERT_EQ(out.got.size(), c.sizes.size()) << c.num;
        unsigned at = 0;
        for (size_t k = 0; k < c.sizes.size(); ++k) {
            EXPECT_EQ(out.got[k]->size(0), c.sizes[k]) << c.num << " buffer " << k;
            EXPECT_EQ(out.got[k]->frame(), k);
            EXPECT_EQ(out.got[k]->type(), 64);
            // Spot-checks every 251st byte against its stream offset, which is the sum of the
            // earlier buffer sizes.
            for (unsigned i = 0; i < out.got[k]->size(0); i += 251)
                ASSERT_EQ(out.got[k]->data(0)[i], static_cast<unsigned char>(at + i)) << c.num << " buffer " << k;
            at += out.got[k]->size(0);
        }
    }
}

TEST(FABFilter, KeepsTheRestAndFlushes) {
    auto fab = create_fab_filter(48000, 1, 25, 1);
    EXPECT_STREQ(fab->name(), "sample accurate audio aligment filter");
    Sizes out;
    fab->set_next_filter(&out);
    EXPECT_EQ(fab->process(nullptr), 0);
    // 20000 bytes at 7680 per buffer yields two buffers, and 20000 - 15360 = 4640 bytes stay kept.
    ASSERT_EQ(fab->process(ramp(20000, 1)), 0);
    ASSERT_EQ(out.got.size(), 2u);
    EXPECT_EQ(out.got[0]->size(0), 7680u);
    EXPECT_EQ(out.got[1]->size(0), 7680u);

    // A nonzero flush passes the 4640 bytes kept, the rest silent.
    EXPECT_EQ(fab->flush(1), 0);
    ASSERT_EQ(out.got.size(), 3u);
    auto& last = *out.got[2];
    ASSERT_EQ(last.size(0), 7680u);
    EXPECT_EQ(last.frame(), 2u);
    // The kept bytes start at stream offset 15360, after the two passed buffers, and the ramp
    // started at 1.
    EXPECT_EQ(last.data(0)[0], static_cast<unsigned char>(1 + 15360));
    EXPECT_EQ(last.data(0)[4639], static_cast<unsigned char>(1 + 15360 + 4639));
    for (unsigned i = 4640; i < 7680; ++i) ASSERT_EQ(last.data(0)[i], 0) << i;
    // Nothing left: another flush passes nothing; the cadence restarts at 0.
    EXPECT_EQ(fab->flush(1), 0);
    EXPECT_EQ(out.got.size(), 3u);
    // frame() of 0 shows that the nonzero flush also reset the numbering.
    fab->process(ramp(7680, 0));
    ASSERT_EQ(out.got.size(), 4u);
    EXPECT_EQ(out.got[3]->frame(), 0u);

    // flush(0) drops what is kept without passing it on.
    fab->process(ramp(100, 0));
    EXPECT_EQ(fab->flush(0), 0);
    EXPECT_EQ(fab->flush(1), 0);
    EXPECT_EQ(out.got.size(), 4u);
}

TEST(FABFilter, AfterAResetTheCadenceStartsAgain) {
    auto fab = create_fab_filter(48000, 1, 30000, 1001);
    Sizes out;
    fab->set_next_filter(&out);
    // Two full buffers are passed and 10 bytes are kept; flush(0) drops those 10, so the next feed
    // starts the 6408, 6404 pattern over at frame 0.
    fab->process(ramp(6408 + 6404 + 10, 0));
    fab->flush(0);
    fab->process(ramp(6408 + 6404, 0));
    ASSERT_EQ(out.got.size(), 4u);
    EXPECT_EQ(out.got[2]->size(0), 6408u);
    EXPECT_EQ(out.got[2]->frame(), 0u);
    EXPECT_EQ(out.got[3]->size(0), 6404u);
}

TEST(SilenceReader, GivesZeroedSamplesOfTheCadence) {
    auto r = create_silence_reader(100, 30000, 1001);
    EXPECT_STREQ(r->name(), "silence audio generator");
    EXPECT_EQ(r->seek(7, 0), 0);
    // read(0) and read(5) give frames 7 and 8, so the numbering follows the seek, not the read
    // argument.
    auto a = r->read(0);
    auto b = r->read(5);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(0), 6408u);
    EXPECT_EQ(a->frame(), 7u);
    EXPECT_EQ(b->size(0), 6404u);
    EXPECT_EQ(b->frame(), 8u);
    EXPECT_EQ(a->type(), 64);
    for (unsigned i = 0; i < a->size(0); ++i) ASSERT_EQ(a->data(0)[i], 0);
    // It never runs out, not even past the video's frame count.
    r->seek(100000, 0);
    EXPECT_TRUE(r->read(0));
    EXPECT_EQ(r->set_property(nullptr), 5);
    orvex_audio_track_value track{64, 1};
    orvex_property p{orvex_prop_audio_track, &track};
    EXPECT_EQ(r->set_property(&p), 0);
    orvex_property depth{orvex_prop_queue_depth, nullptr};
    EXPECT_EQ(r->set_property(&depth), 14);
}

}  // namespace
