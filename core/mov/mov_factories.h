// Factories of the QuickTime container, registered by the core object
// under container kind 1. Each returns an empty pointer on failure.
#pragma once

#include "runtime/orvex.h"

#include <memory>

class MOVInfo;

// The media information of a QuickTime file: the whole atom tree and its
// track table; empty when the file cannot be opened or parsed or has no
// video track.
std::shared_ptr<MOVInfo> create_mov_info(const char* path, orvex_logger* logger);

// The frame reader over the file; media_info must be the file's MOVInfo.
std::shared_ptr<orvex_reader> create_mov_reader(const char* path, orvex_media_info* media_info);

// The in-place frame writer over the file opened for update.
std::shared_ptr<orvex_filter> create_mov_inplace_writer(const char* path, orvex_media_info* media_info);
