// The media information of a QuickTime file: track records, the frame
// index (property 7), the image-metadata record (property 24) and the
// metadata commands 0x10000 to 0x10019.
#pragma once

#include "mov/mov_meta.h"
#include "runtime/orvex.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

class MOVReader;

class MOVInfo final : public orvex_media_info {
public:
    explicit MOVInfo(orvex_logger* logger);
    ~MOVInfo() override;

    const char* name() override { return "ORVEX MOV Info"; }
    // Commands and property 24 answer 0, or the nonzero result of a save
    // that was refused or failed (the file is then left as it was).
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    unsigned int tracks() override;
    int track_info(unsigned int index, orvex_track_info* info) override;

    // Reads the file's atom tree and builds the track records; true when
    // the file has at least one video track.
    bool open(const char* path);

    // The file model; never null.
    MOVReader* file_model() { return reader_.get(); }
    const std::string& path() const { return path_; }

    // Writes the atom tree over the file in place. Nonzero (file left
    // untouched) when the layout in front of the media data would change,
    // the file cannot be opened for update, or a write fails.
    [[nodiscard]] int save();

private:
    void read_meta(orvex_mov_meta* meta);
    void set_meta(const orvex_mov_meta* meta);
    [[nodiscard]] int run_command(uint32_t id, void* value);
    void record_timecode_track(unsigned int index, FILE* file);

    std::unique_ptr<MOVReader> reader_;
    std::string path_;
    orvex_logger* logger_;
    std::map<uint32_t, orvex_video_info> video_;
    std::map<uint32_t, orvex_audio_info> audio_;
    std::map<uint32_t, std::unique_ptr<orvex_timecode_info>> timecode_;
    prores_stream_info prores_{};
    bool is_prores_ = false;
};
