// A small output audio queue of our own, in the manner the audio output
// expects of one: a queue for one PCM format, buffers allocated from it and
// enqueued in turn, and one callback for each buffer that has finished
// playing, on the queue's own thread, one at a time and in order.
//
// Guarantees: once start() returns the queue plays what is enqueued;
// callbacks keep coming until stop or dispose; after stop or dispose
// returns, no callback runs (when called from inside a callback, that
// callback is the last one); dispose from inside a callback does not join
// its own thread.
#pragma once

#include "pipeline/audio_out/sink.h"

#include <cstdint>
#include <memory>

namespace aout {

// Result codes, after the platform queue that the output was designed on.
enum : int32_t {
    kNoErr = 0,
    kFormatUnsupported = 0x666D743F,  // 'fmt?'
    kInvalidArgument = -50,
    kNoMemory = -108,
    kInvalidBuffer = -66687,
};

constexpr uint32_t kFormatLinearPCM = 0x6C70636D;  // 'lpcm'
enum : uint32_t {
    kFlagFloat = 0x1,
    kFlagBigEndian = 0x2,
    kFlagSignedInteger = 0x4,
    kFlagPacked = 0x8,
};

struct StreamFormat {
    double sample_rate;
    uint32_t format_id;
    uint32_t format_flags;
    uint32_t bytes_per_packet;
    uint32_t frames_per_packet;
    uint32_t bytes_per_frame;
    uint32_t channels_per_frame;
    uint32_t bits_per_channel;
    uint32_t reserved;
};

struct Buffer {
    void* data;
    uint32_t capacity;
    uint32_t byte_size;  // bytes to play, at most capacity and never 0
    uint64_t tag;        // shown to a capture with the buffer's bytes
};

class OutputQueue;
using BufferCallback = void (*)(void* user, OutputQueue* queue, Buffer* buffer);

// Which sink a new queue gets. Automatic: ALSA when a device opens, else
// the clock sink; the environment variable CLIPMEND_AUDIO_SINK ("clock" or
// "alsa") forces one (a forced ALSA sink that does not open still falls
// back to the clock).
struct SinkChoice {
    enum Kind { automatic, clock_sink, alsa_sink } kind = automatic;
    std::shared_ptr<Clock> clock;  // the clock sink's time; the steady clock when empty
    double speed = 1.0;            // the steady clock's speed, for benchmarks
    CaptureFn capture;             // sees every buffer the clock sink plays
    int fail_allocation_after = -1;  // tests: allocations after this many fail
};
// Process-wide: applies to queues created afterwards.
void set_sink_choice(const SinkChoice& choice);
SinkChoice sink_choice();
// The kind a queue created now would get ("clock" or "alsa").
const char* sink_name(OutputQueue* queue);

int32_t queue_new_output(const StreamFormat* format, BufferCallback callback, void* user, OutputQueue** out);
int32_t queue_allocate_buffer(OutputQueue* queue, uint32_t size, Buffer** out);
int32_t queue_enqueue_buffer(OutputQueue* queue, Buffer* buffer);
int32_t queue_start(OutputQueue* queue);
// Immediate: what is queued is dropped without callbacks.
int32_t queue_stop(OutputQueue* queue, bool immediate);
int32_t queue_free_buffer(OutputQueue* queue, Buffer* buffer);
// Stops, frees every buffer and the queue.
int32_t queue_dispose(OutputQueue* queue, bool immediate);

}  // namespace aout
