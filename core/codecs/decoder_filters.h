// The decoder stages of the filter chains: a coded ProRes or VC-3 frame in,
// one planar picture sample out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
    ~DecoderFilter() override;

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
    // Waits for the frames still decoding; passes them on unless code is 0
    // (a seek's flush drops them), then flushes the next filter.
    int flush(int code) override;

    // Frames decoded at once (1: each frame is decoded and passed on
    // before process returns). With more, once a picture of more than
    // `above_pixels` has been decoded, process starts each frame's decode
    // on the pool and returns; a frame is passed on, in order, when a later
    // one needs its place, at an empty sample, at a flush and at once for a
    // frame marked as the target of a show. Needs the thread pool; set
    // before the first frame. The default: above 1080p, where a frame's
    // slices take long enough that waiting for its slowest job costs more
    // than the hand-over; smaller pictures decode faster one at a time.
    void set_frames_in_flight(unsigned int frames, int64_t above_pixels = int64_t(2048) * 1152);

    Decoder& decoder() { return decoder_; }
    int output_format() const { return static_cast<int>(format_); }

private:
    int report(int result, unsigned int frame);

    // A frame decoding on the pool with a decoder of its own.
    struct Flight {
        Decoder decoder;
        ORVEXSemaphore slices;  // the decoder's slice jobs
        ORVEXSemaphore done{1};  // the frame job
        std::shared_ptr<orvex_sample> coded;
        std::shared_ptr<orvex_sample> picture;
        int size = 0;
        int result = 0;
        bool busy = false;
        explicit Flight(unsigned int jobs) : slices(jobs) {}
    };
    static void decode_flight(void* flight);
    // Waits for the flight; passes its picture on when `pass` and it
    // decoded. The next filter's result, or the decode's failure.
    int land(Flight& flight, bool pass);
    int land_all(bool pass);
    int start_flight(std::shared_ptr<orvex_sample> sample, int size);

    std::vector<std::unique_ptr<Flight>> flights_;
    size_t next_flight_ = 0;
    bool large_ = false;  // the last picture was large enough for flights
    int64_t flight_pixels_ = 0;
    ORVEXThreadPool* pool_ = nullptr;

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
