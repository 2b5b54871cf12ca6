// The MXF picture-descriptor record exchanged as property 25 (read) and
// 0x20009 (apply and save) of the MXF media information. 0xFFFFFFFF in a
// 32-bit field means absent when read and "no change" when applied.
#pragma once

#include <cstdint>

struct orvex_mxf_display {
    int32_t present;  // present when greater than 0
    uint16_t first_x, first_y;    // green
    uint16_t second_x, second_y;  // blue
    uint16_t third_x, third_y;    // red
};

struct orvex_mxf_white_point {
    int32_t present;
    uint16_t x, y;
};

struct orvex_mxf_luma {
    int32_t max_present;
    uint32_t max_luminance;
    int32_t min_present;
    uint32_t min_luminance;
};

struct orvex_mxf_meta {
    uint32_t reserved;  // not read or written by the media information
    uint32_t depth;
    uint32_t black_ref;
    uint32_t white_ref;
    uint32_t color_range;  // applied only, never read back
    uint32_t transfer;     // index in the transfer label table
    uint32_t equations;    // index in the coding-equations label table
    uint32_t primaries;    // index in the primaries label table
    orvex_mxf_display display;
    orvex_mxf_white_point white_point;
    orvex_mxf_luma luma;
};

enum : uint32_t {
    orvex_mxf_absent = 0xFFFFFFFFu,
    orvex_mxf_primaries_zero = 9,
    orvex_mxf_primaries_other = 10,
    orvex_mxf_transfer_zero = 12,
    orvex_mxf_transfer_other = 13,
    orvex_mxf_equations_zero = 6,
    orvex_mxf_equations_other = 7,
};
