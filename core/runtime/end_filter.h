// The last filter of a chain: a job's listener, a player's renderer, a
// test's sink. Unless it overrides them, it takes no properties and no
// next filter, and those calls answer 0; what it does with the samples and
// the flush is its own.
#pragma once

#include "runtime/orvex.h"

#include <memory>

class EndFilter : public orvex_filter {
public:
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int set_next_filter(orvex_filter*) override { return 0; }
    int init() override { return 0; }
};

// Keeps the last sample that reaches it (a decoder's picture) and counts
// them.
class PictureCapture final : public EndFilter {
public:
    const char* name() override { return "picture capture"; }
    int process(std::shared_ptr<orvex_sample> s) override {
        ++count;
        picture = std::move(s);
        return 0;
    }
    int flush(int) override { return 0; }

    int count = 0;
    std::shared_ptr<orvex_sample> picture;
};
