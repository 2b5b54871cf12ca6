/*
 * Paces buffers by frame count. Each buffer's deadline is origin_ plus the frames played so far
 * and this buffer's frames, turned into nanoseconds at the layout's rate, and play() sleeps on the
 * clock until then. start() resets the count, and a gap resets it only when the clock is already
 * past the last deadline.
 */
#include "pipeline/audio_out/sink.h"

namespace aout {

ClockSink::ClockSink(const PcmLayout& layout, std::shared_ptr<Clock> clock, CaptureFn capture)
    : layout_(layout), clock_(std::move(clock)), capture_(std::move(capture)) {
    // A zero rate would divide by zero in play(), so it becomes 48000.
    if (layout_.rate == 0) layout_.rate = 48000;
}

void ClockSink::start() {
    origin_ = clock_->now_ns();
    frames_ = 0;
}

bool ClockSink::play(const void* data, uint32_t bytes, uint64_t tag, bool after_gap,
                     const std::atomic<bool>& cancel) {
    const uint32_t frame_bytes = layout_.channels * (layout_.bits / 8);
    const uint64_t frames = frame_bytes ? bytes / frame_bytes : 0;
    if (after_gap) {
        const uint64_t now = clock_->now_ns();
        // E.g. at 48000 Hz with 4800 frames played, the last deadline is origin_ + 100 ms; a later
        // now restarts the count from now.
        if (now > origin_ + frames_ * 1000000000ull / layout_.rate) {
            origin_ = now;
            frames_ = 0;
        }
    }
    const uint64_t deadline = origin_ + (frames_ + frames) * 1000000000ull / layout_.rate;
    if (!clock_->sleep_until(deadline, cancel)) return false;
    // Frames count only once played, so a cancelled buffer does not push later deadlines back.
    frames_ += frames;
    if (capture_) capture_(data, bytes, tag);
    return true;
}

}  // namespace aout
