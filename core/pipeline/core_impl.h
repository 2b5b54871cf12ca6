// The core object: owns the log file, the thread pool and the registries
// of component factories, and assembles jobs from them.
#pragma once

#include "runtime/logger.h"
#include "runtime/orvex.h"
#include "runtime/thread_pool.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class Player;

using DecoderFactory = std::function<std::shared_ptr<orvex_filter>()>;
using FilterFactory = std::function<std::shared_ptr<orvex_filter>()>;
using ReaderFactory = std::function<std::shared_ptr<orvex_reader>(const char*, orvex_media_info*)>;
using WriterFactory = std::function<std::shared_ptr<orvex_filter>(const char*, orvex_media_info*)>;
using MediaInfoFactory = std::function<std::shared_ptr<orvex_media_info>(const char*, orvex_logger*)>;

struct CoreRegistries {
    std::multimap<int, DecoderFactory> decoders;
    std::map<int, FilterFactory> filters;
    std::map<int, ReaderFactory> readers;
    std::map<int, WriterFactory> inplace_writers;
    std::map<int, WriterFactory> second_inplace_writers;
    std::map<int, WriterFactory> writers;
    std::map<int, MediaInfoFactory> media_infos;
};

// Fills the registries with the factories of the containers, codecs and
// image processing that this build has.
void register_core_factories(CoreRegistries& registries);

class CoreImpl final : public orvex_core {
public:
    explicit CoreImpl(const char* log_path);
    ~CoreImpl() override;

    const char* name() override { return "ORVEX Core"; }
    // The pool every job, player and slice crew of this core runs on.
    ORVEXThreadPool* thread_pool() const { return pool_.get(); }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }

    std::shared_ptr<orvex_player> create_player(const char* path, orvex_media_info* info, orvex_filter* filter) override;
    std::shared_ptr<orvex_linear_editor> create_editor(const char* path, orvex_media_info* info, int filter_id,
                                                       orvex_filter* listener) override;
    std::shared_ptr<orvex_linear_editor> create_png_saver(const char* path, const char* base_path,
                                                          orvex_media_info* info, orvex_filter* listener) override;
    std::shared_ptr<orvex_linear_editor> create_img_inserter(const char* path, const char* image_path,
                                                             orvex_media_info* info, orvex_filter* listener) override;
    std::shared_ptr<orvex_linear_editor> create_f2f_inserter(const char* source, const char* target,
                                                             orvex_media_info* source_info,
                                                             orvex_media_info* target_info, orvex_filter* listener,
                                                             int flags) override;
    std::shared_ptr<orvex_linear_editor> create_meta_editor(const char* path, orvex_media_info* info,
                                                            orvex_filter* listener) override;
    std::shared_ptr<orvex_media_info> create_media_info(const char* path) override;
    std::shared_ptr<orvex_base> create_detector(const char*, orvex_media_info*, orvex_filter*) override {
        return nullptr;
    }
    std::shared_ptr<orvex_logger> get_logger() override { return logger_; }

    // The first non-empty decoder registered for a codec family.
    std::shared_ptr<orvex_filter> create_decoder(int codec);
    CoreRegistries& registries() { return registries_; }

private:
    struct ScanResult {
        std::shared_ptr<orvex_reader> reader;
        unsigned int codec = 0;
    };
    // Finds the first video track that a reader can be made for.
    ScanResult scan_video(const char* path, orvex_media_info* info, const char* log_path);
    void log_error(const char* message, const char* value);
    // The track scan of a single-file editor, with its log lines.
    std::shared_ptr<orvex_reader> scan_editor(const char* path, orvex_media_info* info);
    // The wiring every single-file editor gets, in this order.
    void wire_editor(orvex_linear_editor* editor, orvex_media_info* info, std::shared_ptr<orvex_reader> reader,
                     std::shared_ptr<orvex_filter> writer, orvex_filter* listener);
    // A writer from the registry, or null with the log line naming `log_path`.
    std::shared_ptr<orvex_filter> make_writer(const std::map<int, WriterFactory>& registry, int kind,
                                              const char* path, orvex_media_info* info, const char* log_path);

    // Ends the loops of the players still alive (their owners may outlive
    // the core).
    void end_player_loops();

    CoreRegistries registries_;
    std::mutex players_mutex_;
    std::vector<std::weak_ptr<Player>> players_;
    std::unique_ptr<ORVEXThreadPool> pool_;
    std::shared_ptr<Logger> logger_;
};

std::shared_ptr<orvex_core> create_core(const char* log_path);
