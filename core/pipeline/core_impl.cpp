/*
 * Builds the core and assembles jobs from its registries. The constructor makes the thread pool,
 * fills the factory registries and opens the log. Each create_ method looks factories up by the
 * file's container type, scans the media info for a video track to get a reader, makes a writer,
 * and wires the editor or processor through set_ calls in which the pool comes before the writer.
 * Every failure returns null, most with a log line. The destructor ends player loops, then drops
 * the pool before the logger.
 */
#include "core_impl.h"

#include "basic_f2f_processor.h"
#include "f2f_processor.h"
#include "linear_editor.h"
#include "meta_editor.h"
#include "png_apply_editor.h"
#include "png_save_editor.h"
#include "runtime/media_id.h"

#include <cstring>

std::shared_ptr<orvex_core> create_core(const char* log_path) { return std::make_shared<CoreImpl>(log_path); }

CoreImpl::CoreImpl(const char* log_path) {
    // One worker per thread orvex_usable_threads reports.
    pool_ = std::make_unique<ORVEXThreadPool>(orvex_usable_threads());
    register_core_factories(registries_);
    logger_ = std::make_shared<Logger>(log_path);
}

CoreImpl::~CoreImpl() {
    // Players still alive would keep their loops on the pool for ever.
    end_player_loops();
    // Workers stop before the log file closes.
    pool_.reset();
    // The logger goes last so that workers ending above can still write to it.
    logger_.reset();
}

void CoreImpl::log_error(const char* message, const char* value) {
    logger_->write(message, orvex_log_error, 0);
    // A null value is written as an empty string, still ending the line.
    logger_->write(value ? value : "", 1);
}

std::shared_ptr<orvex_media_info> CoreImpl::create_media_info(const char* path) {
    // Media info is chosen by container type alone; an unregistered type gives null with no log
    // line.
    auto it = registries_.media_infos.find(int(file_type(path)));
    if (it == registries_.media_infos.end()) return nullptr;
    return it->second(path, logger_.get());
}

std::shared_ptr<orvex_filter> CoreImpl::create_decoder(int codec) {
    // A codec may have several decoders; they are tried in registration order, and a factory
    // returning null moves on to the next.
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
    // Every track's info is fetched, even after a reader is found; a track whose info fails is
    // logged as a warning and skipped.
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info track;
        if (info->track_info(i, &track) != 0) {
            logger_->write("failed to get media info of track: ", orvex_log_warning, 0);
            logger_->write((long long)i, 0);
            logger_->write(" file: ", 0);
            logger_->write(log_path, 1);
            continue;
        }
        // Only tracks with the 0x80 bit in kind are tried, and only until one yields a reader; if
        // a factory gives null, the next such track tries again.
        if (!(track.kind & 0x80) || result.reader) continue;
        auto it = registries_.readers.find(int(file_type(path)));
        if (it == registries_.readers.end()) continue;
        result.reader = it->second(path, info);
        // The codec stays 0 when no reader was made or the track carries no info.
        if (result.reader && track.info) result.codec = static_cast<orvex_video_info*>(track.info)->codec;
    }
    return result;
}

std::shared_ptr<orvex_filter> CoreImpl::make_writer(const std::map<int, WriterFactory>& registry, int kind,
                                                    const char* path, orvex_media_info* info, const char* log_path) {
    auto it = registry.find(kind);
    // An unregistered kind and a factory returning null both end in the same log line.
    auto writer = it == registry.end() ? nullptr : it->second(path, info);
    if (!writer) log_error("failed to create inplace writer: ", log_path);
    return writer;
}

std::shared_ptr<orvex_reader> CoreImpl::scan_editor(const char* path, orvex_media_info* info) {
    if (!info) {
        log_error("failed to open file: ", path);
        return nullptr;
    }
    // The file's own path is also the one named in the warnings.
    auto reader = scan_video(path, info, path).reader;
    if (!reader) log_error("no video stream found: ", path);
    return reader;
}

void CoreImpl::wire_editor(orvex_linear_editor* editor, orvex_media_info* info, std::shared_ptr<orvex_reader> reader,
                           std::shared_ptr<orvex_filter> writer, orvex_filter* listener) {
    set_info(editor, info, 0);
    set_logger(editor, logger_.get());
    // The reader goes in with role 128 and last argument 0.
    set_reader(editor, std::move(reader), 128, 0);
    // The loop starts here and reads what follows only after start.
    set_thread_pool(editor, pool_.get());
    // The listener is chained after the writer before the writer is handed to the editor.
    writer->set_next_filter(listener);
    set_writer(editor, std::move(writer), 128);
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_editor(const char* path, orvex_media_info* info, int filter_id,
                                                             orvex_filter* listener) {
    auto reader = scan_editor(path, info);
    if (!reader) return nullptr;
    // An in-place writer for the file's own container, so the edit lands in the file it reads.
    auto writer = make_writer(registries_.inplace_writers, int(file_type(path)), path, info, path);
    if (!writer) return nullptr;
    auto fit = registries_.filters.find(filter_id);
    // An unregistered filter id and a factory returning null are both logged as a failed filter.
    std::shared_ptr<orvex_filter> filter = fit == registries_.filters.end() ? nullptr : fit->second();
    if (!filter) {
        logger_->write("failed to create filter: ", orvex_log_error, 0);
        logger_->write((long long)filter_id, 1);
        return nullptr;
    }
    auto editor = std::make_shared<LinearEditor>();
    wire_editor(editor.get(), info, reader, writer, listener);
    // The filter is set after wiring, so after the pool has launched the loop.
    set_filter(editor.get(), filter, 128);
    return editor;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_png_saver(const char* path, const char* base_path,
                                                                orvex_media_info* info, orvex_filter* listener) {
    auto reader = scan_editor(path, info);
    if (!reader) return nullptr;
    // The PNG writer, whatever the container.
    auto writer = make_writer(registries_.writers, orvex_container_png, base_path, info, path);
    if (!writer) return nullptr;
    auto editor = std::make_shared<PNGSaveEditor>();
    wire_editor(editor.get(), info, reader, writer, listener);
    return editor;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_img_inserter(const char* path, const char* image_path,
                                                                   orvex_media_info* info, orvex_filter* listener) {
    auto reader = scan_editor(path, info);
    if (!reader) return nullptr;
    auto writer = make_writer(registries_.inplace_writers, int(file_type(path)), path, info, path);
    if (!writer) return nullptr;
    // Only an image reader will do: a video file's reader would hand out
    // coded frames where float planes are expected.
    std::shared_ptr<orvex_reader> image;
    // The image path must have the PNG container type; its reader gets no media info.
    if (file_type(image_path) == orvex_container_png) {
        auto rit = registries_.readers.find(orvex_container_png);
        if (rit != registries_.readers.end()) image = rit->second(image_path, nullptr);
    }
    if (!image) {
        log_error("failed to open file: ", image_path);
        return nullptr;
    }
    auto editor = std::make_shared<PNGApplyEditor>();
    wire_editor(editor.get(), info, reader, writer, listener);
    // The image reader is set after wiring, with role 128.
    set_image_reader(editor.get(), image, 128);
    return editor;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_f2f_inserter(const char* source, const char* target,
                                                                   orvex_media_info* source_info,
                                                                   orvex_media_info* target_info,
                                                                   orvex_filter* listener, int flags) {
    // The source path is logged even when only the target's info is missing.
    if (!source_info || !target_info) {
        log_error("failed to open file: ", source);
        return nullptr;
    }
    ScanResult src = scan_video(source, source_info, source);
    // The target's warnings name the source path too.
    ScanResult dst = scan_video(target, target_info, source);
    if (!src.reader || !dst.reader) {
        log_error("no video stream found: ", source);
        return nullptr;
    }
    // flags picks the registry; the kind and path are the target's.
    auto writer = make_writer(flags ? registries_.second_inplace_writers : registries_.inplace_writers,
                              int(file_type(target)), target, target_info, source);
    if (!writer) return nullptr;
    // Differing codecs give null with no log line; the writer already made is dropped.
    if (src.codec != dst.codec) return nullptr;
    std::shared_ptr<orvex_linear_editor> p;
    // Codec value 1 gets the re-encoding processor; every other codec needs the first-frame
    // comparison below.
    if (src.codec == 1) {
        p = std::make_shared<F2FProcessor>();
    } else {
        // Plain copies only between streams whose first frames agree in size
        // and in their first 45 bytes (the coding parameters).
        src.reader->seek(0, 0);
        dst.reader->seek(0, 0);
        auto a = src.reader->read(0);
        auto b = dst.reader->read(0);
        // For example, two 600000-byte first frames that differ only past byte 45 pass; a 44-byte
        // frame never does.
        if (!a || !b || a->size(0) != b->size(0) || a->size(0) < 45 ||
            std::memcmp(a->data(0), b->data(0), 45) != 0)
            return nullptr;
        p = std::make_shared<BasicF2FProcessor>();
    }
    // The last argument marks the info as the source's (1) or the target's (0).
    set_info(p.get(), source_info, 1);
    set_info(p.get(), target_info, 0);
    set_logger(p.get(), logger_.get());
    // Both readers go in with role 128; only the last argument tells source (1) from target (0).
    set_reader(p.get(), src.reader, 128, 1);
    set_reader(p.get(), dst.reader, 128, 0);
    // The pool launches the loop, so only the writer and its listener come after it.
    set_thread_pool(p.get(), pool_.get());
    writer->set_next_filter(listener);
    set_writer(p.get(), writer, 128);
    return p;
}

std::shared_ptr<orvex_linear_editor> CoreImpl::create_meta_editor(const char* path, orvex_media_info* info,
                                                                  orvex_filter* listener) {
    // The meta editor gets no reader or writer: its info, the listener as a raw filter, and last
    // the pool that launches its loop.
    auto editor = std::make_shared<MetaEditorEditor>(path);
    set_info(editor.get(), info, 0);
    set_raw_filter(editor.get(), listener, 0);
    set_thread_pool(editor.get(), pool_.get());
    return editor;
}
