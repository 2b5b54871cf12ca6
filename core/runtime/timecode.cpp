/*
 * Converts between frame counts and HH:MM:SS:FF timecode at an integer rate, with drop-frame
 * counting at 30 and 60 frames per second, where every minute not divisible by ten skips its first
 * 2 or 4 frame labels. tc_from_str reads the fields loosely; split_strict checks the fixed layout
 * and ranges, and tc_parse_strict adds the rate and drop-frame checks before converting.
 */
#include "runtime/timecode.h"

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
    // Skips one character of any kind, so ':', ';' or '.' all separate fields.
    if (skip_separator && pos < text.size()) ++pos;
    // A minus sign wraps the value modulo 2^32.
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
    // Without drop frames, 01:00:00:00 at 25 gives 3600 × 25 = 90000.
    if (d == 0) return h * 3600u * rate + m * 60u * rate + s * rate + f;
    uint32_t per_minute = 60u * rate - d;
    uint32_t per_ten = 10u * per_minute + d;
    // At 30 with drop, a minute holds 1798 frames and ten minutes 17982; 00:01:00;02 gives 1 ×
    // 1798 + 2 = 1800, since labels 0 and 1 of that minute are skipped.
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
    // The first minute of each ten-minute block is full length; later minutes resume at label d.
    // Frame 1800 at 30 with drop falls past 1800 full frames, leaving 0 + 2, so 00:01:00:02.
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
    // Hours do not wrap at 24.
    std::snprintf(text, sizeof text, "%02i:%02i:%02i:%02i", int(h), int(m), int(s), int(f));
    return text;
}

namespace {

struct TcFields {
    uint32_t h = 0, m = 0, s = 0, f = 0;
};

// Requires exactly count decimal digits at at; a sign or blank fails.
bool digits(const std::string& text, size_t at, size_t count, uint32_t* value) {
    if (at + count > text.size()) return false;
    uint32_t v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + uint32_t(text[i] - '0');
    }
    *value = v;
    return true;
}

bool split_strict(const std::string& text, TcFields* out, std::string* reason) {
    const char* syntax = "HH:MM:SS:FF is expected";
    // Frames take three digits only at rates above 100.
    const size_t length = text.size();
    // Length 11 is HH:MM:SS:FF and 12 has three frame digits; the separator before frames may be
    // ':' or ';'. Frames are not checked against any rate here.
    if ((length != 11 && length != 12) || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';') ||
        !digits(text, 0, 2, &out->h) || !digits(text, 3, 2, &out->m) || !digits(text, 6, 2, &out->s) ||
        !digits(text, 9, length - 9, &out->f)) {
        *reason = syntax;
        return false;
    }
    if (out->h > 23) *reason = "hours must be below 24";
    else if (out->m > 59) *reason = "minutes must be below 60";
    else if (out->s > 59) *reason = "seconds must be below 60";
    else return true;
    return false;
}

}  // namespace

bool tc_syntax_ok(const std::string& text, std::string* reason) {
    TcFields t;
    // Checks the layout and the hour, minute and second ranges only, with no rate.
    return split_strict(text, &t, reason);
}

bool tc_parse_strict(const std::string& text, uint32_t rate, int drop, uint32_t* frame, std::string* reason) {
    TcFields t;
    if (!split_strict(text, &t, reason)) return false;
    // Three frame digits are required exactly when the rate is above 100: at 120, 00:00:00:000 is
    // accepted and 00:00:00:00 is not.
    if ((text.size() == 12) != (rate > 100)) {
        *reason = rate > 100 ? "three digits of frames are expected at " + std::to_string(rate) + " frames per second"
                             : "HH:MM:SS:FF is expected";
        return false;
    }
    if (t.f >= rate) {
        *reason = "frames must be below " + std::to_string(rate);
        return false;
    }
    const uint32_t skipped = dropped_per_minute(rate, drop);
    // The drop argument, not the ';' separator, decides drop-frame: at 30 with drop, 00:01:00;00
    // and 00:01:00;01 are rejected, while 00:10:00;00 is accepted.
    if (t.s == 0 && t.f < skipped && t.m % 10 != 0) {
        *reason = text + " does not exist in drop-frame timecode";
        return false;
    }
    *frame = tc_from_str(text, rate, drop);
    return true;
}
