#include "mov/mov_factories.h"

// Placeholders until the file model lands: every factory reports failure.
std::shared_ptr<orvex_reader> create_mov_reader(const char*, orvex_media_info*) { return nullptr; }
std::shared_ptr<orvex_filter> create_mov_inplace_writer(const char*, orvex_media_info*) { return nullptr; }
