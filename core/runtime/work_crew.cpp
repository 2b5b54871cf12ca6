/*
 * Shares the items of one batch between the calling thread and helper jobs on the pool. run
 * publishes the batch as one packed word in state_, recruits helpers and then claims runs itself.
 * claim moves the next-item field forward by compare-exchange, and each finished run subtracts its
 * items from remaining_. Whoever brings remaining_ to zero wakes the caller. Helpers keep polling
 * for the next batch until they have been idle for linger_us_, then drop engaged_ and finally
 * alive_, which the destructor waits on.
 */
#include "runtime/work_crew.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/thread_pool.h"

namespace {

constexpr int kFieldBits = 24;
constexpr uint64_t kFieldMask = (uint64_t(1) << kFieldBits) - 1;

// next and count must each fit in 24 bits; run falls back to a single call before a larger count
// could reach this packing.
uint64_t pack(uint64_t generation, uint64_t next, uint64_t count) {
    return ((generation & 0xFFFF) << (2 * kFieldBits)) | (next << kFieldBits) | count;
}
int next_of(uint64_t s) { return static_cast<int>((s >> kFieldBits) & kFieldMask); }
int count_of(uint64_t s) { return static_cast<int>(s & kFieldMask); }

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

using Clock = std::chrono::steady_clock;

}  // namespace

WorkCrew::WorkCrew(ORVEXThreadPool* pool, unsigned helpers, unsigned linger_us, unsigned spin_us)
    : pool_(pool),
      helpers_(pool ? std::min(helpers, 1024u) : 0),
      linger_us_(linger_us),
      spin_us_(spin_us),
      parts_(4 * static_cast<int>(helpers_ + 1)) {}

WorkCrew::~WorkCrew() {
    stop_.store(true);
    // A helper handed to a worker that has not started yet still runs and
    // leaves at once.
    while (alive_.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

bool WorkCrew::claim(int& first, int& n) {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        const int next = next_of(s), count = count_of(s);
        if (next >= count) return false;
        const int left = count - next;
        // Example: with 3 helpers parts_ is 16; with left 1000 and min_run 10, take is max(62, 10)
        // = 62. With left 30 it is max(1, 10) = 10, and with left 5 it is min(5, 10) = 5, so the
        // last run is shorter.
        const int take = std::min(left, std::max(left / parts_, min_run_.load(std::memory_order_relaxed)));
        // Adding take above the count field changes only next; a batch published since the load
        // differs in generation, so the exchange fails and s is reloaded.
        if (state_.compare_exchange_weak(s, s + (uint64_t(take) << kFieldBits), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            first = next;
            n = take;
            return true;
        }
    }
}

bool WorkCrew::has_runs() const {
    const uint64_t s = state_.load(std::memory_order_seq_cst);
    return next_of(s) < count_of(s);
}

bool WorkCrew::work_runs() {
    bool worked = false;
    int first, n;
    while (claim(first, n)) {
        // The batch cannot end before this run is done, so its work is
        // still the one the claim was made in.
        (*work_)(first, n);
        worked = true;
        // fetch_sub returns the old value, so equality with n means this run finished the batch;
        // notifying under mutex_ keeps the waiting caller from missing it between its check and
        // its wait.
        if (remaining_.fetch_sub(n, std::memory_order_acq_rel) == n) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
    return worked;
}

void WorkCrew::recruit(int runs) {
    // runs - 1 because the caller works a share itself; helpers still engaged from the last batch
    // count against the number wanted.
    int wanted = std::min(static_cast<int>(helpers_), runs - 1) - engaged_.load(std::memory_order_seq_cst);
    for (; wanted > 0; --wanted) {
        engaged_.fetch_add(1);
        alive_.fetch_add(1);
        try {
            pool_->execute(help_entry, this, nullptr);
        } catch (...) {
            // No thread for a helper: the others, or the caller, do its share.
            engaged_.fetch_sub(1);
            alive_.fetch_sub(1);
            return;
        }
    }
}

void WorkCrew::help_entry(void* crew) { static_cast<WorkCrew*>(crew)->help(); }

void WorkCrew::help() {
    const auto linger = std::chrono::microseconds(linger_us_);
    for (;;) {
        auto idle_since = Clock::now();
        for (;;) {
            if (work_runs()) {
                idle_since = Clock::now();
            } else if (stop_.load(std::memory_order_relaxed) || Clock::now() - idle_since >= linger) {
                break;
            } else {
                relax();
            }
        }
        // seq_cst here and in has_runs pairs with run's seq_cst store of state_ and recruit's
        // seq_cst load of engaged_.
        engaged_.fetch_sub(1, std::memory_order_seq_cst);
        // A batch published while this helper was leaving may have counted
        // on it: either its caller sees the helper gone and recruits
        // another, or the helper sees the batch and stays.
        if (stop_.load() || !has_runs()) break;
        engaged_.fetch_add(1, std::memory_order_seq_cst);
    }
    alive_.fetch_sub(1, std::memory_order_release);
}

void WorkCrew::run(int count, int min_run, const std::function<void(int first, int n)>& work) {
    if (count <= 0) return;
    min_run = std::max(1, min_run);
    // Example: count 10 and min_run 4 give runs 3.
    const int runs = (count + min_run - 1) / min_run;
    // Work stays on the caller when there are no helpers, fewer than two runs, or a count too
    // large for the 24-bit fields.
    if (helpers_ == 0 || runs < 2 || uint64_t(count) > kFieldMask) {
        work(0, count);
        return;
    }
    work_ = &work;
    min_run_.store(min_run, std::memory_order_relaxed);
    remaining_.store(count, std::memory_order_relaxed);
    generation_ = (generation_ + 1) & 0xFFFF;
    state_.store(pack(generation_, 0, static_cast<uint64_t>(count)), std::memory_order_seq_cst);
    recruit(runs);
    work_runs();
    // Helpers usually finish soon, so the caller spins for up to spin_us_ before sleeping on
    // done_.
    if (remaining_.load(std::memory_order_acquire) == 0) return;
    const auto spin_end = Clock::now() + std::chrono::microseconds(spin_us_);
    while (Clock::now() < spin_end) {
        for (int k = 0; k < 64; ++k) {
            if (remaining_.load(std::memory_order_acquire) == 0) return;
            relax();
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
}
