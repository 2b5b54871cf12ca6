/*
 * Creates the MXF in-place frame writer and answers empty when its constructor throws an int or
 * allocation fails.
 */
#include "mxf/mxf_inplace_writer.h"

#include <new>

std::shared_ptr<orvex_filter> create_mxf_inplace_writer(const char* path, orvex_media_info* info) {
    try {
        return std::shared_ptr<orvex_filter>(new ORVEXMXFInplaceWriter(path, info));
    } catch (int) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
