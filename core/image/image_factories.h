// Factories of the image-processing components, registered by the core
// object: the box blur under filter id 1, the PNG frame writer under writer
// kind 2 and the PNG image reader under container kind 2. Each returns an
// empty pointer on failure.
#pragma once

#include "runtime/orvex.h"

#include <memory>

// A region blur filter with radius 16 and four passes.
std::shared_ptr<orvex_filter> create_box_blur_filter();

// A filter that writes each picture it receives as BASE__frame_N.png
// (16-bit RGB) and passes it on; the media information, when given, chooses
// the colour matrix from its video track.
std::shared_ptr<orvex_filter> create_png_writer(const char* base_path, orvex_media_info* info);

// A reader that decodes one RGB or RGBA PNG into float planes; empty when
// the file cannot be opened or decoded, is grey, or has no visible pixel.
std::shared_ptr<orvex_reader> create_png_reader(const char* path, orvex_media_info* info);
