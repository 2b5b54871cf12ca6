#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Counter {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    int sleep_ms = 20;
};

void job(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    int now = ++c->running;
    int seen = c->peak.load();
    while (now > seen && !c->peak.compare_exchange_weak(seen, now)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(c->sleep_ms));
    --c->running;
    ++c->done;
}

TEST(ThreadPool, SemaphoreBoundsAndJoins) {
    struct Case { unsigned int workers; unsigned int units; int jobs; };
    const Case cases[] = {{8, 4, 6}, {0, 4, 6}, {2, 1, 3}, {1, 3, 5}};
    for (const Case& c : cases) {
        ORVEXThreadPool pool(c.workers);
        ORVEXSemaphore sem(c.units);
        Counter counter;
        for (int i = 0; i < c.jobs; ++i) ASSERT_TRUE(pool.execute(job, &counter, &sem));
        sem.join();
        EXPECT_EQ(counter.done.load(), c.jobs);
        EXPECT_LE(counter.peak.load(), int(c.units));
        EXPECT_EQ(sem.count, sem.total);
        if (c.units == 1) {
            EXPECT_EQ(counter.peak.load(), 1);
        }
    }
}

TEST(ThreadPool, NullFunctionTakesNoUnit) {
    ORVEXThreadPool pool(1);
    ORVEXSemaphore sem(1);
    Counter counter;
    EXPECT_FALSE(pool.execute(nullptr, &counter, &sem));
    EXPECT_FALSE(pool.execute(job, nullptr, &sem));
    EXPECT_EQ(sem.count, 1u);
}

TEST(ThreadPool, DestructionReturnsUnitsOfJobsHandedOver) {
    ORVEXSemaphore sem(4);
    Counter counter;
    counter.sleep_ms = 5;
    {
        ORVEXThreadPool pool(2);
        for (int i = 0; i < 4; ++i) pool.execute(job, &counter, &sem);
    }
    EXPECT_EQ(sem.count, 4u);
    EXPECT_EQ(counter.done.load(), 4);
}

TEST(ThreadPool, WithoutSemaphore) {
    ORVEXThreadPool pool(0);
    Counter counter;
    counter.sleep_ms = 1;
    pool.execute(job, &counter, nullptr);
    for (int i = 0; i < 500 && counter.done.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(counter.done.load(), 1);
    EXPECT_GE(orvex_hardware_threads(), 1u);
}

TEST(EventTest, WaitAndCheck) {
    Event e(1);
    EXPECT_TRUE(e.check());
    EXPECT_TRUE(e.wait(0, 0));
    EXPECT_TRUE(e.check()) << "wait without reset leaves it signalled";
    EXPECT_TRUE(e.wait(0, 1));
    EXPECT_FALSE(e.check());
    EXPECT_FALSE(e.wait(0, 0));

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(100, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set();
    });
    EXPECT_TRUE(e.wait(0xFFFFFFFFu, 0));
    setter.join();
    e.reset();
    EXPECT_FALSE(e.check());
}

TEST(EventTest, SetWakesAllWaitersAndOwnerMayDestroy) {
    for (int round = 0; round < 20; ++round) {
        auto* e = new Event(0);
        std::atomic<int> woke{0};
        std::thread a([&] { if (e->wait(0xFFFFFFFFu, 0)) ++woke; });
        std::thread b([&] { if (e->wait(0xFFFFFFFFu, 0)) ++woke; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        e->set();
        a.join();
        b.join();
        EXPECT_EQ(woke.load(), 2);
        delete e;
    }
}

}  // namespace
