// The frame reader of an MXF file: each read returns the next frame's
// picture (or, for a chosen sound track, its sound) element value.
#pragma once

#include "runtime/orvex.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

class MXFReader;

struct klv_triplet {
    unsigned char key[16];
    unsigned long long length;
    unsigned char count;  // length bytes after the first BER byte; 0 for the short form
};

// False for a null argument or a long form of more than 8 length bytes. At
// the end of the file missing bytes read as 0; callers bound what follows.
bool read_ber_length(FILE* f, long long* length, unsigned char* count);
bool read_klv_triplet(FILE* f, klv_triplet* t);

class ORVEXMXFParser final : public orvex_reader {
public:
    // Throws the code 8 when the file or the information is missing.
    ORVEXMXFParser(const char* path, orvex_media_info* info);
    ~ORVEXMXFParser() override;
    ORVEXMXFParser(const ORVEXMXFParser&) = delete;
    ORVEXMXFParser& operator=(const ORVEXMXFParser&) = delete;

    const char* name() override { return "ORVEX file parser"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int frame, int) override;
    std::shared_ptr<orvex_sample> read(unsigned int) override;

private:
    bool find_sound(int64_t unit_start, int64_t unit_end, uint32_t number, unsigned nth, int64_t& pos,
                    uint64_t& size);

    std::string path_;
    unsigned int counter_ = 0;
    unsigned int element_track_ = 0xFFFFFFFFu;
    unsigned int video_track_ = 0xFFFFFFFFu;
    unsigned int timecode_track_ = 0xFFFFFFFFu;
    unsigned int fps_num_ = 0, sample_rate_ = 0, fps_den_ = 1, sample_rate_den_ = 1;
    unsigned int frame_count_ = 0;
    unsigned int timecode_start_ = 0;
    MXFReader* reader_ = nullptr;
    bool op_atom_ = true;
    FILE* stream_ = nullptr;
    int64_t file_size_ = 0;
    unsigned int video_tracks_ = 0;
    std::map<unsigned int, unsigned int> kinds_;
};

std::shared_ptr<orvex_reader> create_mxf_reader(const char* path, orvex_media_info* info);
