#include "core_impl.h"

#include "basic_f2f_processor.h"
#include "meta_editor.h"
#include "runtime/media_id.h"

#include <cstring>

std::shared_ptr<orvex_core> create_core(const char* log_path) { return std::make_shared<CoreImpl>(log_path); }

CoreImpl::CoreImpl(const char* log_path) {
    pool_ = std::make_unique<ORVEXThreadPool>(orvex_hardware_threads());
    register_core_factories(registries_);
    logger_ = std::make_shared<Logger>(log_path);
}

CoreImpl::~CoreImpl() {
    // Players still alive would keep their loops on the pool for ever.
    end_player_loops();
    // Workers stop before the log file closes.
    pool_.reset();
    logger_.reset();
}

void CoreImpl::log_error(const char* message, const char* value) {
    logger_->write(message, orvex_log_error, 0);
    logger_->write(value ? value : "", 1);
}

std::shared_ptr<orvex_linear_editor> CoreImpl::refuse_editor(const char* path, orvex_media_info* info,
                                                             const char* missing) {
    log_error(info ? missing : "failed to open file: ", path);
    return nullptr;
}

std::shared_ptr<orvex_media_info> CoreImpl::create_media_info(const char* path) {
    auto it = registries_.media_infos.find(int(file_type(path)));
    if (it == registries_.media_infos.end()) return nullptr;
    return it->second(path, logger_.get());
}

std::shared_ptr<orvex_filter> CoreImpl::create_decoder(int codec) {
    auto range = registries_.decoders.equal_range(codec);
    for (auto it = range.first; it != range.second; ++it) {
        if (auto decoder = it->second()) {
            // So that a stream it cannot decode is named in the log.
            set_logger(decoder.get(), logger_.get());
            return decoder;
        }
    }
    return nullptr;
}

CoreImpl::ScanResult CoreImpl::scan_video(const char* path, orvex_media_info* info, const char* log_path) {
    ScanResult result;
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info track;
        if (info->track_info(i, &track) != 0) {
            logger_->write("failed to get media info of track: ", orvex_log_warning, 0);
            logger_->write((long long)i, 0);
            logger_->write(" file: ", 0);
            logger_->write(log_path, 1);
            continue;
        }
        if (!(track.kind & 0x80) || result.reader) continue;
        auto it = registries_.readers.find(int(file_type(path)));
        if (it == registries_.readers.end()) continue;
        result.reader = it->second(path, info);
        if (result.reader && track.info) result.codec = static_cast<orvex_video_info*>(track.info)->codec;
    }
    return result;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_editor(const char* path, orvex_media_info* info, int,
                                                             orvex_filter*) {
    return refuse_editor(path, info, "region editing is not part of this build: ");
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_png_saver(const char* path, const char*, orvex_media_info* info,
                                                                orvex_filter*) {
    return refuse_editor(path, info, "PNG export is not part of this build: ");
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_img_inserter(const char* path, const char*,
                                                                   orvex_media_info* info, orvex_filter*) {
    return refuse_editor(path, info, "PNG insertion is not part of this build: ");
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_f2f_inserter(const char* source, const char* target,
                                                                   orvex_media_info* source_info,
                                                                   orvex_media_info* target_info,
                                                                   orvex_filter* listener, int flags) {
    if (!source_info || !target_info) {
        log_error("failed to open file: ", source);
        return nullptr;
    }
    ScanResult src = scan_video(source, source_info, source);
    ScanResult dst = scan_video(target, target_info, source);
    if (!src.reader || !dst.reader) {
        log_error("no video stream found: ", source);
        return nullptr;
    }
    auto& writers = flags ? registries_.second_inplace_writers : registries_.inplace_writers;
    auto wit = writers.find(int(file_type(target)));
    std::shared_ptr<orvex_filter> writer = wit == writers.end() ? nullptr : wit->second(target, target_info);
    if (!writer) {
        log_error("failed to create inplace writer: ", source);
        return nullptr;
    }
    if (src.codec != dst.codec) return nullptr;
    if (src.codec == 1) {
        log_error("file-to-file transfer of ProRes frames is not part of this build: ", source);
        return nullptr;
    }
    // Plain copies only between streams whose first frames agree in size
    // and in their first 45 bytes (the coding parameters).
    src.reader->seek(0, 0);
    dst.reader->seek(0, 0);
    auto a = src.reader->read(0);
    auto b = dst.reader->read(0);
    if (!a || !b || a->size(0) != b->size(0) || a->size(0) < 45 || std::memcmp(a->data(0), b->data(0), 45) != 0)
        return nullptr;

    auto p = std::make_shared<BasicF2FProcessor>();
    set_info(p.get(), source_info, 1);
    set_info(p.get(), target_info, 0);
    set_logger(p.get(), logger_.get());
    set_reader(p.get(), src.reader, 128, 1);
    set_reader(p.get(), dst.reader, 128, 0);
    set_thread_pool(p.get(), pool_.get());
    writer->set_next_filter(listener);
    set_writer(p.get(), writer, 128);
    return p;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_meta_editor(const char* path, orvex_media_info* info,
                                                                  orvex_filter* listener) {
    auto editor = std::make_shared<MetaEditorEditor>(path);
    set_info(editor.get(), info, 0);
    set_raw_filter(editor.get(), listener, 0);
    set_thread_pool(editor.get(), pool_.get());
    return editor;
}
