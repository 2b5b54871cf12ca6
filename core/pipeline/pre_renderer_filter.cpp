#include "pipeline/pre_renderer_filter.h"

#include "runtime/sample.h"

PreRendererFilter::PreRendererFilter(unsigned int bits, unsigned int channels, int big_endian, bool is_float)
    : bytes_per_sample_(bits / 8),
      channels_(channels),
      converter_(choose_audio_converter(bits / 8, channels, big_endian != 0, is_float)),
      pass_through_(bits / 8 == 2 && channels == 2 && !big_endian) {}

int PreRendererFilter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return 0;
}

int PreRendererFilter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample || !next_filter()) return 0;
    if (pass_through_) return pass_on(std::move(sample));
    if (!converter_) return orvex_error_code::audio_format_unsupported;
    const unsigned int frames = sample->size(0) / (channels_ * bytes_per_sample_);
    auto out = create_basic_sample(nullptr, frames * 4, orvex_sample_audio, sample->frame());
    if (!out) return orvex_error_code::out_of_memory;
    if (frames) converter_(sample->data(0), sample->size(0), out->data(0), bytes_per_sample_, channels_);
    return pass_on(std::move(out));
}

std::shared_ptr<PreRendererFilter> create_pre_renderer_filter(unsigned int bits, unsigned int channels,
                                                              int big_endian, bool is_float) {
    return std::make_shared<PreRendererFilter>(bits, channels, big_endian, is_float);
}
