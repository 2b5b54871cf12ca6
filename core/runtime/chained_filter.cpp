/*
 * Implements linking the chain, passing each sample on after this filter's own work, and passing
 * flushes down the chain.
 */
#include "runtime/chained_filter.h"

int FilterLink::set_next_filter(orvex_filter* next) {
    if (!next_) {
        next_ = next;
        return 0;
    }
    // Recurses down the chain until it reaches a link with no next.
    return next_->set_next_filter(next);
}

int ChainedFilter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // Other ids answer 0 without being filled in.
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return 0;
}

int ChainedFilter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return orvex_error_code::bad_argument;
    // A failure here stops the sample, and the next filter never sees it.
    int rc = work(*sample);
    if (rc != 0) return rc;
    return pass_on(std::move(sample));
}

int ChainedFilter::flush(int code) {
    flush_next(code);
    return 0;
}
