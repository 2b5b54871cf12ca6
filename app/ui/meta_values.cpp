/*
 * Converts the metadata editor's fixed-point fields to text and back, maps stored colour codes to
 * list positions, builds the timecode regular expression, fills clean-aperture, pixel-aspect and
 * mastering-display presets, and derives MXF colour range fields. The text parsers share
 * split_points, which cuts at each point, and read_digits, which tells a non-number (read as zero)
 * from an overflow (rejected). Each code table holds list position and stored code together, so
 * index_of and code_of invert each other for listed entries. Every shift by depth in the range
 * helpers follows a depth_ok check.
 */
#include "meta_values.h"

#include <cstdio>
#include <vector>

namespace {

std::vector<std::string> split_points(const std::string& text) {
    // Starts with one empty part so the result is never empty; "1.5" gives {"1","5"}, ".5" gives
    // {"","5"}, and two points give three parts, which the parsers treat as the wrong shape.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// none covers an empty text or a non-digit, which callers count as zero; too_big means the digits
// overflow 64 bits, which callers reject.
enum class Number { none, ok, too_big };

// Digits only; anything else is no number at all.
Number read_digits(const std::string& text, uint64_t* value) {
    if (text.empty()) return Number::none;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Number::none;
        // Checked before the multiply so v * 10 + 9 can never wrap.
        if (v > (UINT64_MAX - 9) / 10) return Number::too_big;
        v = v * 10 + uint64_t(c - '0');
    }
    *value = v;
    return Number::ok;
}

// The whole part of a text; no number counts as 0.
bool whole_part(const std::string& text, uint64_t* value) {
    *value = 0;
    // value stays 0 for a non-number because read_digits writes only on ok; only an overflow
    // fails.
    return read_digits(text, value) != Number::too_big;
}

// A fraction of `places` decimal places: shorter texts are filled with
// zeros on the right, longer ones cut; no number counts as 0.
uint64_t fraction_part(std::string text, size_t places) {
    uint64_t v = 0;
    // The check runs on the text as typed, so a fraction that is not all digits gives 0 before any
    // padding.
    if (read_digits(text, &v) != Number::ok) return 0;
    // At four places "5" becomes "5000" and "123456" becomes "1234"; the re-read cannot overflow
    // at these widths.
    text.resize(places, '0');
    read_digits(text, &v);
    return v;
}

std::string format(const char* pattern, uint64_t a, uint64_t b) {
    char text[64];
    // Both values are cast to unsigned long long to match the %llu conversions of every pattern
    // passed here.
    std::snprintf(text, sizeof text, pattern, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return text;
}

// Position in each table is the list index and the entry is the stored code.
const uint32_t kPrimaries[] = {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12};
const uint32_t kTransfer[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
const uint32_t kMatrix[] = {0, 1, 2, 6, 9};
const uint32_t kFiel[] = {0, 1, 6, 9, 14};

template <size_t N>
int index_of(const uint32_t (&table)[N], uint32_t code, int missing) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == code) return int(i);
    return missing;
}

template <size_t N>
uint32_t code_of(const uint32_t (&table)[N], int index, uint32_t missing) {
    return index >= 0 && size_t(index) < N ? table[index] : missing;
}

// The six primaries are x,y pairs in table order, as mxf_display_preset copies them.
struct MdcvRow {
    uint16_t primaries[6];  // green, blue, red
    uint16_t white[2];
};
const MdcvRow kMdcv[6] = {
    {{15000, 30000, 7500, 3000, 32000, 16500}, {15635, 16450}},
    {{14500, 30000, 7500, 3000, 32000, 16500}, {15635, 16450}},
    {{15500, 29750, 7750, 3500, 31500, 17000}, {15635, 16450}},
    {{8500, 39850, 6550, 2300, 35400, 14600}, {15635, 16450}},
    {{13250, 34500, 7500, 3000, 34000, 16000}, {15700, 17550}},
    {{13250, 34500, 7500, 3000, 34000, 16000}, {15635, 16450}},
};
// Shared by both mastering presets; luma_int_to_str prints them as 1000.0000 and 0.0001.
const uint32_t kMaxLuminance = 10000000;
const uint32_t kMinLuminance = 1;

// orvex_mxf_absent marks a field the record does not carry.
bool present(uint32_t v) { return v != orvex_mxf_absent; }
bool depth_ok(uint32_t depth) { return depth >= 8 && depth <= 16; }

// At depth 10: black 0, white 1023, range 1024.
void full_range(orvex_mxf_meta* m) {
    m->black_ref = 0;
    m->white_ref = (1u << m->depth) - 1;
    m->color_range = 1u << m->depth;
}

// At depth 10: black 64, white 940, range 897; at depth 8: 16, 235, 225.
void video_range(orvex_mxf_meta* m) {
    m->black_ref = 16u << (m->depth - 8);
    m->white_ref = 235u << (m->depth - 8);
    m->color_range = (14u << (m->depth - 4)) + 1;
}

}  // namespace

std::string float16_16_to_str(uint32_t value) {
    uint64_t whole = value >> 16;
    // Adding 32700, just under half of 65536, rounds to the nearest hundredth: 0x8000 gives 50,
    // and 0xFFFF gives 100, which the next step carries.
    uint64_t hundredths = ((uint64_t(value & 0xFFFF) * 100) + 32700) >> 16;
    if (hundredths >= 100) {
        whole += 1;
        hundredths -= 100;
    }
    return format("%llu.%02llu", whole, hundredths);
}

// 16450 gives whole 0 and 16450 / 5 = 3290, so "0.3290"; steps between ten-thousandths are
// truncated.
std::string color_int_to_str(uint32_t value) { return format("%llu.%04llu", value / 50000, (value % 50000) / 5); }

std::string luma_int_to_str(uint32_t value) { return format("%llu.%04llu", value / 10000, value % 10000); }

bool str_to_luma_int(const std::string& text, uint32_t* value) {
    std::vector<std::string> parts = split_points(text);
    // A text without a point is a whole number: "1000" becomes 1000.0000, stored as 10000000.
    if (parts.size() == 1) parts.push_back("0000");
    uint64_t v = 0;
    if (parts.size() == 2) {
        uint64_t whole;
        // Checked before multiplying so whole * 10000 fits in 32 bits; the sum with the fraction
        // is checked again below.
        if (!whole_part(parts[0], &whole) || whole > UINT32_MAX / 10000) return false;
        v = whole * 10000 + fraction_part(parts[1], 4);
        if (v > UINT32_MAX) return false;
    }
    *value = uint32_t(v);
    return true;
}

bool str_to_color_int(const std::string& text, uint32_t* value) {
    std::vector<std::string> parts = split_points(text);
    uint64_t v = 0;
    if (parts.size() == 2) {
        uint64_t whole;
        // Only 0 or 1 passes as the whole part; "0.3127" gives 3127 * 5 = 15635, while "1.5" gives
        // 75000 and fails the 16-bit check.
        if (!whole_part(parts[0], &whole) || whole > 1) return false;
        v = whole * 50000 + fraction_part(parts[1], 4) * 5;
        if (v > 0xFFFF) return false;
    }
    *value = uint32_t(v);
    return true;
}

bool qstring_to_float16_16(const std::string& text, uint32_t* value) {
    std::vector<std::string> parts = split_points(text);
    uint64_t v = 0;
    if (parts.size() == 2) {
        std::string whole_text = parts[0];
        bool negative = false;
        if (!whole_text.empty() && (whole_text[0] == '-' || whole_text[0] == '+')) {
            negative = whole_text[0] == '-';
            whole_text.erase(0, 1);
        }
        uint64_t whole = 0, hundredths = 0;
        const Number w = read_digits(whole_text, &whole);
        // More than two fraction digits is rejected rather than cut.
        const Number f = parts[1].size() > 2 ? Number::too_big : read_digits(parts[1], &hundredths);
        if (w == Number::too_big || f == Number::too_big) return false;
        // If either side is not a number, v stays 0 and the call still succeeds.
        if (w == Number::ok && f == Number::ok) {
            // Readers take the atom's value as signed: 32768 and up, or a
            // negative gamma, would read back as another number.
            if (negative || whole > 32767) return false;
            // A single digit is tenths: "2.2" gives 20 hundredths, and v = 131072 + 1310720 / 100
            // = 144179.
            if (parts[1].size() == 1) hundredths *= 10;
            v = (whole << 16) + ((hundredths << 16) / 100);
        }
    }
    *value = uint32_t(v);
    return true;
}

// The _listed forms pass -1 as the fallback so an unlisted code can be told apart from a listed
// one at position 2.
int primaries_to_ui(uint32_t code) { return index_of(kPrimaries, code, 2); }
int transfer_to_ui(uint32_t code) { return index_of(kTransfer, code, 2); }
int matrix_to_ui(uint32_t code) { return index_of(kMatrix, code, 2); }
int fiel_to_ui(uint32_t detail) { return index_of(kFiel, detail, 0); }
uint32_t ui_to_primaries(int index) { return code_of(kPrimaries, index, 2); }
uint32_t ui_to_transfer(int index) { return code_of(kTransfer, index, 2); }
uint32_t ui_to_matrix(int index) { return code_of(kMatrix, index, 2); }
uint32_t ui_to_fiel(int index) { return code_of(kFiel, index, 0); }
bool primaries_listed(uint32_t code) { return index_of(kPrimaries, code, -1) >= 0; }
bool transfer_listed(uint32_t code) { return index_of(kTransfer, code, -1) >= 0; }
bool matrix_listed(uint32_t code) { return index_of(kMatrix, code, -1) >= 0; }

// Ceiling division in 64 bits so num + den - 1 cannot wrap; 30000/1001 gives 30.
uint32_t rate_rounded_up(uint32_t num, uint32_t den) {
    if (den == 0) return 0;
    return uint32_t((uint64_t(num) + den - 1) / den);
}

std::string timecode_pattern(uint32_t rate) {
    std::string frames;
    if (rate <= 9) {
        frames = "[0-2][0-9]";
    } else if (rate >= 100) {
        // The field holds two digits: every two-digit count is below the rate.
        frames = "[0-9][0-9]";
    } else {
        // At 25: "[0-1][0-9]|2[0-4]" allows 00 to 24; at 30 units is 0 and "[0-2][0-9]" alone
        // allows 00 to 29.
        const uint32_t tens = rate / 10, units = rate % 10;
        frames = "[0-" + std::to_string(tens - 1) + "][0-9]";
        if (units != 0) frames += "|" + std::to_string(tens) + "[0-" + std::to_string(units - 1) + "]";
    }
    // The frame alternatives sit inside their own group so the "|" does not split the whole
    // expression.
    return "([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]):(" + frames + ")";
}

bool clap_preset(int row, uint32_t frame_width, uint32_t frame_height, orvex_mov_clap* clap) {
    // The four columns fill the fields after the leading 1; the last four fields are always 0, 1,
    // 0, 1.
    static const int32_t rows[8][4] = {{0, 1, 0, 1},      {704, 1, 480, 1},  {41472, 59, 576, 1}, {3840, 4, 720, 1},
                                       {1280, 1, 720, 1}, {3840, 3, 1080, 1}, {5760, 4, 1080, 1}, {1920, 1, 1080, 1}};
    if (row < 0 || row > 7) return false;
    *clap = {1, rows[row][0], rows[row][1], rows[row][2], rows[row][3], 0, 1, 0, 1};
    if (row == 0) {
        clap->width_num = int32_t(frame_width);
        clap->height_num = int32_t(frame_height);
    }
    return true;
}

bool pasp_preset(int row, orvex_mov_pasp* pasp) {
    // Rows 0 and 1 both give 1:1.
    static const uint32_t rows[9][2] = {{1, 1},   {1, 1},    {10, 11},   {59, 54},   {4, 3},
                                        {40, 33}, {118, 81}, {113, 118}, {1018, 1062}};
    if (row < 0 || row > 8) return false;
    pasp->h_spacing = rows[row][0];
    pasp->v_spacing = rows[row][1];
    return true;
}

bool mdcv_preset(int preset, orvex_mov_mdcv* mdcv) {
    // Preset 0 succeeds without touching the record; presets 1 to 6 use kMdcv rows 0 to 5.
    if (preset < 0 || preset > 6) return false;
    if (preset == 0) return true;
    const MdcvRow& row = kMdcv[preset - 1];
    mdcv->present = 1;
    for (int i = 0; i < 6; ++i) mdcv->primaries[i] = row.primaries[i];
    mdcv->white_point[0] = row.white[0];
    mdcv->white_point[1] = row.white[1];
    mdcv->max_luminance = kMaxLuminance;
    mdcv->min_luminance = kMinLuminance;
    return true;
}

bool mxf_display_preset(int preset, orvex_mxf_meta* meta) {
    if (preset < 0 || preset > 6) return false;
    if (preset == 0) return true;
    const MdcvRow& row = kMdcv[preset - 1];
    auto& d = meta->display;
    d.first_x = row.primaries[0], d.first_y = row.primaries[1];
    d.second_x = row.primaries[2], d.second_y = row.primaries[3];
    d.third_x = row.primaries[4], d.third_y = row.primaries[5];
    // White point and luminances change only when the record already marks them present, so a
    // preset never adds fields.
    if (meta->white_point.present > 0) meta->white_point.x = row.white[0], meta->white_point.y = row.white[1];
    if (meta->luma.max_present > 0) meta->luma.max_luminance = kMaxLuminance;
    if (meta->luma.min_present > 0) meta->luma.min_luminance = kMinLuminance;
    return true;
}

bool mxf_range_known(const orvex_mxf_meta& m) {
    return present(m.depth) && present(m.black_ref) && present(m.white_ref);
}

int mxf_range_of(const orvex_mxf_meta& m) {
    // A non-zero black is video range whatever the white; otherwise white + 1 must be a power of
    // two, tested with span & (span - 1): 1023 is full, 940 video.
    if (m.black_ref != 0) return 1;
    const uint64_t span = uint64_t(m.white_ref) + 1;
    return (span & (span - 1)) == 0 ? 0 : 1;
}

bool mxf_set_range(orvex_mxf_meta* m, int video) {
    if (!mxf_range_known(*m)) return true;
    if (!depth_ok(m->depth)) return false;
    const bool full = mxf_range_of(*m) == 0;
    // Already in the requested range: nothing is rewritten, so a white that still reads as that
    // range is kept.
    if ((full && video == 0) || (!full && video == 1)) return true;
    if (video == 0) full_range(m);
    else video_range(m);
    return true;
}

bool mxf_fix_range(orvex_mxf_meta* meta) {
    // Works on a copy stored only at the end, so every false return leaves the record unchanged.
    orvex_mxf_meta m = *meta;
    bool step4 = false;
    if (!present(m.depth) && !present(m.white_ref)) {
        m.depth = 8;
        if (!present(m.black_ref)) {
            m.black_ref = 0;
        } else if (m.black_ref > 16) {
            // Depth grows one bit per halving of black until black is at most 33: 64 gives depth
            // 10, matching 16 << 2; 17 to 33 gives 9.
            for (uint32_t b = m.black_ref;;) {
                m.depth += 1;
                if (b <= 33 || m.depth > 16) break;
                b /= 2;
            }
        }
        if (!depth_ok(m.depth)) return false;
        // Black 0 gives 8-bit full range; any other black gives video range at the derived depth,
        // with black kept as given.
        if (m.black_ref == 0) {
            m.white_ref = 255;
            m.color_range = 256;
        } else {
            m.white_ref = 235u << (m.depth - 8);
            m.color_range = (14u << (m.depth - 4)) + 1;
        }
    } else if (!present(m.depth)) {
        m.depth = 8;
        if (m.white_ref > 255)
            for (uint32_t w = m.white_ref;;) {
                m.depth += 1;
                if (w <= 511 || m.depth > 16) break;
                w /= 2;
            }
        step4 = true;
    } else if (!present(m.white_ref)) {
        if (!depth_ok(m.depth)) return false;
        if (!present(m.black_ref)) m.black_ref = 0;
        if (m.black_ref == 0) {
            full_range(&m);
        } else {
            m.white_ref = 235u << (m.depth - 8);
            m.color_range = (14u << (m.depth - 4)) + 1;
        }
    } else {
        // With depth and white both present, black and range are recomputed from white even if
        // black was present.
        step4 = true;
    }
    if (step4) {
        if (!depth_ok(m.depth)) return false;
        // A white that is a multiple of 235 is taken as video range (940 gives black 64, range
        // 897); any other is full range, and white itself is not changed here.
        if (m.white_ref % 235 != 0) {
            m.black_ref = 0;
            m.color_range = 1u << m.depth;
        } else {
            m.black_ref = 16u << (m.depth - 8);
            m.color_range = (14u << (m.depth - 4)) + 1;
        }
    }
    *meta = m;
    return true;
}
