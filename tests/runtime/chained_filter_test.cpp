/*
 * Drives the filter chain through two small stages: Link, which counts samples and flushes and can
 * override the result, and OddFails, a ChainedFilter whose work fails on odd frames. The tests
 * check that a filter added to a chain goes to its end, that results and flush codes travel back
 * up, and that failed work keeps a sample from the next stage while a flush still goes through.
 */
#include "runtime/chained_filter.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A link that records what reaches it and answers with a set result.
class Link final : public FilterLink {
public:
    explicit Link(int answer = 0) : answer_(answer) {}
    const char* name() override { return "link"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int process(std::shared_ptr<orvex_sample> s) override {
        ++seen;
        const int next = pass_on(std::move(s));
        // A nonzero answer replaces the result of the rest of the chain; with 0 the later filters'
        // result comes back unchanged.
        return answer_ ? answer_ : next;
    }
    int flush(int code) override {
        flushed.push_back(code);
        return flush_next(code) + answer_;
    }
    orvex_filter* next() const { return next_filter(); }
    int seen = 0;
    std::vector<int> flushed;

private:
    int answer_;
};

// A picture stage whose work fails on odd frames.
class OddFails final : public ChainedFilter {
public:
    const char* name() override { return "odd fails"; }
    int set_property(const orvex_property*) override { return 0; }

protected:
    int work(orvex_sample& s) override { return s.frame() % 2 ? 7 : 0; }
};

TEST(FilterLink, LaterFiltersJoinTheEndAndResultsComeBackUp) {
    Link first, second, third(9);
    EXPECT_EQ(first.next(), nullptr);
    EXPECT_EQ(first.set_next_filter(&second), 0);
    // first already has second, so third is joined behind second rather than replacing it.
    EXPECT_EQ(first.set_next_filter(&third), 0);
    EXPECT_EQ(first.next(), &second);
    EXPECT_EQ(second.next(), &third);
    EXPECT_EQ(third.next(), nullptr);

    unsigned char byte = 0;
    EXPECT_EQ(first.process(create_basic_sample(&byte, 1, orvex_sample_picture, 0)), 9);
    EXPECT_EQ(first.seen + second.seen + third.seen, 3);
    // third's answer of 9 comes back through the two links that answer 0.
    EXPECT_EQ(first.flush(4), 9);
    EXPECT_EQ(third.flushed, std::vector<int>{4});
}

TEST(ChainedFilter, FailedWorkStopsThePictureAndFlushesGoOn) {
    OddFails stage;
    Link end(0);
    stage.set_next_filter(&end);
    unsigned char byte = 0;
    EXPECT_EQ(stage.process(nullptr), orvex_error_code::bad_argument);
    EXPECT_EQ(stage.process(create_basic_sample(&byte, 1, orvex_sample_picture, 1)), 7);
    EXPECT_EQ(end.seen, 0);
    EXPECT_EQ(stage.process(create_basic_sample(&byte, 1, orvex_sample_picture, 2)), 0);
    EXPECT_EQ(end.seen, 1);
    EXPECT_EQ(stage.flush(3), 0);
    EXPECT_EQ(end.flushed, std::vector<int>{3});
    orvex_property depth{orvex_prop_queue_depth, nullptr};
    EXPECT_EQ(stage.get_property(&depth), orvex_error_code::not_supported);
}

}  // namespace
