// Hears a job out: counts the frames the job passes on, keeps the code of
// its final flush and wakes whoever waits for that flush.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/thread_pool.h"

#include <atomic>
#include <memory>

class JobListener final : public EndFilter {
public:
    const char* name() override { return "job listener"; }
    int process(std::shared_ptr<orvex_sample>) override {
        ++frames;
        return 0;
    }
    int flush(int c) override {
        code = c;
        done.set();
        return 0;
    }

    Event done{0};
    std::atomic<unsigned int> frames{0};
    std::atomic<int> code{0};
};
