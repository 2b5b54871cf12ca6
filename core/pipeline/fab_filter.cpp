/*
 * Regroups a continuous audio stream into one buffer per video frame, each n * 4 bytes, with n
 * from samples_per_frame for the frame number in counter_. process copies input into the current
 * buffer, passes each full one on and starts the next; flush either discards the partial buffer or
 * pads and sends it. SilenceReader makes zeroed buffers by the same cadence at 48000, its frame
 * set by seek.
 */
#include "pipeline/fab_filter.h"

#include "runtime/cadence.h"
#include "runtime/sample.h"

#include <cstring>

FABFilter::FABFilter(unsigned int rate, unsigned int divider, unsigned int numerator, unsigned int denominator)
    : rate_(rate), divider_(divider ? divider : 1), numerator_(numerator), denominator_(denominator ? denominator : 1) {}

int FABFilter::set_property(const orvex_property* property) {
    if (property && property->id == orvex_prop_audio_start && property->value) {
        reset();
        // reset zeroes counter_, so the new picture number must be written after it.
        counter_ = *static_cast<const unsigned int*>(property->value);
    }
    return 0;
}

int FABFilter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return 0;
}

bool FABFilter::start_buffer(int type) {
    buffer_.reset();
    filled_ = capacity_ = 0;
    // counter_ advances only once a buffer is allocated, so a failure leaves the same frame to be
    // asked for next time.
    const unsigned int n = samples_per_frame(counter_, rate_, divider_, numerator_, denominator_);
    // A rate the cadence cannot serve would give empty buffers forever.
    if (n == 0 || n > 0x3FFFFFFFu) return false;
    buffer_ = create_basic_sample(nullptr, n * 4, type, counter_);
    if (!buffer_) return false;
    capacity_ = n * 4;
    ++counter_;
    return true;
}

int FABFilter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return 0;
    if (!buffer_ && !start_buffer(sample->type())) return orvex_error_code::out_of_memory;
    unsigned int remaining = sample->size(0);
    const unsigned char* source = sample->data(0);
    // Runs while the input can complete the current buffer. With capacity 6400, 6000 filled and
    // 1000 bytes in: 400 complete the buffer, it is sent, a new one starts, and the 600 left are
    // below 6400 so they go to its start after the loop.
    while (remaining >= capacity_ - filled_) {
        const unsigned int n = capacity_ - filled_;
        std::memcpy(buffer_->data(0) + filled_, source, n);
        // start_buffer then drops this filter's reference before allocating the next buffer.
        if (next_) next_->process(buffer_);
        source += n;
        remaining -= n;
        if (!start_buffer(sample->type())) return orvex_error_code::out_of_memory;
    }
    if (remaining > 0) {
        std::memcpy(buffer_->data(0) + filled_, source, remaining);
        filled_ += remaining;
    }
    return 0;
}

void FABFilter::reset() {
    buffer_.reset();
    filled_ = capacity_ = 0;
    counter_ = 0;
}

int FABFilter::flush(int code) {
    if (code == 0) {
        reset();
    } else if (buffer_ && next_) {
        // The unwritten rest of the buffer is zero bytes, which is silence.
        std::memset(buffer_->data(0) + filled_, 0, capacity_ - filled_);
        // Moved out first because reset clears buffer_; reset also zeroes counter_, so after any
        // flush the cadence starts again from frame 0.
        auto last = std::move(buffer_);
        reset();
        next_->process(std::move(last));
    }
    return 0;
}

int SilenceReader::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return 0;
}

std::shared_ptr<orvex_sample> SilenceReader::read(unsigned int) {
    // Always 48000 with divider 1, whatever rate the FABFilter uses.
    const unsigned int n = samples_per_frame(position_, 48000, 1, numerator_, denominator_ ? denominator_ : 1);
    auto s = create_basic_sample(nullptr, n * 4, orvex_sample_audio, position_);
    if (!s) return nullptr;
    std::memset(s->data(0), 0, n * 4);
    ++position_;
    return s;
}

std::shared_ptr<FABFilter> create_fab_filter(unsigned int rate, unsigned int divider, unsigned int numerator,
                                             unsigned int denominator) {
    return std::make_shared<FABFilter>(rate, divider, numerator, denominator);
}

std::shared_ptr<SilenceReader> create_silence_reader(unsigned int frame_count, unsigned int numerator,
                                                     unsigned int denominator) {
    return std::make_shared<SilenceReader>(frame_count, numerator, denominator);
}
