// The frame reader of a QuickTime file: one video frame, or the rest of
// one chunk of sound samples, per read, located through the file model's
// frame index.
#pragma once

#include "runtime/orvex.h"

#include <cstdio>
#include <map>
#include <string>

class MOVReader;

class ORVEXMOVParser final : public orvex_reader {
public:
    // Throws orvex_error_code::open_failed when the path or the media
    // information is null or the file cannot be opened for reading.
    ORVEXMOVParser(const char* path, orvex_media_info* media_info);
    ~ORVEXMOVParser() override;
    ORVEXMOVParser(const ORVEXMOVParser&) = delete;
    ORVEXMOVParser& operator=(const ORVEXMOVParser&) = delete;

    const char* name() override { return "ORVEX file parser"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    int seek(unsigned int frame, int flags) override;
    // Reads at the current position (the argument is not used) and
    // advances; empty at the end, without an index entry, for a sound
    // track that is not PCM, or after a short read.
    std::shared_ptr<orvex_sample> read(unsigned int frame) override;

private:
    std::shared_ptr<orvex_sample> read_sound();
    std::shared_ptr<orvex_sample> read_bytes(uint64_t offset, uint64_t size, int type, unsigned int frame);
    // Whether the sound track and video rates make the cadence meaningful.
    bool sound_usable() const;

    std::string path_;
    unsigned int current_frame_ = 0;
    unsigned int current_sound_sample_ = 0;
    unsigned int read_track_ = 0xFFFFFFFFu;
    unsigned int video_track_ = 0xFFFFFFFFu;
    unsigned int timecode_track_ = 0xFFFFFFFFu;
    unsigned int fps_num_ = 0;
    unsigned int sample_rate_ = 0;
    unsigned int fps_den_ = 1;
    unsigned int sample_rate_den_ = 1;
    unsigned int frame_count_ = 0;
    unsigned int timecode_start_ = 0;
    unsigned int first_sound_size_ = 0;
    unsigned int bytes_per_sound_sample_ = 1;
    orvex_offset_reader* index_ = nullptr;
    MOVReader* model_ = nullptr;
    FILE* file_ = nullptr;
    long long file_length_ = 0;
    std::map<unsigned int, unsigned int> kinds_;
    std::map<unsigned int, const orvex_audio_info*> sound_;
};
