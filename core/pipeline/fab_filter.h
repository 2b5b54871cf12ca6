// Frame-accurate sound: the continuous 16-bit stereo stream regrouped into
// one sample per video frame by the broadcast cadences, and the stand-in
// reader of silence for files without sound.
#pragma once

#include "runtime/orvex.h"

#include <memory>

// Private to the player and the cutter: the picture the sound read next
// belongs to (value {unsigned int frame}), sent after a seek so that the
// cut follows the cadence from that picture, as the reader positions the
// sound there.
constexpr uint32_t orvex_prop_audio_start = 0x30004;

class FABFilter final : public orvex_filter {
public:
    FABFilter(unsigned int rate, unsigned int divider, unsigned int numerator, unsigned int denominator);

    const char* name() override { return "sample accurate audio aligment filter"; }
    // orvex_prop_audio_start drops the partial buffer and starts the
    // cadence at that picture; other records change nothing.
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    // Passes on each buffer once it is full; 13 when one cannot be
    // allocated (the rest of that input is lost).
    int process(std::shared_ptr<orvex_sample> sample) override;
    // 0: drops the partial buffer and restarts the cadence; other codes pass
    // the partial buffer on, its unwritten rest silent.
    int flush(int code) override;
    int set_next_filter(orvex_filter* next) override {
        next_ = next;
        return 0;
    }
    int init() override { return 0; }
    // Only while the sound loop is at rest: the cadence of another rate,
    // from the picture the next orvex_prop_audio_start names.
    void set_rate(unsigned int rate) {
        rate_ = rate;
        reset();
    }

private:
    bool start_buffer(int type);
    void reset();

    std::shared_ptr<orvex_sample> buffer_;
    unsigned int counter_ = 0;
    unsigned int rate_, divider_, numerator_, denominator_;
    unsigned int filled_ = 0;
    unsigned int capacity_ = 0;
    orvex_filter* next_ = nullptr;
};

class SilenceReader final : public orvex_reader {
public:
    SilenceReader(unsigned int /*frame_count*/, unsigned int numerator, unsigned int denominator)
        : numerator_(numerator), denominator_(denominator) {}

    const char* name() override { return "silence audio generator"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int frame, int) override {
        position_ = frame;
        return 0;
    }
    // One zeroed sample of the frame's cadence size; never runs out. Empty
    // when the sample cannot be allocated.
    std::shared_ptr<orvex_sample> read(unsigned int) override;

private:
    unsigned int position_ = 0;
    unsigned int numerator_, denominator_;
};

std::shared_ptr<FABFilter> create_fab_filter(unsigned int rate, unsigned int divider, unsigned int numerator,
                                             unsigned int denominator);
std::shared_ptr<SilenceReader> create_silence_reader(unsigned int frame_count, unsigned int numerator,
                                                     unsigned int denominator);
