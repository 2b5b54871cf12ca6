/*
 * Checks the output queue on its clock sink, where the sink consumes each buffer in real time or,
 * in most tests, as a ManualClock is advanced by hand. Buffers are allocated and enqueued, the
 * queue is started, and each buffer's callback fires once the clock reaches that buffer's end. The
 * Recorder logs tags and enqueues the buffer again, so five buffers cycle forever. Sink choice is
 * process-wide, so each fixture sets it before making its queue and restores the default after
 * disposing.
 */
#include "pipeline/audio_out/output_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace aout;

// 48 kHz 16-bit stereo: 1920 frames (one 25 fps frame) in 7680 bytes.
constexpr uint32_t kBytes = 7680;
// 40 ms is 1920 frames at 48 kHz, the length of one kBytes buffer.
constexpr uint64_t kBufferNs = 40000000;

// Each frame holds one 16-bit word per channel, 2 * channels bytes; pcm16(0) gives a zero-channel
// format that must be refused.
StreamFormat pcm16(uint32_t channels = 2) {
    return {48000.0, kFormatLinearPCM, kFlagSignedInteger | kFlagPacked, 2 * channels, 1, 2 * channels,
            channels, 16, 0};
}

// Records callbacks and, unless told otherwise, enqueues each buffer again.
struct Recorder {
    std::mutex mutex;
    std::vector<uint64_t> order;
    bool requeue = true;
    // Both triggers count callbacks from 1; -1 never matches.
    int dispose_at = -1;  // dispose the queue from inside this callback
    int stop_at = -1;
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
    // The count is taken under the lock, but the queue is called after releasing it, so count() on
    // the test thread never waits on queue work. A stopped or disposed queue gets no buffer back.
    static void callback(void* user, OutputQueue* q, Buffer* b) {
        auto* r = static_cast<Recorder*>(user);
        int n;
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->order.push_back(b->tag);
            n = int(r->order.size());
        }
        if (n == r->dispose_at) {
            queue_dispose(q, true);
            return;
        }
        if (n == r->stop_at) {
            queue_stop(q, true);
            return;
        }
        if (r->requeue) queue_enqueue_buffer(q, b);
    }
};

struct Fixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Recorder rec;
    OutputQueue* q = nullptr;
    std::vector<Buffer*> buffers;
    std::mutex captured_mutex;
    std::vector<uint64_t> captured;

    // The capture hook runs on the sink's thread, hence its own mutex, and it holds this pointer,
    // so a Fixture must not be moved. Buffers are zero-filled, full, and tagged 1..n in enqueue
    // order.
    explicit Fixture(int buffers_to_make = 5) {
        SinkChoice choice;
        choice.kind = SinkChoice::clock_sink;
        choice.clock = clock;
        choice.capture = [this](const void*, uint32_t, uint64_t tag) {
            std::lock_guard<std::mutex> lock(captured_mutex);
            captured.push_back(tag);
        };
        set_sink_choice(choice);
        EXPECT_EQ(queue_new_output(&fmt, Recorder::callback, &rec, &q), kNoErr);
        for (int i = 0; i < buffers_to_make; ++i) {
            Buffer* b = nullptr;
            EXPECT_EQ(queue_allocate_buffer(q, kBytes, &b), kNoErr);
            std::memset(b->data, 0, kBytes);
            b->byte_size = kBytes;
            b->tag = uint64_t(i + 1);
            buffers.push_back(b);
        }
    }
    ~Fixture() {
        if (q) queue_dispose(q, true);
        set_sink_choice(SinkChoice());
    }
    // Waiting until the sink has caught up makes each later count reflect every buffer due by the
    // current clock time.
    void start() {
        for (Buffer* b : buffers) ASSERT_EQ(queue_enqueue_buffer(q, b), kNoErr);
        ASSERT_EQ(queue_start(q), kNoErr);
        ASSERT_TRUE(clock->wait_until_caught_up(5000));
    }
    void advance(uint64_t ns) {
        clock->advance(ns);
        ASSERT_TRUE(clock->wait_until_caught_up(5000));
    }
    // Default member initialisers run in declaration order before the constructor body, so fmt is
    // set before the body passes it to queue_new_output.
    StreamFormat fmt = pcm16();
};

// A queue of 16-bit stereo on the sink a choice names, with a recorder;
// the default choice comes back at the end.
struct ChosenSink {
    Recorder rec;
    OutputQueue* q = nullptr;
    int made;
    explicit ChosenSink(const SinkChoice& choice) {
        set_sink_choice(choice);
        StreamFormat fmt = pcm16();
        made = queue_new_output(&fmt, Recorder::callback, &rec, &q);
    }
    int dispose() {
        const int result = queue_dispose(q, true);
        q = nullptr;
        return result;
    }
    ~ChosenSink() {
        if (q) queue_dispose(q, true);
        set_sink_choice(SinkChoice());
    }
};

// Nothing is released one nanosecond before the first buffer ends; after 3 and then 8 more buffer
// lengths the total is 1 + 3 + 8 = 12.
TEST(OutputQueue, ReleasesOneBufferPerBufferDurationInOrder) {
    Fixture f;
    f.start();
    EXPECT_EQ(f.rec.count(), 0u);
    f.advance(kBufferNs - 1);
    EXPECT_EQ(f.rec.count(), 0u);
    f.advance(1);
    EXPECT_EQ(f.rec.count(), 1u);
    f.advance(3 * kBufferNs);
    EXPECT_EQ(f.rec.count(), 4u);
    f.advance(8 * kBufferNs);
    ASSERT_EQ(f.rec.count(), 12u);
    // FIFO: the five buffers come back in turn, again and again.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f.rec.order[i], i % 5 + 1) << i;
    std::lock_guard<std::mutex> lock(f.captured_mutex);
    // Every tag the sink consumed matches the callbacks in the same order, so each buffer plays
    // through before it is handed back.
    EXPECT_EQ(f.captured, f.rec.order);
}

TEST(OutputQueue, DeadlinesAreAbsolute) {
    // 1001 frames at 48 kHz is 20854166.67 ns: rounding each buffer would
    // drift; the k-th buffer ends at k * 1001 / 48000 s exactly.
    Fixture f(0);
    for (int i = 0; i < 5; ++i) {
        Buffer* b = nullptr;
        ASSERT_EQ(queue_allocate_buffer(f.q, 4004, &b), kNoErr);
        b->byte_size = 4004;
        f.buffers.push_back(b);
    }
    f.start();
    const uint64_t k = 4800;  // a hundred seconds of sound
    // Multiplying before dividing keeps the deadline exact: 4800 * 1001 * 1e9 / 48000 is
    // 100100000000 ns, and 4800 * 1001 * 1e9 stays well within 64 bits.
    f.advance(k * 1001 * 1000000000ull / 48000 - 1);
    EXPECT_EQ(f.rec.count(), k - 1);
    f.advance(1);
    EXPECT_EQ(f.rec.count(), k);
}

TEST(OutputQueue, StopAndDisposeFromAnotherThread) {
    Fixture f;
    f.start();
    f.advance(2 * kBufferNs);
    ASSERT_EQ(f.rec.count(), 2u);
    // Once stopped, ten buffer lengths of clock time release nothing; the sleeps give the sink
    // thread time to act wrongly if it would.
    std::thread([&] { EXPECT_EQ(queue_stop(f.q, true), kNoErr); }).join();
    f.clock->advance(10 * kBufferNs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(f.rec.count(), 2u);
    // Started again with buffers enqueued anew, it plays from now.
    for (Buffer* b : f.buffers) ASSERT_EQ(queue_enqueue_buffer(f.q, b), kNoErr);
    ASSERT_EQ(queue_start(f.q), kNoErr);
    ASSERT_TRUE(f.clock->wait_until_caught_up(5000));
    f.advance(kBufferNs);
    EXPECT_EQ(f.rec.count(), 3u);
    std::thread([&] { EXPECT_EQ(queue_dispose(f.q, true), kNoErr); }).join();
    f.q = nullptr;
    f.clock->advance(10 * kBufferNs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(f.rec.count(), 3u);
}

TEST(OutputQueue, StopAndDisposeFromInsideACallback) {
    for (bool dispose : {false, true}) {
        Fixture f;
        (dispose ? f.rec.dispose_at : f.rec.stop_at) = 3;
        f.start();
        f.clock->advance(10 * kBufferNs);
        // Polls for up to about one second for the third callback before checking that no more
        // came.
        for (int i = 0; i < 500 && f.rec.count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(f.rec.count(), 3u) << dispose;
        // The queue already disposed itself, so the fixture must not dispose it again.
        if (dispose) f.q = nullptr;
    }
}

TEST(OutputQueue, DisposeWhilePlayingReturnsPromptly) {
    // Real time: dispose interrupts a buffer that is being played.
    SinkChoice choice;
    choice.kind = SinkChoice::clock_sink;
    // No ManualClock is given here, so the sink plays against real time.
    ChosenSink s(choice);
    ASSERT_EQ(s.made, kNoErr);
    Buffer* b = nullptr;
    ASSERT_EQ(queue_allocate_buffer(s.q, 4 * 48000 * 10, &b), kNoErr);  // ten seconds
    b->byte_size = b->capacity;
    ASSERT_EQ(queue_enqueue_buffer(s.q, b), kNoErr);
    ASSERT_EQ(queue_start(s.q), kNoErr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Dispose must return while the ten-second buffer is still playing and must not deliver its
    // callback.
    ASSERT_EQ(s.dispose(), kNoErr);
    EXPECT_EQ(s.rec.count(), 0u);
}

TEST(OutputQueue, RefusesWhatItCannotPlay) {
    Recorder rec;
    OutputQueue* q = nullptr;
    StreamFormat bad = pcm16();
    bad.format_id = 0x61616320;  // 'aac '
    EXPECT_EQ(queue_new_output(&bad, Recorder::callback, &rec, &q), kFormatUnsupported);
    // A refused format leaves the output pointer null.
    EXPECT_EQ(q, nullptr);
    bad = pcm16();
    bad.format_flags |= kFlagFloat;
    EXPECT_EQ(queue_new_output(&bad, Recorder::callback, &rec, &q), kFormatUnsupported);
    bad = pcm16(0);
    EXPECT_EQ(queue_new_output(&bad, Recorder::callback, &rec, &q), kFormatUnsupported);
    bad = pcm16();
    bad.bytes_per_frame = 3;
    EXPECT_EQ(queue_new_output(&bad, Recorder::callback, &rec, &q), kFormatUnsupported);

    Fixture f(1);
    Buffer* b = nullptr;
    // A zero-byte buffer cannot be allocated.
    EXPECT_NE(queue_allocate_buffer(f.q, 0, &b), kNoErr);
    // Empty or overfull buffers are never played.
    f.buffers[0]->byte_size = 0;
    EXPECT_NE(queue_enqueue_buffer(f.q, f.buffers[0]), kNoErr);
    f.buffers[0]->byte_size = kBytes + 1;
    EXPECT_NE(queue_enqueue_buffer(f.q, f.buffers[0]), kNoErr);
    // A buffer the queue did not allocate is refused.
    Buffer stranger{nullptr, 4, 4, 0};
    EXPECT_NE(queue_enqueue_buffer(f.q, &stranger), kNoErr);
}

TEST(OutputQueue, AllocationFailureIsReported) {
    SinkChoice choice;
    choice.kind = SinkChoice::clock_sink;
    choice.fail_allocation_after = 2;
    ChosenSink s(choice);
    ASSERT_EQ(s.made, kNoErr);
    Buffer* b = nullptr;
    EXPECT_EQ(queue_allocate_buffer(s.q, 64, &b), kNoErr);
    EXPECT_EQ(queue_allocate_buffer(s.q, 64, &b), kNoErr);
    // With fail_allocation_after set to 2, the first two allocations succeed and the third reports
    // kNoMemory.
    EXPECT_EQ(queue_allocate_buffer(s.q, 64, &b), kNoMemory);
    EXPECT_EQ(s.dispose(), kNoErr);
}

TEST(OutputQueue, WithoutADeviceTheAlsaChoiceFallsBackToTheClock) {
    SinkChoice choice;
    choice.kind = SinkChoice::alsa_sink;
    ChosenSink s(choice);
    ASSERT_EQ(s.made, kNoErr);
    const std::string sink = sink_name(s.q);
    EXPECT_EQ(s.dispose(), kNoErr);
    // On a machine with a working device the ALSA sink opens for real, so the fallback cannot be
    // observed.
    if (sink == "alsa") GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(sink, "clock");
}

}  // namespace
