/*
 * Implements the two time sources. SteadyClock scales the machine's steady clock by a speed factor
 * and sleeps on a condition variable, turning the scaled time left back into wall time.
 * ManualClock holds time still until advance() moves it, and keeps each sleeper's deadline in a
 * multiset so a test can wait until every due sleeper has woken and gone back to sleep. In both
 * clocks, wake() notifies under the same mutex that sleep_until waits under, so a cancel flag set
 * before wake() is seen.
 */
#include "pipeline/audio_out/clock.h"

#include <chrono>

namespace aout {

namespace {
uint64_t steady_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

// A zero or negative speed would stop time or run it backwards, so it falls back to 1.0.
SteadyClock::SteadyClock(double speed) : speed_(speed > 0 ? speed : 1.0) {}

uint64_t SteadyClock::now_ns() { return static_cast<uint64_t>(double(steady_ns()) * speed_); }

bool SteadyClock::sleep_until(uint64_t deadline, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (cancel.load()) return false;
        const uint64_t now = now_ns();
        if (now >= deadline) return true;
        // The scaled nanoseconds left are divided by speed to give wall time, plus one so the wait
        // never rounds down to zero; e.g. 1000 ns left at speed 2 waits 501 ns. The loop checks
        // again because wait_for can return early.
        const auto wall = std::chrono::nanoseconds(static_cast<int64_t>(double(deadline - now) / speed_) + 1);
        cv_.wait_for(lock, wall);
    }
}

void SteadyClock::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

uint64_t ManualClock::now_ns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

bool ManualClock::sleep_until(uint64_t deadline, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The deadline is recorded before waiting, and the notify lets wait_until_caught_up see the
    // new sleeper.
    auto it = sleepers_.insert(deadline);
    cv_.notify_all();
    cv_.wait(lock, [&] { return cancel.load() || now_ >= deadline; });
    // Erasing through its own iterator removes only this sleeper's entry when several share a
    // deadline.
    sleepers_.erase(it);
    cv_.notify_all();
    // True only when the deadline was reached and cancel is clear; a cancel that arrives together
    // with the deadline counts as cancelled.
    return now_ >= deadline && !cancel.load();
}

void ManualClock::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

void ManualClock::advance(uint64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += ns;
    cv_.notify_all();
}

// With no sleepers this is false; otherwise it needs the earliest deadline to lie after now.
bool ManualClock::caught_up_locked() const { return !sleepers_.empty() && *sleepers_.begin() > now_; }

bool ManualClock::wait_until_caught_up(unsigned int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return caught_up_locked(); });
}

}  // namespace aout
