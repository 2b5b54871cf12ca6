#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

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
TEST(AuditThreadPool, DestroyedWhileARunningJobHandsOutMoreJobs) {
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
