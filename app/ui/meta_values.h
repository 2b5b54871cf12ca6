// The metadata editor's values without Qt: fixed-point values as text and
// back, the code tables behind its choice lists, the timecode pattern, the
// presets and the MXF range arithmetic.
#pragma once

#include "mov/mov_meta.h"
#include "mxf/mxf_meta.h"

#include <cstdint>
#include <string>

// 16.16 fixed point (the gamma atom) as "W.FF"; a fraction that rounds to
// 100 hundredths carries into the whole part.
std::string float16_16_to_str(uint32_t value);
// A chromaticity in steps of 0.00002 as "I.FFFF".
std::string color_int_to_str(uint32_t value);
// A luminance in steps of 0.0001 cd/m2 as "W.FFFF".
std::string luma_int_to_str(uint32_t value);

// Text to value. A part that is not a number counts as 0 and a text of
// another shape gives 0, as the page's fields may hold while being typed;
// false (value untouched) when the number does not fit the record's field.
// Fractions are read as four (luminance, chromaticity) or two (gamma)
// decimal places: "0.5" is a half, "1.8" is 1.80.
bool str_to_luma_int(const std::string& text, uint32_t* value);
bool str_to_color_int(const std::string& text, uint32_t* value);
bool qstring_to_float16_16(const std::string& text, uint32_t* value);

// List index <-> stored code. A code without an index reads as 2
// ("Unspecified"; 0 for the field detail); an index without a code stores 2
// (0 for the field detail).
int primaries_to_ui(uint32_t code);
int transfer_to_ui(uint32_t code);
int matrix_to_ui(uint32_t code);
int fiel_to_ui(uint32_t detail);
uint32_t ui_to_primaries(int index);
uint32_t ui_to_transfer(int index);
uint32_t ui_to_matrix(int index);
uint32_t ui_to_fiel(int index);
// Whether a code has an index in the list.
bool primaries_listed(uint32_t code);
bool transfer_listed(uint32_t code);
bool matrix_listed(uint32_t code);

// Frames per second rounded up; 0 without a rate (a zero denominator).
uint32_t rate_rounded_up(uint32_t num, uint32_t den);
// The regular expression a timecode typed at `rate` frames per second
// must match: hours below 24, minutes and seconds below 60, frames below
// the rate.
std::string timecode_pattern(uint32_t rate);

// Presets of the clean-aperture, pixel-aspect and mastering-display groups
// (row 0 of clap is the frame itself). False for a row that does not exist.
bool clap_preset(int row, uint32_t frame_width, uint32_t frame_height, orvex_mov_clap* clap);
bool pasp_preset(int row, orvex_mov_pasp* pasp);
// Preset 0 is "Custom" and changes nothing.
bool mdcv_preset(int preset, orvex_mov_mdcv* mdcv);
// The MXF display primaries always; white point and luminance only where
// present.
bool mxf_display_preset(int preset, orvex_mxf_meta* meta);

// MXF colour range: depth, black and white reference present.
bool mxf_range_known(const orvex_mxf_meta& meta);
// 0 full range (black 0, white 2^n - 1), 1 video range.
int mxf_range_of(const orvex_mxf_meta& meta);
// Sets full (0) or video (other) range at the record's depth. False,
// changing nothing, when the range fields are incomplete or the depth is
// not 8 to 16 bits.
bool mxf_set_range(orvex_mxf_meta* meta, int video_range);
// Completes incomplete range fields from those present. False, changing
// nothing, when the depth they give is not 8 to 16 bits.
bool mxf_fix_range(orvex_mxf_meta* meta);
