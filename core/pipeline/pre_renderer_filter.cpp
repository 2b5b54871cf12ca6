/*
 * Turns PCM in a track's own layout into 16-bit little-endian stereo for the next filter. choose()
 * reads a layout under the mutex and picks either pass-through or a converter, and process() uses
 * that choice under the same mutex. set_property() calls choose() again when the track changes.
 */
#include "pipeline/pre_renderer_filter.h"

#include "runtime/sample.h"

PreRendererFilter::PreRendererFilter(unsigned int bits, unsigned int channels, int big_endian, bool is_float,
                                     unsigned int rate, unsigned int output_rate)
    : output_rate_(output_rate) {
    choose(orvex_audio_layout_value{bits, channels, big_endian, is_float, rate});
}

// A rate given as a fraction other than n/1 becomes 0, treated as unknown, so 44100/1 keeps 44100
// and 30000/1001 gives 0.
orvex_audio_layout_value sound_layout(const orvex_audio_info& a, unsigned int output_rate) {
    const bool byte_order = a.bits != 8 || a.is_float;
    return orvex_audio_layout_value{a.bits, a.channels, byte_order ? (a.big_endian ? 1 : 0) : (a.is_unsigned ? 0 : 1),
                                    a.is_float != 0, a.rate_den == 1 ? a.rate_num : 0, output_rate};
}

void PreRendererFilter::choose(const orvex_audio_layout_value& l) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An output rate of 0 in the layout keeps the rate chosen before.
    if (l.output_rate) output_rate_ = l.output_rate;
    bytes_per_sample_ = l.bits / 8;
    channels_ = l.channels;
    // A 48000 track for a 44100 output, or a track of unknown rate 0, gets no converter, so
    // process() fails with audio_format_unsupported.
    const bool rate_ok = output_rate_ == 0 || l.rate == output_rate_;
    converter_ = rate_ok ? choose_audio_converter(l.bits / 8, l.channels, l.big_endian != 0, l.is_float) : nullptr;
    pass_through_ = rate_ok && l.bits / 8 == 2 && l.channels == 2 && !l.big_endian && !l.is_float;
}

int PreRendererFilter::set_property(const orvex_property* property) {
    if (property && property->id == orvex_prop_audio_layout && property->value)
        choose(*static_cast<const orvex_audio_layout_value*>(property->value));
    return 0;
}

int PreRendererFilter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // Other ids return 0 and leave the value unfilled.
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return 0;
}

int PreRendererFilter::process(std::shared_ptr<orvex_sample> sample) {
    // A null sample, or no filter after this one, is dropped and reported as success.
    if (!sample || !next_filter()) return 0;
    std::shared_ptr<orvex_sample> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pass_through_) {
            if (!converter_) return orvex_error_code::audio_format_unsupported;
            // Four bytes per output frame hold two 16-bit channels: 4096 bytes of 24-bit mono give
            // 1365 frames and 5460 output bytes.
            const unsigned int frames = sample->size(0) / (channels_ * bytes_per_sample_);
            out = create_basic_sample(nullptr, frames * 4, orvex_sample_audio, sample->frame());
            if (!out) return orvex_error_code::out_of_memory;
            if (frames) converter_(sample->data(0), sample->size(0), out->data(0), bytes_per_sample_, channels_);
        }
    }
    return pass_on(out ? std::move(out) : std::move(sample));
}

std::shared_ptr<PreRendererFilter> create_pre_renderer_filter(unsigned int bits, unsigned int channels,
                                                              int big_endian, bool is_float, unsigned int rate,
                                                              unsigned int output_rate) {
    return std::make_shared<PreRendererFilter>(bits, channels, big_endian, is_float, rate, output_rate);
}
