// The QuickTime image-metadata record exchanged with the media
// information through property 24, and the metadata command identifiers.
#pragma once

#include <cstdint>

struct orvex_mov_nclc {
    uint32_t present;
    uint32_t primaries;
    uint32_t transfer;
    uint32_t matrix;
};

struct orvex_mov_fiel {
    uint32_t present;
    uint32_t count;
    uint32_t detail;  // field dominance byte
};

struct orvex_mov_clap {
    uint32_t present;
    int32_t width_num;
    int32_t width_den;
    int32_t height_num;
    int32_t height_den;
    int32_t hoffset_num;
    int32_t hoffset_den;
    int32_t voffset_num;
    int32_t voffset_den;
};

struct orvex_mov_gama {
    uint32_t present;
    uint32_t gamma;  // 16.16 fixed point
};

struct orvex_mov_pasp {
    uint32_t present;
    uint32_t h_spacing;
    uint32_t v_spacing;
};

struct orvex_mov_clli {
    uint32_t present;
    uint32_t max_content;
    uint32_t max_frame_average;
};

// Chromaticities in steps of 0.00002, luminance in steps of 0.0001 cd/m2.
struct orvex_mov_mdcv {
    uint32_t present;
    uint16_t primaries[6];  // green x, green y, blue x, blue y, red x, red y
    uint16_t white_point[2];
    uint32_t max_luminance;
    uint32_t min_luminance;
};

struct orvex_mov_adhr {
    uint32_t present;
    int32_t profile;
    int32_t subsampling;
    int32_t bit_depth;
    int16_t color_format;
    int16_t color_volume;
    int16_t alpha;
    int16_t premultiplied_alpha;
};

struct orvex_mov_value {
    uint32_t present;
    uint32_t value;
};

struct orvex_mov_meta {
    // Bytes the movie atom may still grow by in front of the media data;
    // 0x7fffffff (or more) once it lies behind it; negative: no save may
    // be made before the movie atom is moved behind the media data.
    int64_t free;
    orvex_mov_nclc nclc;
    orvex_mov_fiel fiel;
    orvex_mov_clap clap;
    orvex_mov_gama gama;
    orvex_mov_pasp pasp;
    orvex_mov_clli clli;
    orvex_mov_mdcv mdcv;
    orvex_mov_adhr adhr;
    orvex_mov_value aclr;
    orvex_mov_value aprg;
};

// Free counter once the movie atom lies behind the media data.
constexpr int64_t orvex_mov_free_unlimited = 0x7fffffff;
// Result of a save (and of the commands that save) refused because the
// atoms would no longer fit in front of the media data: the file is left
// untouched. Same value as orvex_error_code::frame_too_large.
constexpr int orvex_mov_save_refused = 7;
// Result of adding a timecode track without the room it needs.
constexpr int orvex_mov_no_room = 7;
// Bytes a timecode track adds to the movie atom.
constexpr int64_t orvex_mov_timecode_track_size = 520;

// Metadata commands of the QuickTime media information (set_property).
// The value points to an orvex_mov_meta whose free field receives the new
// counter, except where noted.
enum : uint32_t {
    orvex_mov_remove_colr = 0x10000,
    orvex_mov_add_colr = 0x10001,
    orvex_mov_remove_fiel = 0x10002,
    orvex_mov_add_fiel = 0x10003,
    orvex_mov_remove_clap = 0x10004,
    orvex_mov_add_clap = 0x10005,        // uses clap.width_num and clap.height_num
    orvex_mov_set_timecode = 0x10006,    // value: orvex_timecode_info; saves
    orvex_mov_remove_reel = 0x10007,
    orvex_mov_add_reel = 0x10008,
    orvex_mov_remove_gama = 0x10009,
    orvex_mov_add_gama = 0x1000A,
    orvex_mov_remove_pasp = 0x1000B,
    orvex_mov_add_pasp = 0x1000C,
    orvex_mov_remove_clli = 0x1000D,
    orvex_mov_add_clli = 0x1000E,
    orvex_mov_remove_mdcv = 0x1000F,
    orvex_mov_add_mdcv = 0x10010,
    orvex_mov_add_timecode_track = 0x10011,
    orvex_mov_move_moov = 0x10012,       // saves
    orvex_mov_add_adhr = 0x10013,
    orvex_mov_remove_adhr = 0x10014,
    orvex_mov_add_aclr = 0x10015,
    orvex_mov_remove_aclr = 0x10016,
    orvex_mov_add_aprg = 0x10017,
    orvex_mov_remove_aprg = 0x10018,
    orvex_mov_save = 0x10019,            // value not used
};
