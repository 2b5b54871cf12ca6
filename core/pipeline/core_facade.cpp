/*
 * Forwards each request to a single core created with the log file "log.txt" the first time
 * instance is called. Each get_ method is one call on that core and returns its result as it is.
 */
#include "core_facade.h"

#include "core_impl.h"

// A relative path, so the log is opened in the process's current directory.
CoreFacade::CoreFacade() : core_(create_core("log.txt")) {}

CoreFacade& CoreFacade::instance() {
    // C++ runs this initialisation once even with concurrent first callers; the facade and its
    // core are destroyed at program exit.
    static CoreFacade facade;
    return facade;
}

std::shared_ptr<orvex_media_info> CoreFacade::get_info(const char* path) { return core_->create_media_info(path); }

std::shared_ptr<orvex_player> CoreFacade::get_player(const char* path, orvex_media_info* info, orvex_filter* filter) {
    return core_->create_player(path, info, filter);
}

std::shared_ptr<orvex_linear_editor> CoreFacade::get_editor(const char* path, orvex_media_info* info,
                                                            orvex_filter* filter) {
    // A single-file editor here always asks for filter id 1.
    return core_->create_editor(path, info, 1, filter);
}

std::shared_ptr<orvex_linear_editor> CoreFacade::get_png_saver(const char* path, const char* base_path,
                                                               orvex_media_info* info, orvex_filter* filter) {
    // base_path goes to the PNG writer and path to the video scan.
    return core_->create_png_saver(path, base_path, info, filter);
}

std::shared_ptr<orvex_linear_editor> CoreFacade::get_img_inserter(const char* path, const char* image_path,
                                                                  orvex_media_info* info, orvex_filter* filter) {
    return core_->create_img_inserter(path, image_path, info, filter);
}

std::shared_ptr<orvex_linear_editor> CoreFacade::get_f2f_inserter(const char* source, const char* target,
                                                                  orvex_media_info* source_info,
                                                                  orvex_media_info* target_info, orvex_filter* filter,
                                                                  int flag) {
    // A nonzero flag makes the core take its writer from the second in-place registry.
    return core_->create_f2f_inserter(source, target, source_info, target_info, filter, flag);
}

std::shared_ptr<orvex_linear_editor> CoreFacade::get_meta_editor(const char* path, orvex_media_info* info,
                                                                 orvex_filter* filter) {
    // The listener is handed to the meta editor unchanged.
    return core_->create_meta_editor(path, info, filter);
}
