// Where an output queue's buffers go: a sink plays one buffer at a time on
// the queue's thread. The clock sink only keeps time; the ALSA sink writes
// to a sound device.
#pragma once

#include "pipeline/audio_out/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace aout {

struct PcmLayout {
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;  // 8, 16, 24 or 32 per sample, signed integers
    bool big_endian;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Called before the first buffer and after every stop.
    virtual void start() = 0;
    // Plays `bytes` bytes (`tag` is the buffer's, for captures); returns
    // once the sink is ready for the next buffer (the clock sink: at the
    // buffer's deadline), or early, with false, once `cancel` is set and
    // interrupt() called. `after_gap`: the queue ran dry before this buffer.
    virtual bool play(const void* data, uint32_t bytes, uint64_t tag, bool after_gap,
                      const std::atomic<bool>& cancel) = 0;
    // Wakes a play() in progress so that it looks at its cancel flag.
    virtual void interrupt() = 0;
};

// What every played buffer's bytes are shown to; `tag` is the buffer's.
using CaptureFn = std::function<void(const void* data, uint32_t bytes, uint64_t tag)>;

// Buffers end at absolute deadlines counted from start(), so rounding never
// accumulates; after the queue ran dry the count starts again from now
// instead of rushing to catch up.
class ClockSink final : public Sink {
public:
    ClockSink(const PcmLayout& layout, std::shared_ptr<Clock> clock, CaptureFn capture = nullptr);
    void start() override;
    bool play(const void* data, uint32_t bytes, uint64_t tag, bool after_gap,
              const std::atomic<bool>& cancel) override;
    void interrupt() override { clock_->wake(); }

private:
    PcmLayout layout_;
    std::shared_ptr<Clock> clock_;
    CaptureFn capture_;
    uint64_t origin_ = 0;
    uint64_t frames_ = 0;
};

// An ALSA playback device, or null when none opens (quietly, at once).
std::unique_ptr<Sink> open_alsa_sink(const PcmLayout& layout);

}  // namespace aout
