#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// A loop that, like an editor decoding frames, hands slice jobs of its own
// to the pool it runs on and joins them.
struct NestedLoop {
    ORVEXThreadPool* pool = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> slices{0};
    ORVEXSemaphore slice_units{2};
};

void slice(void* arg) { ++static_cast<NestedLoop*>(arg)->slices; }

void loop(void* arg) {
    auto* l = static_cast<NestedLoop*>(arg);
    l->started = true;
    while (!l->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 4; ++i) l->pool->execute(slice, l, &l->slice_units);
    l->slice_units.join();
}

// The pool is destroyed while a running job still hands it work (the core
// going away under a running job): the running job finishes, its nested
// jobs run, and the destructor returns instead of waiting forever on a job
// given to a worker that had already stopped.
TEST(ThreadPool, DestroyedWhileARunningJobHandsOutMoreJobs) {
    auto* l = new NestedLoop;
    auto* loop_unit = new ORVEXSemaphore(1);
    auto* finished = new std::promise<void>;
    auto done = finished->get_future();
    std::thread([l, loop_unit, finished] {
        auto* pool = new ORVEXThreadPool(3);
        l->pool = pool;
        // Two short jobs at once take the first two workers, which then
        // line up behind the third: the loop runs on the last worker made,
        // so the destructor stops the idle ones before it reaches the loop.
        ORVEXSemaphore warm(2);
        NestedLoop hold;
        hold.started = true;
        hold.release = true;
        hold.pool = pool;
        for (int i = 0; i < 2; ++i) pool->execute(slice, &hold, &warm);
        warm.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pool->execute(loop, l, loop_unit);
        while (!l->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread releaser([l] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            l->release = true;
        });
        delete pool;
        releaser.join();
        finished->set_value();
    }).detach();
    // On a hang the objects are left to the process exit.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the pool's destructor did not return";
    EXPECT_EQ(l->slices.load(), 4);
    EXPECT_EQ(loop_unit->count, 1u);
    delete l;
    delete loop_unit;
    delete finished;
}

}  // namespace
