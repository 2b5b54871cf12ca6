/*
 * Turns coded ProRes or VC-3 frames into planar picture samples and passes them to the next
 * filter. By default each frame is decoded inline on decoder_, with its slice jobs limited by
 * semaphore_. Once flights exist, a pool is set and the last picture was large, start_flight
 * instead hands each frame to a Flight, which has its own decoder and semaphores, and queues
 * decode_flight on the pool. land later joins the flight and passes its picture on. The flights
 * form a ring in which next_flight_ always names the oldest, so pictures leave in coded order.
 * Explicit instantiations cover the two decoder types, and decode_picture runs one frame through a
 * fresh filter.
 */
#include "codecs/decoder_filters.h"

#include <string>

#include "runtime/end_filter.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"

namespace {

// A single usable thread gives a slice job limit of 0.
unsigned int job_limit() {
    const unsigned int n = orvex_usable_threads();
    return n > 1 ? n : 0;
}

// Rounds up to a multiple of 32; for example, 1080 gives (1080 + 31) & ~31 = 1088, and 1920 stays
// 1920.
unsigned int round_up_32(int v) { return (static_cast<unsigned int>(v) + 31u) & ~31u; }

}  // namespace

// semaphore_ is built from job_limit_, which works only because job_limit_ is declared before
// semaphore_ in the class.
template <typename Decoder>
DecoderFilter<Decoder>::DecoderFilter(const char* name)
    : name_(name), job_limit_(job_limit()), semaphore_(job_limit_) {}

template <typename Decoder>
int DecoderFilter<Decoder>::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // The pool is handed to the inline decoder and to every existing flight, each flight with its
    // own slice semaphore. Flights made later pick up pool_ in set_frames_in_flight.
    if (property->id == orvex_prop_thread_pool) {
        pool_ = static_cast<ORVEXThreadPool*>(property->value);
        decoder_.set_thread_pool(pool_, &semaphore_, false);
        for (auto& f : flights_) f->decoder.set_thread_pool(pool_, &f->slices, false);
    } else if (property->id == orvex_prop_logger && property->value) {
        // The value points to a logger pointer, and a null value is ignored. Any other id is
        // accepted and ignored with ok.
        logger_ = *static_cast<orvex_logger* const*>(property->value);
    }
    return orvex_error_code::ok;
}

template <typename Decoder>
int DecoderFilter<Decoder>::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // Every other id answers ok without filling the value.
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return orvex_error_code::ok;
}

template <typename Decoder>
int DecoderFilter<Decoder>::report(int result, unsigned int frame) {
    // warned_ is never cleared here, so at most one warning is logged for the filter's whole life.
    if (result == orvex_error_code::not_supported && !warned_) {
        // Once per stream: every later frame of it is the same kind.
        warned_ = true;
        if (logger_) {
            const std::string text = std::string(name_) + ": frame " + std::to_string(frame) +
                                     " uses features this decoder does not support (alpha channel or "
                                     "frame header size); such frames are skipped";
            logger_->write(text.c_str(), orvex_log_warning, 1);
        }
    }
    // Only not_supported and out_of_memory reach the caller. Every other failure becomes 0, so the
    // chain goes on without that frame.
    return result == orvex_error_code::not_supported || result == orvex_error_code::out_of_memory ? result : 0;
}

namespace {

// The ProRes decoder writes the picture while decoding; the VC-3 reader has
// only a header to read.
int decode_header(ORVEXPRDecoder& d, orvex_sample& s, int size) { return d.inspect(s.data(0), size); }
// For VC-3 the whole decode happens at the header step, so its failures are reported there. Its
// decode_into only copies out and always answers 1.
int decode_header(ORVEXVC3Decoder& d, orvex_sample& s, int size) { return d.decode(s.data(0), size); }
int decode_into(ORVEXPRDecoder& d, orvex_sample& s, int size, void** planes, const int* pitches, int count) {
    return d.decode_read(s.data(0), size, planes, pitches, count);
}
int decode_into(ORVEXVC3Decoder& d, orvex_sample&, int, void** planes, const int* pitches, int count) {
    d.read(planes, pitches, count, 6);
    return 1;
}

}  // namespace

// The joined pictures are dropped, not passed on.
template <typename Decoder>
DecoderFilter<Decoder>::~DecoderFilter() {
    // The frame jobs write into their flights.
    for (auto& f : flights_)
        if (f->busy) f->done.join();
}

template <typename Decoder>
void DecoderFilter<Decoder>::set_frames_in_flight(unsigned int frames, int64_t above_pixels) {
    flight_pixels_ = above_pixels;
    // In-flight jobs must be joined before clear destroys their Flight objects, and their pictures
    // are dropped. A count below 2 leaves flights_ empty, which keeps process on the inline path.
    land_all(false);
    flights_.clear();
    next_flight_ = 0;
    if (frames < 2) return;
    for (unsigned int i = 0; i < frames; ++i) {
        flights_.push_back(std::make_unique<Flight>(job_limit_));
        // pool_ may still be null here; a later thread pool property reaches these decoders
        // through set_property.
        flights_.back()->decoder.set_thread_pool(pool_, &flights_.back()->slices, false);
    }
}

// Runs on a pool thread and writes into at most four planes of the flight's picture. Its result of
// 1 means success, and land reads it after joining done.
template <typename Decoder>
void DecoderFilter<Decoder>::decode_flight(void* argument) {
    Flight& f = *static_cast<Flight*>(argument);
    orvex_sample& out = *f.picture;
    void* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int pitches[4] = {0, 0, 0, 0};
    const unsigned int count = out.planes() < 4 ? out.planes() : 4;
    for (unsigned int i = 0; i < count; ++i) {
        planes[i] = out.data(i);
        pitches[i] = out.pitch(i);
    }
    f.result = decode_into(f.decoder, *f.coded, f.size, planes, pitches, static_cast<int>(count));
}

template <typename Decoder>
int DecoderFilter<Decoder>::land(Flight& f, bool pass) {
    if (!f.busy) return 0;
    f.done.join();
    f.busy = false;
    // The coded frame and the picture are moved out, so an idle flight holds no references to
    // samples.
    std::shared_ptr<orvex_sample> coded = std::move(f.coded);
    std::shared_ptr<orvex_sample> out = std::move(f.picture);
    if (f.result != 1) return report(f.result, coded->frame());
    // With pass false, a decoded picture is released here without going to the next filter.
    if (!pass) return 0;
    // format_ follows the last picture passed on: 5 for 4:4:4 and 6 otherwise.
    format_ = 6u - (f.decoder.is_444() ? 1u : 0u);
    out->set_width(static_cast<unsigned int>(f.decoder.width()));
    out->set_heigth(static_cast<unsigned int>(f.decoder.height()));
    out->set_timecode(coded->timecode());
    return pass_on(std::move(out));
}

// Only the last nonzero result is kept. For example, with three flights and next_flight_ = 1, the
// order is 1, 2, 0.
template <typename Decoder>
int DecoderFilter<Decoder>::land_all(bool pass) {
    // Oldest first: the flight after the last one started.
    int rc = 0;
    for (size_t i = 0; i < flights_.size(); ++i) {
        const int r = land(*flights_[(next_flight_ + i) % flights_.size()], pass);
        if (r) rc = r;
    }
    return rc;
}

template <typename Decoder>
int DecoderFilter<Decoder>::start_flight(std::shared_ptr<orvex_sample> sample, int size) {
    Flight& f = *flights_[next_flight_];
    // Its earlier frame is the oldest one in flight.
    const int landed = land(f, true);
    const int header = decode_header(f.decoder, *sample, size);
    // When the header fails, nothing is queued and next_flight_ does not move, so the slot stays
    // free.
    if (header != 1) {
        const int r = report(header, sample->frame());
        return r ? r : landed;
    }
    const int width = f.decoder.width(), height = f.decoder.height();
    if (width < 1 || height < 1) return landed;
    // large_ is recomputed from this frame. A smaller picture turns it off, and the next process
    // call then lands everything and decodes inline.
    large_ = int64_t(width) * height > flight_pixels_;
    const unsigned int format = 6u - (f.decoder.is_444() ? 1u : 0u);
    // The picture is taken at sizes rounded up to 32; the true width and height are set when the
    // flight lands.
    f.picture = pictures_.take(static_cast<int>(format), round_up_32(width), round_up_32(height), sample->frame(),
                               sample->flags(), sample->duration());
    if (!f.picture) return orvex_error_code::out_of_memory;
    const bool target = (sample->flags() & orvex_flag_target) != 0;
    f.coded = std::move(sample);
    f.size = size;
    f.busy = true;
    // next_flight_ moves on before the job starts, so it again names the oldest flight.
    next_flight_ = (next_flight_ + 1) % flights_.size();
    pool_->execute(decode_flight, &f, &f.done);
    // A shown frame is wanted now, not when the next one comes.
    if (target) {
        // This lands the frame just started as well, waiting for its decode.
        const int r = land_all(true);
        return r ? r : landed;
    }
    return landed;
}

template <typename Decoder>
int DecoderFilter<Decoder>::process(std::shared_ptr<orvex_sample> sample) {
    // An empty sample passes on everything still in flight, then flushes the next filter with 1.
    if (!sample) {
        land_all(true);
        return flush_next(1);
    }
    // Sizes above INT_MAX are clamped, since the decoders take an int.
    const int size = sample->size(0) > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(sample->size(0));
    if (!flights_.empty() && pool_) {
        // The first frame always takes the inline path, because large_ starts false and is set
        // only after an inline decode. For example, 4096x2160 = 8,847,360 pixels is above the
        // default 2048 * 1152 = 2,359,296, so the frames after it fly, while 1920x1080 = 2,073,600
        // stays inline.
        if (large_) return start_flight(std::move(sample), size);
        // Back to one at a time: what is in flight goes first.
        land_all(true);
    }
    const int header = decode_header(decoder_, *sample, size);
    if (header != 1) return report(header, sample->frame());
    const int width = decoder_.width(), height = decoder_.height();
    if (width < 1 || height < 1) return 0;
    const unsigned int format = 6u - (decoder_.is_444() ? 1u : 0u);
    auto out = pictures_.take(static_cast<int>(format), round_up_32(width), round_up_32(height), sample->frame(),
                              sample->flags(), sample->duration());
    if (!out) return orvex_error_code::out_of_memory;
    void* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int pitches[4] = {0, 0, 0, 0};
    const unsigned int count = out->planes() < 4 ? out->planes() : 4;
    for (unsigned int i = 0; i < count; ++i) {
        planes[i] = out->data(i);
        pitches[i] = out->pitch(i);
    }
    const int decoded = decode_into(decoder_, *sample, size, planes, pitches, static_cast<int>(count));
    if (decoded != 1) return report(decoded, sample->frame());
    format_ = format;
    // large_ is set only after a successful decode, so failed frames never switch the mode.
    large_ = int64_t(width) * height > flight_pixels_;
    out->set_width(static_cast<unsigned int>(width));
    out->set_heigth(static_cast<unsigned int>(height));
    out->set_timecode(sample->timecode());
    return pass_on(out);
}

template <typename Decoder>
int DecoderFilter<Decoder>::flush(int code) {
    // A code of 0 drops the pictures in flight; any other code passes them on before the next
    // filter is flushed. The answer is always 0.
    land_all(code != 0);
    flush_next(code);
    return 0;
}

// The member templates are defined only in this file, so these two decoder types are the only ones
// usable.
template class DecoderFilter<ORVEXPRDecoder>;
template class DecoderFilter<ORVEXVC3Decoder>;

std::shared_ptr<orvex_filter> create_prores_decoder() { return std::make_shared<ProresDecoder>(); }
std::shared_ptr<orvex_filter> create_vc3_decoder() { return std::make_shared<VC3Decoder>(); }

std::shared_ptr<orvex_sample> decode_picture(unsigned int codec, ORVEXThreadPool& pool,
                                             std::shared_ptr<orvex_sample> coded, int* result) {
    // A codec of 1 selects ProRes; any other value selects VC-3.
    auto decoder = codec == 1 ? create_prores_decoder() : create_vc3_decoder();
    PictureCapture capture;
    set_thread_pool(decoder.get(), &pool);
    // The new filter has no flights, so process decodes inline and capture already holds the
    // picture when it returns. The picture is null if none was passed on.
    decoder->set_next_filter(&capture);
    const int r = decoder->process(std::move(coded));
    if (result) *result = r;
    return capture.picture;
}
