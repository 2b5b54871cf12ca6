// What the image filters share as links of a filter chain: a picture goes on
// to the next filter only once this filter's own work on it succeeded,
// flushes go on down the chain, and a filter added later joins at its end.
#pragma once

#include "runtime/orvex.h"

#include <memory>

class ChainedFilter : public orvex_filter {
public:
    // Queue depth is not a property of these filters; others read as 0.
    int get_property(orvex_property* property) override;
    // 5 for an empty sample; else the work's failure, or the next filter's
    // result (0 at the end of the chain).
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int code) override;
    int set_next_filter(orvex_filter* next) override;
    int init() override { return 0; }

protected:
    // This filter's own work on one picture; 0 passes the picture on.
    virtual int work(orvex_sample& s) = 0;

private:
    orvex_filter* next_ = nullptr;
};
