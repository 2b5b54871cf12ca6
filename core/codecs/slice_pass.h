// Runs one operation over a list of slices, split into jobs on the thread
// pool and bounded by the owner's semaphore, or on the calling thread.
#pragma once

#include <functional>
#include <vector>

class ORVEXThreadPool;
struct ORVEXSemaphore;

namespace ProRes {

struct PassRange {
    int first;
    int count;
};

// The job ranges for `count` items over `jobs` jobs (jobs >= 1): job 0
// covers [0, floor(step)), job k up to floor((k + 1) * step) - 1, the last
// job the rest, step = count / jobs in single precision.
std::vector<PassRange> split_pass(int count, int jobs);

// Calls run(first, count) for every job range and returns once all are
// done. Jobs = min(count, max_jobs, semaphore total); with fewer than two
// jobs (or no pool or semaphore) everything runs on the calling thread.
// max_jobs <= 0 means no extra limit.
void run_pass(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, int count, int max_jobs,
              const std::function<void(int first, int count)>& run);

}  // namespace ProRes
