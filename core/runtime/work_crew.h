// WorkCrew: the items of one batch shared out between the calling thread
// and a few jobs on the pool that stay for the next batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class ORVEXThreadPool;

class WorkCrew {
public:
    // At most `helpers` pool jobs work beside the caller. After a batch
    // they wait `linger_us` for the next one before they give their worker
    // back: pictures decoded back to back then never wait for a sleeping
    // thread to be woken, which costs hundreds of microseconds on a busy
    // or virtual machine. The caller, out of items, spins up to `spin_us`
    // for the helpers' last runs before it sleeps. Both waits spin: a crew
    // that shares its cores with other work should wait neither.
    WorkCrew(ORVEXThreadPool* pool, unsigned helpers, unsigned linger_us = 150, unsigned spin_us = 300);
    // Returns once every helper has left.
    ~WorkCrew();
    WorkCrew(const WorkCrew&) = delete;
    WorkCrew& operator=(const WorkCrew&) = delete;

    // Calls work(first, n) for runs covering [0, count) exactly once, runs
    // of at least `min_run` items (the last may be shorter), in any order
    // on any of the crew's threads; returns when all have returned. The
    // runs shrink as the batch empties, so the threads finish together.
    // One caller at a time.
    void run(int count, int min_run, const std::function<void(int first, int n)>& work);

    unsigned helpers() const { return helpers_; }

private:
    static void help_entry(void* crew);
    void help();
    bool claim(int& first, int& n);
    // Claims and works runs until none is left; true when it did any.
    bool work_runs();
    bool has_runs() const;
    void recruit(int runs);

    ORVEXThreadPool* pool_;
    const unsigned helpers_;
    const unsigned linger_us_;
    const unsigned spin_us_;
    const int parts_;  // a claim takes at most 1/parts_ of what is left
    // Generation (16 bits), next item (24), item count (24): one word, so
    // a claim from a finished batch cannot succeed in the next.
    alignas(64) std::atomic<uint64_t> state_{0};
    std::atomic<int> min_run_{1};
    const std::function<void(int, int)>* work_ = nullptr;  // read after a claim only
    alignas(64) std::atomic<int> remaining_{0};             // items not yet done
    alignas(64) std::atomic<int> engaged_{0};  // helpers working or waiting for a batch
    std::atomic<int> alive_{0};                // helper jobs not yet returned
    std::atomic<bool> stop_{false};
    uint64_t generation_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
};
