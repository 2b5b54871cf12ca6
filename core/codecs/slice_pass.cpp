/*
 * Spreads a count of items over thread-pool jobs in one of two ways. run_pass cuts the items into
 * fixed contiguous ranges with split_pass and gives one range to each job. run_shared_pass has
 * every job, the caller included, pull runs from an atomic cursor in one shared record. Both make
 * a single call on the calling thread when there is no pool or semaphore or fewer than two jobs.
 * Both wait on the semaphore's join before returning, because the job records they hand to workers
 * live on the caller's stack.
 */
#include "codecs/slice_pass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/thread_pool.h"

namespace ProRes {

std::vector<PassRange> split_pass(int count, int jobs) {
    std::vector<PassRange> ranges;
    if (count <= 0) return ranges;
    // Clamping makes step at least 1. For example, count 10 and jobs 3 give step 3.333, ends 3 and
    // 6, and the last job takes the rest: (0,3), (3,3), (6,4).
    jobs = std::clamp(jobs, 1, count);
    const float step = static_cast<float>(count) / static_cast<float>(jobs);
    int first = 0;
    for (int k = 0; k < jobs; ++k) {
        // The last end is forced to count, so single-precision rounding of k * step can never
        // leave trailing items uncovered.
        const int end = k == jobs - 1 ? count : static_cast<int>(static_cast<float>(k + 1) * step);
        // The max calls keep a count from going negative and first from moving backwards if float
        // rounding ever gives an end below the previous one.
        ranges.push_back({first, std::max(0, end - first)});
        first = std::max(first, end);
    }
    return ranges;
}

namespace {

struct PassJob {
    const std::function<void(int, int)>* run;
    PassRange range;
};

void run_job(void* argument) {
    const PassJob* job = static_cast<const PassJob*>(argument);
    (*job->run)(job->range.first, job->range.count);
}

struct SharedPass {
    const std::function<void(int, int)>* run;
    std::atomic<int> cursor{0};
    int count;
    int run_length;
};

void run_shared(void* argument) {
    SharedPass* pass = static_cast<SharedPass*>(argument);
    for (;;) {
        // Each fetch_add reserves a distinct start, so no item is handed out twice. A start at or
        // past count means nothing is left for this job.
        const int first = pass->cursor.fetch_add(pass->run_length, std::memory_order_relaxed);
        if (first >= pass->count) return;
        (*pass->run)(first, std::min(pass->run_length, pass->count - first));
    }
}

}  // namespace

void run_shared_pass(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, int count, int run_length,
                     const std::function<void(int first, int count)>& run) {
    if (count <= 0) return;
    int jobs = 1;
    if (pool && semaphore)
        jobs = std::min(count, static_cast<int>(std::min<unsigned>(semaphore->total, 1u << 20)));
    if (jobs < 2) {
        run(0, count);
        return;
    }
    SharedPass pass;
    pass.run = &run;
    pass.count = count;
    // The cursor cannot overflow: it stops growing past count by at most
    // one run per job.
    pass.run_length = std::clamp(run_length, 1, std::max(1, (INT32_MAX - count) / jobs));
    // The calling thread is one of the jobs; a refused job simply leaves
    // its share to the others.
    for (int k = 1; k < jobs; ++k)
        if (!pool->execute(run_shared, &pass, semaphore)) break;
    // The caller takes runs like any worker. join must follow, because workers still read `pass`
    // from this stack frame.
    run_shared(&pass);
    semaphore->join();
}

void run_pass(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, int count, int max_jobs,
              const std::function<void(int first, int count)>& run) {
    if (count <= 0) return;
    int jobs = 1;
    if (pool && semaphore) {
        jobs = std::min(count, static_cast<int>(std::min<unsigned>(semaphore->total, 1u << 20)));
        if (max_jobs > 0) jobs = std::min(jobs, max_jobs);
    }
    if (jobs < 2) {
        run(0, count);
        return;
    }
    // split_pass returns exactly `jobs` ranges here, since jobs already lies in 2..count.
    const std::vector<PassRange> ranges = split_pass(count, jobs);
    // The vector is sized once before any job is queued, so the record addresses given to workers
    // never move.
    std::vector<PassJob> records(ranges.size());
    for (size_t k = 0; k < ranges.size(); ++k) {
        records[k] = {&run, ranges[k]};
        // A refused job runs here rather than being lost.
        if (!pool->execute(run_job, &records[k], semaphore)) run_job(&records[k]);
    }
    // Waiting here keeps `records` and `run` alive until every queued job has finished with them.
    semaphore->join();
}

}  // namespace ProRes
