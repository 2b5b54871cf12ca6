// Timecode text and the display labels of media values. Free of Qt, so
// the batch mode shares them.
#pragma once

#include "runtime/orvex.h"
#include "runtime/timecode.h"

#include <cstdint>
#include <string>

std::string normalize_path(const std::string& path);
std::string get_media_name(const std::string& path);

const char* orvex_video_codec_name(int codec);
const char* orvex_video_profile_name(int fourcc);
// Null for index 3 (RGB) and anything unknown.
const char* frame_color_matrix(int matrix);
const char* frame_layout_info(int layout);
std::string pixel_format(int chroma);
// "N of M frames failed", and the first failed frame's cause on a line of
// its own when the job gave one.
std::string failed_frames_text(const orvex_frame_tally_value& tally);
