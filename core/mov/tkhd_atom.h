// Track header. Version 0 (92 bytes) and version 1 (104 bytes, 64-bit
// times and duration) are both read and written back in their own layout.
#pragma once

#include "mov/atom.h"

class TKHDAtom : public MOVAtom {
public:
    // Built in memory: version 0, flags 0x00000F, layer 0xFFFF, identity matrix.
    TKHDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    unsigned long long get_duration() const { return duration_; }
    void set_duration(unsigned long long d) { duration_ = d; }
    unsigned get_id() const { return track_id_; }
    void set_id(unsigned id) { track_id_ = id; }
    // Integer parts of the 16.16 values.
    unsigned get_width() const { return width_ >> 16; }
    unsigned get_height() const { return height_ >> 16; }
    void set_width(unsigned w) { width_ = w << 16; }
    void set_height(unsigned h) { height_ = h << 16; }
    // Raw 16.16 values.
    unsigned get_width_f() const { return width_; }
    unsigned get_height_f() const { return height_; }
    void set_width_f(unsigned w) { width_ = w; }
    void set_height_f(unsigned h) { height_ = h; }
    unsigned short get_layer() const { return layer_; }
    unsigned short get_volume() const { return volume_; }
    unsigned get_matrix(int i) const { return i >= 0 && i < 9 ? matrix_[i] : 0; }

private:
    unsigned long long creation_time_ = 0;
    unsigned long long modification_time_ = 0;
    unsigned track_id_ = 0;
    unsigned reserved1_ = 0;
    unsigned long long duration_ = 0;
    unsigned char reserved2_[8] = {};
    unsigned short layer_ = 0xFFFF;
    unsigned short alternate_group_ = 0;
    unsigned short volume_ = 0;
    unsigned short reserved3_ = 0;
    unsigned matrix_[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    unsigned width_ = 0;
    unsigned height_ = 0;
};
