#include "sample_sink.h"

#include "pipeline/audio_renderer.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace aout;

constexpr uint64_t kFullBufferNs = 2002ull * 1000000000 / 48000 + 1;  // a silent buffer

using Pictures = SampleSink;

struct Played {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, std::vector<unsigned char>>> buffers;
    std::vector<unsigned char> tagged() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<unsigned char> all;
        for (auto& b : buffers)
            if (b.first) all.insert(all.end(), b.second.begin(), b.second.end());
        return all;
    }
    std::vector<uint32_t> sizes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint32_t> s;
        for (auto& b : buffers) s.push_back(uint32_t(b.second.size()));
        return s;
    }
};

struct Bench {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Played played;
    Pictures pictures;
    std::shared_ptr<AudioRenderer> r;

    Bench() {
        SinkChoice choice;
        choice.kind = SinkChoice::clock_sink;
        choice.clock = clock;
        choice.capture = [this](const void* d, uint32_t n, uint64_t tag) {
            std::lock_guard<std::mutex> lock(played.mutex);
            auto* p = static_cast<const unsigned char*>(d);
            played.buffers.emplace_back(tag, std::vector<unsigned char>(p, p + n));
        };
        set_sink_choice(choice);
        r = create_audio_renderer(2, 2, 48000);
        r->set_next_filter(&pictures);
        EXPECT_TRUE(clock->wait_until_caught_up(5000));
    }
    ~Bench() {
        r.reset();
        set_sink_choice(SinkChoice());
    }
    // One buffer duration at a time, so each callback sees the lists as
    // they are.
    void play_buffers(int n, uint64_t ns = kFullBufferNs) {
        for (int i = 0; i < n; ++i) {
            clock->advance(ns);
            ASSERT_TRUE(clock->wait_until_caught_up(5000));
        }
    }
    unsigned depth(unsigned role) {
        orvex_queue_depth_value v{99, role};
        orvex_property p{orvex_prop_queue_depth, &v};
        EXPECT_EQ(r->get_property(&p), 0);
        return v.count;
    }
    void pb_state(int paused) { set_pb_state(r.get(), paused); }
};

std::shared_ptr<orvex_sample> audio(unsigned frame, unsigned bytes) {
    auto s = create_basic_sample(nullptr, bytes, 64, frame);
    for (unsigned i = 0; i < bytes; ++i) s->data(0)[i] = static_cast<unsigned char>(frame * 7 + i);
    return s;
}

std::shared_ptr<orvex_sample> picture(unsigned frame, int flags = 0) {
    auto s = create_basic_sample(nullptr, 16, 128, frame);
    s->set_flags(flags);
    return s;
}

// Once the five silent buffers of the start have played, a paused output
// writes nothing, however long it stays paused; playing turns the queue
// again.
TEST(AudioRenderer, PausedWritesNothingAfterTheBuffersInFlight) {
    Bench b;
    EXPECT_EQ(b.r->open_status(), 0u);
    EXPECT_STREQ(b.r->sink(), "clock");
    EXPECT_STREQ(b.r->name(), "audio render win api");
    for (unsigned f = 0; f < 3; ++f) {
        b.r->process(audio(f, 7680));
        b.r->process(picture(f));
    }
    b.play_buffers(4);
    // The fifth comes back and is kept aside: nobody sleeps on the clock.
    b.clock->advance(kFullBufferNs);
    EXPECT_FALSE(b.clock->wait_until_caught_up(200));
    b.clock->advance(60ull * 1000000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b.played.sizes(), std::vector<uint32_t>(5, 8008));
    EXPECT_TRUE(b.pictures.frames().empty());
    EXPECT_EQ(b.depth(64), 3u);
    EXPECT_EQ(b.depth(128), 3u);
    EXPECT_EQ(b.depth(1), 3u);
    b.pb_state(0);
    ASSERT_TRUE(b.clock->wait_until_caught_up(5000));
    b.play_buffers(8);
    EXPECT_EQ(b.pictures.frames(), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(b.played.tagged().size(), 3u * 7680);
}

TEST(AudioRenderer, PlayingReleasesOnePicturePerBufferInOrder) {
    Bench b;
    std::vector<unsigned char> given;
    const unsigned n = 12;
    b.pb_state(0);
    for (unsigned f = 0; f < n; ++f) {
        auto a = audio(f, f % 2 ? 7680 : 6408);
        given.insert(given.end(), a->data(0), a->data(0) + a->size(0));
        b.r->process(a);
        b.r->process(picture(f));
    }
    // The first callback comes when the first silent buffer has played.
    b.play_buffers(1);
    EXPECT_EQ(b.pictures.frames().size(), 1u);
    b.play_buffers(n);
    std::vector<unsigned int> expected(n);
    for (unsigned f = 0; f < n; ++f) expected[f] = f;
    EXPECT_EQ(b.pictures.frames(), expected);
    // The five silent buffers of the start are still ahead of the last four.
    b.play_buffers(5);
    EXPECT_EQ(b.played.tagged(), given);
}

TEST(AudioRenderer, NeedsBothASoundAndAPicture) {
    Bench b;
    b.pb_state(0);
    b.r->process(picture(0));
    b.play_buffers(3);
    EXPECT_TRUE(b.pictures.frames().empty());
    EXPECT_EQ(b.depth(128), 1u);
    b.r->flush(0);
    b.r->process(audio(0, 400));
    b.play_buffers(3);
    EXPECT_EQ(b.depth(64), 1u);
    b.r->process(picture(5));
    b.play_buffers(1);
    EXPECT_EQ(b.pictures.frames(), std::vector<unsigned int>{5});
}

TEST(AudioRenderer, TargetPicturePassesAtOnceWhilePaused) {
    Bench b;
    b.r->process(picture(3, orvex_flag_target));
    EXPECT_EQ(b.pictures.frames(), std::vector<unsigned int>{3});
    EXPECT_EQ(b.depth(128), 1u);
}

TEST(AudioRenderer, OversizedSoundIsClampedToTheBuffer) {
    Bench b;
    b.pb_state(0);
    b.r->process(audio(0, 20000));
    b.r->process(picture(0));
    b.r->process(audio(1, 0));
    b.r->process(picture(1));
    b.play_buffers(8);
    auto sizes = b.played.sizes();
    // An empty sound sample plays as silence rather than an empty buffer.
    for (uint32_t s : sizes) EXPECT_TRUE(s > 0 && s <= 8008) << s;
    EXPECT_EQ(b.played.tagged().size(), 8008u + 8008u);
}

TEST(AudioRenderer, EndedSoundReleasesPicturesWithSilence) {
    Bench b;
    b.pb_state(0);
    b.r->process(audio(0, 7680));
    for (unsigned f = 0; f < 3; ++f) b.r->process(picture(f));
    orvex_property ended{orvex_prop_audio_ended, nullptr};
    b.r->set_property(&ended);
    b.play_buffers(4);
    EXPECT_EQ(b.pictures.frames(), (std::vector<unsigned int>{0, 1, 2}));
    // A flush with 0 (a seek) forgets the end.
    b.r->flush(0);
    b.r->process(picture(9));
    b.play_buffers(2);
    EXPECT_EQ(b.pictures.frames().size(), 3u);
}

TEST(AudioRenderer, PropertiesFlushesAndNextFilter) {
    Bench b;
    EXPECT_EQ(b.r->set_property(nullptr), 5);
    EXPECT_EQ(b.r->get_property(nullptr), 5);
    int five = 5;
    orvex_property p9{orvex_prop_pb_state, &five};
    EXPECT_EQ(b.r->set_property(&p9), 0);
    orvex_property p42{42, nullptr};
    EXPECT_EQ(b.r->set_property(&p42), 0);
    EXPECT_EQ(b.pictures.properties, (std::vector<uint32_t>{9, 42}));
    b.r->process(audio(0, 100));
    b.r->process(picture(0));
    EXPECT_EQ(b.r->flush(1), 0);
    EXPECT_EQ(b.depth(64), 1u);
    EXPECT_EQ(b.depth(128), 1u);
    EXPECT_EQ(b.r->flush(0), 0);
    EXPECT_EQ(b.depth(64), 0u);
    EXPECT_EQ(b.depth(128), 0u);
    Pictures other;
    b.r->set_next_filter(&other);
    b.r->process(picture(1, orvex_flag_target));
    EXPECT_EQ(b.pictures.frames(), std::vector<unsigned int>{1});
    EXPECT_TRUE(other.frames().empty());
}

TEST(AudioRenderer, RefusedFormatAndFailedAllocationAreReported) {
    auto refused = create_audio_renderer(2, 0, 48000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->open_status(), 17u);
    SinkChoice choice;
    choice.kind = SinkChoice::clock_sink;
    choice.fail_allocation_after = 3;
    set_sink_choice(choice);
    auto failed = create_audio_renderer(2, 2, 48000);
    set_sink_choice(SinkChoice());
    EXPECT_EQ(failed->open_status(), 18u);
    // Both keep what they are given and never play it.
    EXPECT_EQ(failed->process(audio(0, 10)), 0);
    failed->dispose();
    failed->dispose();
}

// A track of another rate reopens the output: buffers of the new size at
// the new rate, the sound cut for the former rate dropped, the next
// picture known. A rate that does not open leaves the former one playing.
TEST(AudioRenderer, ReopensAtAnotherRateOrKeepsTheFormerOne) {
    Bench b;
    b.pb_state(0);
    for (unsigned f = 0; f < 3; ++f) {
        b.r->process(audio(f, 6400));
        b.r->process(picture(f));
    }
    // Three pictures out, and their sound behind the five silent buffers.
    b.play_buffers(9);
    EXPECT_EQ(b.pictures.frames(), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(b.played.tagged().size(), 3u * 6400);
    EXPECT_EQ(b.r->next_picture(99), 3u);
    b.pb_state(1);
    b.r->process(audio(3, 6400));

    EXPECT_EQ(b.r->reopen(44100, 1765), 0u);
    EXPECT_EQ(b.r->rate(), 44100u);
    EXPECT_EQ(b.depth(64), 0u);
    {
        std::lock_guard<std::mutex> lock(b.played.mutex);
        b.played.buffers.clear();
    }
    // Silence of whole buffers of the new size, each lasting its time at
    // the new rate.
    b.pb_state(0);
    ASSERT_TRUE(b.clock->wait_until_caught_up(5000));
    b.play_buffers(6, 1765ull * 1000000000 / 44100 + 1);
    EXPECT_EQ(b.played.sizes(), std::vector<uint32_t>(6, 1765 * 4));

    // Buffers beyond what a queue holds are refused: the output plays on
    // at its rate.
    b.pb_state(1);
    EXPECT_EQ(b.r->reopen(96000, 5000000), 18u);
    EXPECT_EQ(b.r->rate(), 44100u);
    b.r->flush(0);
    EXPECT_EQ(b.r->next_picture(99), 99u);
    b.pb_state(0);
    b.r->process(audio(7, 7056));
    b.r->process(picture(7));
    ASSERT_TRUE(b.clock->wait_until_caught_up(5000));
    b.play_buffers(8);
    EXPECT_EQ(b.pictures.frames(), (std::vector<unsigned int>{0, 1, 2, 7}));
    EXPECT_EQ(b.r->next_picture(99), 8u);
    EXPECT_EQ(b.played.tagged().size(), 7056u);
}

TEST(AudioRenderer, NoPictureReachesTheNextFilterAfterDispose) {
    SinkChoice choice;
    choice.kind = SinkChoice::clock_sink;
    choice.speed = 50;
    set_sink_choice(choice);
    for (int round = 0; round < 20; ++round) {
        Pictures pictures;
        auto r = create_audio_renderer(2, 2, 48000);
        r->set_next_filter(&pictures);
        set_pb_state(r.get(), 0);
        for (unsigned f = 0; f < 50; ++f) {
            r->process(audio(f, 400));
            r->process(picture(f));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        r->dispose();
        const size_t seen = pictures.frames().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(pictures.frames().size(), seen);
    }
    set_sink_choice(SinkChoice());
}

}  // namespace
