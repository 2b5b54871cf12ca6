/*
 * Free functions that turn raw media values into display text: a file path and its base name,
 * codec, profile, colour matrix, field layout and pixel format labels, and a failed-frames
 * message. None of them keeps state. get_media_name goes through normalize_path, so both take the
 * same inputs.
 */
#include "labels.h"

#include "runtime/media_id.h"

std::string normalize_path(const std::string& path) {
    static const std::string prefix = "file://";
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
}

std::string get_media_name(const std::string& path) {
    std::string p = normalize_path(path);
    // Both separators count: "/x/clip.mov" and "C:\x\clip.mov" both give "clip.mov", and text with
    // neither separator is returned whole.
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

// A chroma value of 3 gives "YUV444", and every other value gives "YUV422".
std::string pixel_format(int chroma) { return std::string("YUV") + (chroma == 3 ? "444" : "422"); }

std::string failed_frames_text(const orvex_frame_tally_value& tally) {
    // With expected 100 and written 97, the text reads "3 of 100 frames failed".
    std::string text = std::to_string(tally.expected - tally.written) + " of " + std::to_string(tally.expected) +
                       " frames failed";
    // The cause is read as a C string, so a zero first byte means no cause was given.
    if (tally.cause[0]) text += "\n" + std::string(tally.cause);
    return text;
}
