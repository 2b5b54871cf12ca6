// Converters from the PCM layouts of sound tracks to 16-bit little-endian
// stereo, four bytes a frame. Each converts whole frames only (as many as
// fit in the source) and writes exactly four bytes for each; mono sources
// go to the left channel with the right one silent; channels after the
// second are dropped.
#pragma once

#include <cstdint>

using audio_converter = void (*)(const void* source, unsigned int source_bytes, void* destination,
                                 unsigned int bytes_per_sample, unsigned int channels);

// The converter for a layout: bytes per sample 1 to 8, big- or
// little-endian, integer or float (4 and 8 bytes). Null for 16-bit
// little-endian stereo (nothing to convert) and for layouts that cannot be
// converted (no channels, no bytes, float of another size).
audio_converter choose_audio_converter(unsigned int bytes_per_sample, unsigned int channels, bool big_endian,
                                       bool is_float);

void XY_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void XY_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void stereo24_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void stereo24_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono24_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono24_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono16_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono16_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono_flt_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void XY_flt_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
// Layouts of our own beyond the usual ones.
void mono_flt_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void XY_flt_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono_dbl_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void XY_dbl_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono_dbl_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
void XY_dbl_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
// Any integer width 2 to 8 bytes, mono or more channels.
void mono_int_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void mono_int_to_stereo16_be(const void*, unsigned int, void*, unsigned int, unsigned int);
// 8-bit: unsigned (offset 128) when little-endian as in WAV and 'raw ',
// signed when big-endian as in 'twos'.
void u8_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);
void s8_to_stereo16(const void*, unsigned int, void*, unsigned int, unsigned int);

// The float rule: clipped to -1..1, times 32767, truncated towards zero.
int16_t float_to_s16(float v);
