// A last filter for the image tests: counts what reaches it.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/orvex.h"

#include <memory>
#include <vector>

// Keeps every sample, flush code and next-filter pointer it receives in public vectors so a test
// can inspect them afterwards.
class CountingFilter final : public EndFilter {
public:
    // answer_ is what each process call returns, so a test can choose the result that reaches the
    // filter before this one; flush and set_next_filter always return 0.
    explicit CountingFilter(int answer = 0) : answer_(answer) {}
    const char* name() override { return "counting filter"; }
    int process(std::shared_ptr<orvex_sample> s) override {
        samples.push_back(s);
        return answer_;
    }
    int flush(int code) override {
        flushes.push_back(code);
        return 0;
    }
    int set_next_filter(orvex_filter* next) override {
        appended.push_back(next);
        return 0;
    }

    std::vector<std::shared_ptr<orvex_sample>> samples;
    std::vector<int> flushes;
    std::vector<orvex_filter*> appended;

private:
    int answer_;
};
