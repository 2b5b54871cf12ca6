// Links of a filter chain. Every filter that passes samples on derives from
// FilterLink, so a filter added later always joins at the end of the chain
// and nobody writes that walk again.
#pragma once

#include "runtime/orvex.h"

#include <memory>

class FilterLink : public orvex_filter {
public:
    // Appends next at the end of the chain; the result of the filter that
    // takes it (0 when this one does).
    int set_next_filter(orvex_filter* next) override;
    int init() override { return 0; }

protected:
    orvex_filter* next_filter() const { return next_; }
    // The next filter's result; 0 at the end of the chain.
    int pass_on(std::shared_ptr<orvex_sample> sample) { return next_ ? next_->process(std::move(sample)) : 0; }
    int flush_next(int code) { return next_ ? next_->flush(code) : 0; }

private:
    orvex_filter* next_ = nullptr;
};

// What the picture filters share: a picture goes on to the next filter only
// once this filter's own work on it succeeded, and flushes go on down the
// chain.
class ChainedFilter : public FilterLink {
public:
    // Queue depth is not a property of these filters; others read as 0.
    int get_property(orvex_property* property) override;
    // 5 for an empty sample; else the work's failure, or the next filter's
    // result (0 at the end of the chain).
    int process(std::shared_ptr<orvex_sample> sample) override;
    // Always 0: the next filter's answer is its own business.
    int flush(int code) override;

protected:
    // This filter's own work on one picture; 0 passes the picture on.
    virtual int work(orvex_sample& s) = 0;
};
