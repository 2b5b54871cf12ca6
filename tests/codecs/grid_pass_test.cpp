/*
 * Checks how a picture is cut into slices and how a pass over a number of items is split into jobs
 * and run. PRPicture::grid gives each slice's pixel origin and macroblock count, row by row.
 * ProRes::split_pass, run_pass and run_shared_pass spread item ranges over an ORVEXThreadPool,
 * with each job holding a unit of an ORVEXSemaphore, or run the range inline when no pool is
 * given. The memory checks expect 64-byte aligned blocks from mem_alloc and mem_shared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "codecs/prores_picture.h"
#include "codecs/slice_pass.h"
#include "runtime/thread_pool.h"

namespace {

// A 720-pixel row is 45 macroblocks, expected as five slices of 8, then 4, then 1, which is 7
// slices per row. A height of 32 gives two macroblock rows, so there are 14 slices in all.
TEST(SliceGrid, RowOf720PixelsIsEightsThenFourThenOne) {
    const auto g = PRPicture::grid(720, 32);
    ASSERT_EQ(g.size(), 14u);
    const int mbs[7] = {8, 8, 8, 8, 8, 4, 1};
    // Each slice origin is 16 pixels per macroblock before it: the slice of 4 starts at 40 × 16 =
    // 640 and the last slice at 44 × 16 = 704.
    const int xs[7] = {0, 128, 256, 384, 512, 640, 704};
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(g[row * 7 + k].macroblocks, mbs[k]);
            EXPECT_EQ(g[row * 7 + k].x, xs[k]);
            EXPECT_EQ(g[row * 7 + k].y, 16 * row);
        }
}

// The expected counts take slices of 8 while they fit, then split the rest into powers of two,
// largest first. A width or height of zero or below gives no slices.
TEST(SliceGrid, CountsAndCoverage) {
    const struct {
        int width, height;
        size_t slices;
    } cases[] = {
        {1920, 1080, 1020},  // 15 per row, 68 rows (the last half outside)
        {16, 16, 1},
        {1, 1, 1},
        {17, 1, 1},          // two macroblocks: one slice of 2
        {16 * 15, 16, 4},    // 8 + 4 + 2 + 1
        {0, 16, 0},
        {16, 0, 0},
        {-5, 16, 0},
    };
    for (const auto& c : cases) {
        const auto g = PRPicture::grid(c.width, c.height);
        EXPECT_EQ(g.size(), c.slices) << c.width << "x" << c.height;
        // Every macroblock of every row is covered once, left to right.
        int expect_x = 0, expect_y = 0;
        // Macroblocks per row, rounded up, so widths of 1 and 17 count as 1 and 2. For -5 this is
        // 0, but the grid is then empty and the loop never runs.
        const int mb_w = (c.width + 15) / 16;
        for (const auto& s : g) {
            EXPECT_EQ(s.x, expect_x);
            EXPECT_EQ(s.y, expect_y);
            expect_x += 16 * s.macroblocks;
            // Once the full row width in pixels is reached, the expected origin moves to the start
            // of the next macroblock row.
            if (expect_x == 16 * mb_w) {
                expect_x = 0;
                expect_y += 16;
            }
        }
    }
}

// The expected bounds are floor(k × 30 / 4): 0, 7.5 → 7, 15 and 22.5 → 22, ending at 30. The
// counts therefore alternate 7 and 8.
TEST(SlicePass, SplitFollowsSinglePrecisionSteps) {
    const auto r = ProRes::split_pass(30, 4);
    ASSERT_EQ(r.size(), 4u);
    const int first[4] = {0, 7, 15, 22}, count[4] = {7, 8, 7, 8};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r[k].first, first[k]);
        EXPECT_EQ(r[k].count, count[k]);
    }
    EXPECT_EQ(ProRes::split_pass(3, 8).size(), 3u);  // never more jobs than items
    // No items give no jobs.
    EXPECT_TRUE(ProRes::split_pass(0, 4).empty());
}

// For every mix of semaphore units and item counts, each item index must reach the callback
// exactly once, and the semaphore must be full again when run_pass returns.
TEST(SlicePass, EveryItemRunsOnceOnThePoolOrInline) {
    ORVEXThreadPool pool(4);
    for (unsigned units : {1u, 2u, 4u, 16u}) {
        ORVEXSemaphore sem(units);
        for (int count : {1, 2, 7, 30, 1020}) {
            // The counters are atomic because pool threads increment them concurrently, and each
            // one is zeroed explicitly.
            std::vector<std::atomic<int>> hits(count);
            for (auto& h : hits) h = 0;
            ProRes::run_pass(&pool, &sem, count, 0, [&](int first, int n) {
                for (int i = first; i < first + n; ++i) hits[i]++;
            });
            for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << units << " " << count << " " << i;
            EXPECT_EQ(sem.count, sem.total);  // every job gave its unit back
        }
    }
    int calls = 0;
    // With no pool and no semaphore, the whole range arrives in a single call with first 0 and all
    // 5 items.
    ProRes::run_pass(nullptr, nullptr, 5, 0, [&](int first, int n) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(n, 5);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
}

}  // namespace

#include <cstring>

#include "codecs/prores_memory.h"

namespace {

// The sizes include zero, values around 64 and a multiple of 65536. Each block must start on a
// 64-byte boundary and accept a write of its full size.
TEST(ProResMemory, BlocksAreAlignedAndRecordTheirAllocation) {
    for (size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(12288), size_t(65536 * 3)}) {
        void* p = ProRes::mem_alloc(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n;
        std::memset(p, 0xAB, n);  // the whole block is usable
        ProRes::mem_free(p);
    }
    // Freeing null must be accepted, and a request near SIZE_MAX must return null.
    ProRes::mem_free(nullptr);
    EXPECT_EQ(ProRes::mem_alloc(SIZE_MAX - 10), nullptr);
    // mem_shared gives an owning handle that tests true and whose pointer is also 64-byte aligned.
    auto shared = ProRes::mem_shared(4096);
    ASSERT_TRUE(shared);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared.get()) % 64, 0u);
}

// On top of the run_pass checks, every call must cover at least one item. Once more than one job
// can run, a call may cover at most run_length items, with a run_length of 0 counted as 1.
TEST(SlicePass, SharedPassRunsEveryItemOnceAndJoinsItsJobs) {
    ORVEXThreadPool pool(4);
    for (unsigned units : {1u, 2u, 4u, 16u}) {
        ORVEXSemaphore sem(units);
        for (int count : {1, 2, 7, 30, 1020}) {
            for (int run_length : {0, 1, 4, 64, 5000}) {
                std::vector<std::atomic<int>> hits(count);
                for (auto& h : hits) h = 0;
                ProRes::run_shared_pass(&pool, &sem, count, run_length, [&](int first, int n) {
                    EXPECT_GE(n, 1);
                    // One job (one unit or item) is one call over everything.
                    if (units > 1 && count > 1) {
                        EXPECT_LE(n, std::max(1, run_length));
                    }
                    for (int i = first; i < first + n; ++i) hits[i]++;
                });
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(hits[i].load(), 1) << units << " " << count << " " << run_length << " " << i;
                EXPECT_EQ(sem.count, sem.total);  // every job gave its unit back
            }
        }
    }
    int calls = 0;
    // Without a pool the run length has no effect: all 5 items arrive in one call.
    ProRes::run_shared_pass(nullptr, nullptr, 5, 2, [&](int first, int n) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(n, 5);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
}

TEST(SlicePass, SharedPassCallerTakesItemsAPoolJobHoldsUp) {
    // A pool job that stalls on its first item must not hold up the rest:
    // the calling thread takes them. The stalled job waits (bounded) until
    // the caller has run something, which never happens when the caller
    // only waits for its jobs.
    ORVEXThreadPool pool(2);
    ORVEXSemaphore sem(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> on_caller{0};
    std::atomic<int> total{0};
    // This runs forty single-item runs over two pool threads, and items that run on the calling
    // thread are added to on_caller.
    ProRes::run_shared_pass(&pool, &sem, 40, 1, [&](int, int n) {
        if (std::this_thread::get_id() == caller) {
            on_caller += n;
        } else {
            // A pool thread waits up to 2000 × 5 ms, which is 10 seconds, for the caller to take
            // any item. A finish with on_caller above zero shows the caller ran items while that
            // job was held.
            for (int wait = 0; wait < 2000 && on_caller.load() == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        total += n;
    });
    EXPECT_EQ(total.load(), 40);
    EXPECT_GT(on_caller.load(), 0);
    EXPECT_EQ(sem.count, sem.total);
}

}  // namespace
