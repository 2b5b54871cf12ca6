// Video sample entry: the codec FourCC, the picture's fixed description
// and the image-description atoms (colr, fiel, clap, ...) as children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mov/atom.h"

class VideoAtom : public MOVAtom {
public:
    VideoAtom(int id, long long position, long long size, MOVAtom* parent);
    ~VideoAtom() override;
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    uint16_t depth() const { return depth_; }
    const std::string& compressor_name() const { return compressor_; }

private:
    unsigned char reserved_[6] = {0, 0, 0, 0, 0, 0};
    uint16_t data_reference_index_ = 0;
    uint16_t version_ = 0;
    uint16_t revision_ = 0;
    uint32_t vendor_ = 0;
    uint32_t temporal_quality_ = 0;
    uint32_t spatial_quality_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    uint32_t h_resolution_ = 0;
    uint32_t v_resolution_ = 0;
    uint32_t data_size_ = 0;
    uint16_t frame_count_ = 0;
    std::string compressor_;
    // The 32-byte field as read, written back unchanged.
    unsigned char compressor_field_[32] = {};
    bool compressor_from_file_ = false;
    uint16_t depth_ = 0;
    uint16_t color_table_id_ = 0;
};
