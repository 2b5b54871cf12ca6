/*
 * Registers the core factories in the given registries, keyed by codec or container.
 */
#include "core_impl.h"

#include "codecs/decoder_filters.h"
#include "image/image_factories.h"
#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mxf/mxf_info.h"
#include "mxf/mxf_inplace_writer.h"
#include "mxf/mxf_parser.h"
#include "runtime/media_id.h"

void register_core_factories(CoreRegistries& r) {
    // emplace leaves an existing entry under that key in place, while the indexed assignments
    // below overwrite one.
    r.decoders.emplace(1, create_prores_decoder);
    r.decoders.emplace(2, create_vc3_decoder);
    r.filters[1] = create_box_blur_filter;
    r.readers[orvex_container_png] = create_png_reader;
    r.writers[orvex_container_png] = create_png_writer;
    r.readers[orvex_container_mov] = create_mov_reader;
    r.inplace_writers[orvex_container_mov] = create_mov_inplace_writer;
    r.readers[orvex_container_mxf] = create_mxf_reader;
    r.inplace_writers[orvex_container_mxf] = create_mxf_inplace_writer;
    r.media_infos[orvex_container_mxf] = create_mxf_info;
    // Wraps create_mov_info's result in a std::shared_ptr<orvex_media_info>.
    r.media_infos[orvex_container_mov] = [](const char* path, orvex_logger* logger) {
        return std::shared_ptr<orvex_media_info>(create_mov_info(path, logger));
    };
}
