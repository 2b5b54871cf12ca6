// First stage of the player's sound chain: PCM in the track's own layout
// becomes 16-bit little-endian stereo for the audio output.
#pragma once

#include "pipeline/audio_convert.h"
#include "runtime/chained_filter.h"

#include <memory>

class PreRendererFilter final : public FilterLink {
public:
    PreRendererFilter(unsigned int bits, unsigned int channels, int big_endian, bool is_float);

    const char* name() override { return "audio pre render filter"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property* property) override;
    // 16-bit little-endian stereo passes as the same object; other layouts
    // are converted into a new sample of the input's frame number. 13 when
    // the output cannot be allocated, 17 for a layout without a converter.
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int) override { return 0; }

private:
    unsigned int bytes_per_sample_;
    unsigned int channels_;
    audio_converter converter_;
    bool pass_through_;
};

std::shared_ptr<PreRendererFilter> create_pre_renderer_filter(unsigned int bits, unsigned int channels,
                                                              int big_endian, bool is_float);
