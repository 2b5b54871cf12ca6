// Time sources of the clock sink: the steady clock of the machine (with a
// speed factor for benchmarks) and a manual clock that tests move by hand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace aout {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since an arbitrary origin.
    virtual uint64_t now_ns() = 0;
    // Blocks until now_ns() >= deadline or `cancel` is set and wake() is
    // called; true when the deadline was reached.
    virtual bool sleep_until(uint64_t deadline, const std::atomic<bool>& cancel) = 0;
    // Wakes every sleeper so that it looks at its cancel flag.
    virtual void wake() = 0;
};

// Real time, running `speed` times faster than the wall clock.
class SteadyClock final : public Clock {
public:
    explicit SteadyClock(double speed = 1.0);
    uint64_t now_ns() override;
    bool sleep_until(uint64_t deadline, const std::atomic<bool>& cancel) override;
    void wake() override;

private:
    double speed_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Time moves only through advance().
class ManualClock final : public Clock {
public:
    uint64_t now_ns() override;
    bool sleep_until(uint64_t deadline, const std::atomic<bool>& cancel) override;
    void wake() override;

    void advance(uint64_t ns);
    // Blocks until some thread sleeps towards a moment after now, i.e. every
    // sleeper whose deadline has passed has woken and gone back to sleep.
    // False after `timeout_ms` of real time.
    bool wait_until_caught_up(unsigned int timeout_ms);

private:
    bool caught_up_locked() const;

    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t now_ = 0;
    std::multiset<uint64_t> sleepers_;
};

}  // namespace aout
