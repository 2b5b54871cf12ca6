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

// The same contract (every item in exactly one run(first, count) call,
// returns once all are done, at most min(count, semaphore total) threads),
// but the calling thread works as one of the jobs and every job takes runs
// of at most `run_length` items from a shared cursor until none are left.
// A job whose worker is slow to be scheduled then holds up nothing: the
// others take its share. Items may run in any order on any thread. With a
// single job, everything is one call on the calling thread.
void run_shared_pass(ORVEXThreadPool* pool, ORVEXSemaphore* semaphore, int count, int run_length,
                     const std::function<void(int first, int count)>& run);

}  // namespace ProRes
