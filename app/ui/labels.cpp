#include "labels.h"

#include "runtime/media_id.h"

#include <cstdio>

namespace {

// Frames a drop-frame minute skips; 0 where the rate has no drop-frame form.
uint32_t dropped_per_minute(uint32_t rate, int drop) {
    if (!drop) return 0;
    if (rate == 30) return 2;
    if (rate == 60) return 4;
    return 0;
}

// Reads one decimal number at pos (stopping at the first non-digit, as a
// base-10 conversion would) and skips one separator after it.
uint32_t next_field(const std::string& text, size_t& pos, bool skip_separator) {
    uint32_t value = 0;
    bool negative = false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + uint32_t(text[pos++] - '0');
    if (skip_separator && pos < text.size()) ++pos;
    return negative ? 0u - value : value;
}

}  // namespace

uint32_t tc_from_str(const std::string& text, uint32_t rate, int drop) {
    size_t pos = 0;
    uint32_t h = next_field(text, pos, true);
    uint32_t m = next_field(text, pos, true);
    uint32_t s = next_field(text, pos, true);
    uint32_t f = next_field(text, pos, false);
    uint32_t d = dropped_per_minute(rate, drop);
    if (d == 0) return h * 3600u * rate + m * 60u * rate + s * rate + f;
    uint32_t per_minute = 60u * rate - d;
    uint32_t per_ten = 10u * per_minute + d;
    return (6u * h + m / 10u) * per_ten + (m % 10u) * per_minute + s * rate + f;
}

std::string tc_to_str(uint32_t n, uint32_t rate, int drop) {
    if (rate == 0) return "00:00:00:00";
    uint32_t d = dropped_per_minute(rate, drop);
    uint32_t full_minute = 60u * rate;
    uint32_t per_minute = full_minute - d;
    uint32_t per_ten = 10u * per_minute + d;
    uint32_t per_hour = 6u * per_ten;
    // The products wrap for rates far beyond any timecode's: a block that
    // wrapped to 0 frames is skipped rather than divided by.
    uint32_t h = per_hour ? n / per_hour : 0;
    uint32_t r = per_hour ? n % per_hour : n;
    uint32_t tens = per_ten ? r / per_ten : 0;
    if (per_ten) r %= per_ten;
    uint32_t m, s, f;
    if (r < full_minute) {
        m = 10u * tens;
        s = r / rate;
        f = r % rate;
    } else {
        r -= full_minute;
        m = 10u * tens + 1u + (per_minute ? r / per_minute : 0);
        r = (per_minute ? r % per_minute : r) + d;
        s = r / rate;
        f = r % rate;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%02i:%02i:%02i:%02i", int(h), int(m), int(s), int(f));
    return text;
}

std::string normalize_path(const std::string& path) {
    static const std::string prefix = "file://";
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
}

std::string get_media_name(const std::string& path) {
    std::string p = normalize_path(path);
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

const char* orvex_video_codec_name(int codec) { return codec == 1 ? "ProRes" : "Unsupported"; }

const char* orvex_video_profile_name(int fourcc) { return profile_name(fourcc); }

const char* frame_color_matrix(int matrix) {
    switch (matrix) {
    case 0: return "REC 601";
    case 1: return "REC 709";
    case 2: return "REC 2020";
    default: return nullptr;
    }
}

const char* frame_layout_info(int layout) {
    switch (layout) {
    case -1: return "Not defined";
    case 0: return "Progressive";
    case 1: return "Top field first";
    case 2: return "Bottom field first";
    default: return "Not defined";
    }
}

std::string pixel_format(int chroma) { return std::string("YUV") + (chroma == 3 ? "444" : "422"); }
