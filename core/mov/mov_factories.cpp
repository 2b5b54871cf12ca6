/*
 * Builds the QuickTime frame reader and in-place writer, turning construction failures into an
 * empty pointer.
 */
#include "mov/mov_factories.h"

#include "mov/mov_inplace_writer.h"
#include "mov/mov_parser.h"

#include <new>

std::shared_ptr<orvex_reader> create_mov_reader(const char* path, orvex_media_info* media_info) {
    try {
        return std::make_shared<ORVEXMOVParser>(path, media_info);
    } catch (int) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<orvex_filter> create_mov_inplace_writer(const char* path, orvex_media_info* media_info) {
    try {
        return std::make_shared<ORVEXMOVInplaceWriter>(path, media_info);
    } catch (int) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
