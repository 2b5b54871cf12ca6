// First stage of the player's sound chain: PCM in the track's own layout
// becomes 16-bit little-endian stereo for the audio output.
#pragma once

#include "pipeline/audio_convert.h"
#include "runtime/chained_filter.h"

#include <memory>
#include <mutex>

// Private to the player and this filter: the sound track changed (value
// `orvex_audio_layout_value`); the converter is rebuilt for its layout.
constexpr uint32_t orvex_prop_audio_layout = 0x30002;

struct orvex_audio_layout_value {
    unsigned int bits;
    unsigned int channels;
    int big_endian;
    bool is_float;
    unsigned int rate;  // the track's; 0 when unknown
    unsigned int output_rate = 0;  // the output's from now on; 0 keeps it
};

// The layout of a sound track as the converter reads it, for an output at
// `output_rate`. 8-bit samples have no byte order: the converter reads
// them as signed when marked big-endian, so the track's signedness goes
// there.
orvex_audio_layout_value sound_layout(const orvex_audio_info& track, unsigned int output_rate);

class PreRendererFilter final : public FilterLink {
public:
    // `output_rate`: the rate the output plays; a track of another rate has
    // no converter (its sound would play at the wrong speed). 0 accepts any.
    PreRendererFilter(unsigned int bits, unsigned int channels, int big_endian, bool is_float,
                      unsigned int rate = 0, unsigned int output_rate = 0);

    const char* name() override { return "audio pre render filter"; }
    // orvex_prop_audio_layout rebuilds the converter; others change nothing.
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    // 16-bit little-endian stereo passes as the same object; other layouts
    // are converted into a new sample of the input's frame number. 13 when
    // the output cannot be allocated, 17 for a layout without a converter.
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int) override { return 0; }

private:
    void choose(const orvex_audio_layout_value& layout);

    // The sound loop converts while the interface may switch tracks.
    std::mutex mutex_;
    unsigned int bytes_per_sample_ = 0;
    unsigned int channels_ = 0;
    audio_converter converter_ = nullptr;
    bool pass_through_ = false;
    unsigned int output_rate_;
};

std::shared_ptr<PreRendererFilter> create_pre_renderer_filter(unsigned int bits, unsigned int channels,
                                                              int big_endian, bool is_float, unsigned int rate = 0,
                                                              unsigned int output_rate = 0);
