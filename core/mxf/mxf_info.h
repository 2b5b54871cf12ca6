// The media information of an MXF file: track records, the frame index
// (property 7), the container kind (23) and the picture-descriptor record
// (25 read, 0x20009 apply and save).
#pragma once

#include "mxf/mxf_reader.h"
#include "runtime/orvex.h"

#include <map>
#include <string>
#include <memory>

class MXFInfo final : public orvex_media_info {
public:
    explicit MXFInfo(orvex_logger* logger);
    ~MXFInfo() override;

    const char* name() override { return "ORVEX MXF Info"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    unsigned int tracks() override;
    int track_info(unsigned int index, orvex_track_info* info) override;

    bool open(const char* path);
    MXFReader* reader() { return reader_.get(); }

    // Applies a record to the picture descriptor and saves the header;
    // a result code (nothing is written when it does not fit).
    [[nodiscard]] int apply(const orvex_mxf_meta& meta);
    void read(orvex_mxf_meta& meta) const;

private:
    void log_error(const char* text);
    std::string truncated_reason() const;
    std::string truncated_why() const;

    std::string path_;

    std::unique_ptr<MXFReader> reader_;
    orvex_logger* logger_;
    std::map<uint32_t, orvex_video_info> video_;
    std::map<uint32_t, orvex_audio_info> audio_;
    std::map<uint32_t, std::unique_ptr<orvex_timecode_info>> timecode_;
    prores_stream_info prores_{};
};

// Empty when the file cannot be opened as MXF.
std::shared_ptr<orvex_media_info> create_mxf_info(const char* path, orvex_logger* logger);
