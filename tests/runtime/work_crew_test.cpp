#include "runtime/work_crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/thread_pool.h"

namespace {

// Every item of every batch is worked exactly once, in runs no shorter than
// asked (but the batch's last), and its effects are there when run returns;
// batches follow each other at once, so helpers still waiting from one
// batch take part in the next, and the crew may be destroyed right after.
TEST(WorkCrew, EveryItemOnceInRunsOfAtLeastTheMinimum) {
    struct Case {
        unsigned workers;  // pool threads made up front
        unsigned helpers;
        int count;
        int min_run;
        unsigned linger_us;
    };
    const Case cases[] = {
        {4, 3, 8160, 16, 150}, {4, 3, 1020, 2, 150}, {0, 2, 5, 1, 150},  {2, 1, 3, 2, 0},
        {1, 0, 100, 1, 150},   {3, 3, 1, 1, 150},    {2, 7, 500, 64, 0}, {4, 3, 97, 100, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.helpers << " helpers, " << c.count << " items, runs of " << c.min_run);
        ORVEXThreadPool pool(c.workers);
        WorkCrew crew(&pool, c.helpers, c.linger_us);
        std::vector<int> seen(size_t(c.count), 0);  // plain ints: run must publish them
        std::mutex mutex;
        std::vector<std::pair<int, int>> runs;
        for (int batch = 1; batch <= 40; ++batch) {
            runs.clear();
            crew.run(c.count, c.min_run, [&](int first, int n) {
                for (int k = first; k < first + n; ++k) ++seen[size_t(k)];
                std::lock_guard<std::mutex> lock(mutex);
                runs.emplace_back(first, n);
            });
            ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [&](int v) { return v == batch; }));
            std::sort(runs.begin(), runs.end());
            int next = 0;
            for (const auto& r : runs) {
                ASSERT_EQ(r.first, next);
                if (r.first + r.second < c.count) {
                    ASSERT_GE(r.second, c.min_run);
                }
                next += r.second;
            }
            ASSERT_EQ(next, c.count);
        }
    }
}

// The helpers do take part: with items that last, more than one thread
// works on a batch, never more than the caller and its helpers.
TEST(WorkCrew, HelpersShareTheBatchUpToTheirNumber) {
    ORVEXThreadPool pool(4);
    WorkCrew crew(&pool, 2);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, peak{0};
    crew.run(400, 1, [&](int, int n) {
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200) * n);
        --running;
    });
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_LE(peak.load(), 3);
}

// Without a pool, or with no helpers, the calling thread does it all.
TEST(WorkCrew, AloneOnTheCallingThread) {
    ORVEXThreadPool pool(2);
    for (WorkCrew* crew : {new WorkCrew(nullptr, 4), new WorkCrew(&pool, 0)}) {
        std::set<std::thread::id> threads;
        int items = 0;
        crew->run(1000, 1, [&](int, int n) {
            threads.insert(std::this_thread::get_id());
            items += n;
        });
        EXPECT_EQ(items, 1000);
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        delete crew;
    }
}

}  // namespace
