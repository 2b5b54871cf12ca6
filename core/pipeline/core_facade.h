// The process-wide core object, made on first use.
#pragma once

#include "runtime/orvex.h"

#include <memory>

class CoreFacade {
public:
    // The only way to reach the facade, since the constructor is private.
    static CoreFacade& instance();

    std::shared_ptr<orvex_media_info> get_info(const char* path);
    std::shared_ptr<orvex_player> get_player(const char* path, orvex_media_info* info, orvex_filter* filter);
    std::shared_ptr<orvex_linear_editor> get_editor(const char* path, orvex_media_info* info, orvex_filter* filter);
    std::shared_ptr<orvex_linear_editor> get_png_saver(const char* path, const char* base_path, orvex_media_info* info,
                                                       orvex_filter* filter);
    std::shared_ptr<orvex_linear_editor> get_img_inserter(const char* path, const char* image_path,
                                                          orvex_media_info* info, orvex_filter* filter);
    std::shared_ptr<orvex_linear_editor> get_f2f_inserter(const char* source, const char* target,
                                                          orvex_media_info* source_info, orvex_media_info* target_info,
                                                          orvex_filter* filter, int flag);
    std::shared_ptr<orvex_linear_editor> get_meta_editor(const char* path, orvex_media_info* info,
                                                         orvex_filter* filter);
    // A raw pointer owned by the facade; it stays valid until the facade is destroyed at program
    // exit.
    orvex_core* core() { return core_.get(); }

private:
    // Private so that instance holds the only facade.
    CoreFacade();
    // Shared because create_core returns a shared pointer.
    std::shared_ptr<orvex_core> core_;
};
