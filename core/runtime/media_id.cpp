/*
 * Classifies files by extension, names ProRes and DNx FourCCs, reads fixed fields of stored ProRes
 * frames by byte position and maps frame rates onto a fixed set of standard rationals. The frame
 * readers share is_icpf, whose 28-byte minimum covers every fixed field they read, up to byte 27.
 * prores_frame_size builds on prores_picture_offset to walk one picture, or two for interlaced
 * frames, checking each size word against the given length.
 */
#include "media_id.h"
#include "sample.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <string>
#include <sys/stat.h>

unsigned int file_type(const char* path) {
    // A null or empty path, a directory, a name without a dot or an extension of other than three
    // characters gives none.
    if (!path || !*path) return orvex_container_none;
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return orvex_container_none;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return orvex_container_none;
    std::string ext(dot);
    // Example: "clip.mov" becomes ".MOV" and gives mov; "a.mpeg" has five characters and gives
    // none.
    if (ext.size() != 4) return orvex_container_none;
    const auto& ct = std::use_facet<std::ctype<char>>(std::locale());
    for (char& c : ext) c = ct.toupper(c);
    if (ext == ".MP4" || ext == ".MOV" || ext == ".3GP") return orvex_container_mov;
    if (ext == ".MXF") return orvex_container_mxf;
    if (ext == ".PNG") return orvex_container_png;
    return orvex_container_none;
}

bool is_mov_prores(int fourcc) {
    switch (static_cast<unsigned int>(fourcc)) {
    case orvex_fourcc("apch"):
    case orvex_fourcc("apcn"):
    case orvex_fourcc("apcs"):
    case orvex_fourcc("apco"):
    case orvex_fourcc("ap4h"):
    case orvex_fourcc("ap4x"):
        return true;
    default:
        return false;
    }
}

bool is_mov_dnx(unsigned int fourcc) { return fourcc == orvex_fourcc("AVdn") || fourcc == orvex_fourcc("AVdh"); }

const char* profile_name(int fourcc) {
    switch (static_cast<unsigned int>(fourcc)) {
    case orvex_fourcc("ap4h"): return "4444";
    case orvex_fourcc("ap4x"): return "XQ";
    case orvex_fourcc("apch"): return "HQ";
    case orvex_fourcc("apcn"): return "Normal";
    case orvex_fourcc("apcs"): return "LT";
    case orvex_fourcc("apco"): return "Proxy";
    default: return "Unknown";
    }
}

namespace {

// Size word, "icpf" and the header bytes the readers look at.
constexpr size_t kMinHeader = 28;

bool is_icpf(const unsigned char* b, size_t length) {
    return b && length >= kMinHeader && std::memcmp(b + 4, "icpf", 4) == 0;
}

uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned int clamp_to(unsigned int v, unsigned int hi) { return v > hi ? hi : v; }

}  // namespace

bool read_frame_info(const void* frame, size_t length, int* chroma, int* interlace, int* matrix) {
    auto* b = static_cast<const unsigned char*>(frame);
    if (!is_icpf(b, length)) return false;
    if (chroma) *chroma = (b[20] >> 6) & 3;
    if (interlace) *interlace = (b[20] >> 2) & 3;
    if (matrix) *matrix = b[24];
    return true;
}

bool read_pr_info(const void* frame, size_t length, prores_stream_info* info) {
    auto* b = static_cast<const unsigned char*>(frame);
    if (!info || !is_icpf(b, length)) return false;
    info->interlace_mode = (b[20] >> 2) & 3;
    // Each field is capped at the highest value taken here (3, 11, 12, 18 and 9); alpha_info is
    // passed as read.
    info->aspect_ratio = clamp_to(b[21] >> 4, 3);
    info->frame_rate = clamp_to(b[21] & 15, 11);
    info->primaries = clamp_to(b[22], 12);
    info->transfer = clamp_to(b[23], 18);
    info->matrix = clamp_to(b[24], 9);
    info->alpha_info = b[25] >> 4;
    return true;
}

unsigned int prores_picture_offset(const void* frame, size_t length) {
    auto* b = static_cast<const unsigned char*>(frame);
    if (!is_icpf(b, length)) return 0;
    const unsigned int header = (unsigned(b[8]) << 8) | b[9];
    // Example: a header field of 148 with both flag bits set needs 20 + 128 = 148 and gives 156; a
    // field of 20 with one flag set falls short of 84 and gives 0.
    const unsigned int matrices = 64u * ((b[27] >> 1) & 1) + 64u * (b[27] & 1);
    return header >= 20 + matrices ? 8 + header : 0;
}

unsigned int prores_frame_size(const void* frame, size_t length) {
    auto* b = static_cast<const unsigned char*>(frame);
    const uint64_t start = prores_picture_offset(frame, length);
    // The first picture's size sits one byte into it.
    if (!start || length < start + 5) return 0;
    // Sums in 64 bits, so a size word near 2^32 cannot wrap before the check against length.
    // Example: start 156 and a size word of 1000 give 1156.
    uint64_t size = start + uint64_t(be32(b + start + 1));
    // Nonzero interlace bits mean a second picture follows; for the example above its size word
    // sits at bytes 1157 to 1160.
    if (b[20] & 0x0C) {
        uint64_t second = size + 1;  // one byte into the second picture
        if (second + 4 > length) return 0;
        size += be32(b + second);
    }
    if (size > length) return 0;
    return static_cast<unsigned int>(size);
}

void float_fps_to_rational(float fps, unsigned int& numerator, unsigned int& denominator) {
    struct Range { float low; unsigned int num, den; };
    // Each bound belongs to the range above it; 60..100 takes 60000/1000.
    static const Range ranges[] = {
        {120.f, 120000, 1000}, {119.f, 120000, 1001}, {100.f, 100000, 1000}, {60.f, 60000, 1000},
        {59.f, 60000, 1001},   {50.f, 50000, 1000},   {48.f, 48000, 1000},   {30.f, 30000, 1000},
        {29.f, 30000, 1001},   {25.f, 25000, 1000},   {24.f, 24000, 1000},
    };
    // Comparisons with NaN are false, so without this check NaN would fall through to 24000/1001.
    if (std::isnan(fps)) {
        numerator = 120000;
        denominator = 1000;
        return;
    }
    // Ranges run downward and the first bound not above fps wins: 59.94 gives 60000/1001, 29.97
    // gives 30000/1001.
    for (const Range& r : ranges) {
        if (fps >= r.low) {
            numerator = r.num;
            denominator = r.den;
            return;
        }
    }
    // Anything under 24, 23.976 as well as zero or negative rates, lands here.
    numerator = 24000;
    denominator = 1001;
}

void exact_fps_to_rational(uint64_t num, uint64_t den, unsigned int& numerator, unsigned int& denominator) {
    static const unsigned int standard[][2] = {
        {24000, 1001}, {24000, 1000}, {25000, 1000}, {30000, 1001},  {30000, 1000},  {48000, 1000},
        {50000, 1000}, {60000, 1001}, {60000, 1000}, {100000, 1000}, {120000, 1001}, {120000, 1000},
    };
    // Zero goes through the float path as 0, which gives 24000/1001.
    if (den == 0 || num == 0) {
        float_fps_to_rational(0.0f, numerator, denominator);
        return;
    }
    const double rate = double(num) / double(den);
    double best = 0.005;
    bool found = false;
    for (const auto& s : standard) {
        const double target = double(s[0]) / double(s[1]);
        const double distance = std::fabs(rate - target) / target;
        // With best shrinking, the nearest entry wins; on a tie the later one does. Example:
        // 2997/100 lies about 0.0001 % from 30000/1001.
        if (distance <= best) {
            best = distance;
            numerator = s[0];
            denominator = s[1];
            found = true;
        }
    }
    // Example: 26/1 is near no entry and becomes 25000/1000.
    if (!found) float_fps_to_rational(float(rate), numerator, denominator);
}

// Row size of a plane from a per-format byte multiple of width, passed through align_64; format 4
// at width 1920 gives align_64(3840) for plane 0 and align_64(1920) for the others. Unknown
// formats return width unchanged.
unsigned int plane_pitch(int format, unsigned int width, int plane) {
    switch (format) {
    case 0: return align_64(width);
    case 1: return align_64(plane == 0 ? width : width / 2);
    case 3: case 5: case 7: case 8: case 9: return align_64(2 * width);
    case 4: case 6: return align_64(plane == 0 ? 2 * width : width);
    case 12: case 13: return align_64(4 * width);
    default: return width;
    }
}
