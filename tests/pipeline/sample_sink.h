// A last filter for the audio and playback tests: keeps every sample it is
// given and the identifiers of the properties it is sent, under a lock
// (samples arrive on the loops' and the output's threads).
#pragma once

#include "runtime/end_filter.h"
#include "runtime/orvex.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct SampleSink : EndFilter {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<orvex_sample>> got;
    std::vector<uint32_t> properties;

    const char* name() override { return "sample sink"; }
    int set_property(const orvex_property* p) override {
        std::lock_guard<std::mutex> lock(mutex);
        properties.push_back(p ? p->id : 0xFFFFFFFFu);
        return 0;
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(std::move(s));
        cv.notify_all();
        return 0;
    }
    int flush(int) override { return 0; }

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    std::vector<unsigned int> frames() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<unsigned int> f;
        for (auto& s : got) f.push_back(s->frame());
        return f;
    }
    bool wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
    }
};
