// The decoder stages of the filter chains: a coded ProRes or VC-3 frame in,
// one planar picture sample out.
#pragma once

#include <memory>

#include "codecs/prores_decoder.h"
#include "codecs/vc3_decoder.h"
#include "runtime/chained_filter.h"
#include "runtime/orvex.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"

// Shared by both filters; Decoder is ORVEXPRDecoder or ORVEXVC3Decoder.
template <typename Decoder>
class DecoderFilter : public FilterLink {
public:
    explicit DecoderFilter(const char* name);
    ~DecoderFilter() override = default;

    const char* name() override { return name_; }
    // 20: the thread pool for the slice jobs; 0: a logger for frames that
    // cannot be decoded. Others are ignored.
    int set_property(const orvex_property* property) override;
    // 6 (queue depth) is not supported.
    int get_property(orvex_property* property) override;
    // Decodes one coded frame and passes on the picture. An empty sample
    // flushes the next filter with 1. 0 when a frame does not decode,
    // 14 when it is of a kind the decoder does not handle, 13 when the
    // picture cannot be allocated; nothing is passed on then.
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int code) override;

    Decoder& decoder() { return decoder_; }
    int output_format() const { return static_cast<int>(format_); }

private:
    int report(int result, unsigned int frame);

    const char* name_;
    unsigned int format_ = 6;
    unsigned int job_limit_;
    Decoder decoder_;
    ORVEXSemaphore semaphore_;
    orvex_logger* logger_ = nullptr;
    bool warned_ = false;
    // Every picture of a stream has the same shape: released ones are
    // filled again rather than allocated and cleared anew.
    PicturePool pictures_;
};

class ProresDecoder final : public DecoderFilter<ORVEXPRDecoder> {
public:
    ProresDecoder() : DecoderFilter("orvex prores decoder filter") {}
};

class VC3Decoder final : public DecoderFilter<ORVEXVC3Decoder> {
public:
    VC3Decoder() : DecoderFilter("orvex vc3 decoder filter") {}
};

std::shared_ptr<orvex_filter> create_prores_decoder();
std::shared_ptr<orvex_filter> create_vc3_decoder();

// One coded frame of `codec` (1 ProRes, else VC-3) through a decoder filter
// of its own, the slice jobs on `pool`: the picture it passes on, or null;
// `result`, when given, takes what the filter answered.
std::shared_ptr<orvex_sample> decode_picture(unsigned int codec, ORVEXThreadPool& pool,
                                             std::shared_ptr<orvex_sample> coded, int* result = nullptr);
