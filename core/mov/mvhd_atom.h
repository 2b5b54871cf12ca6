// Movie header. Version 0 (108 bytes) and version 1 (120 bytes, 64-bit
// times and duration) are both read and written back in their own layout.
#pragma once

#include "mov/timed_header_atom.h"

class MVHDAtom : public TimedHeaderAtom {
public:
    MVHDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    unsigned get_next_id() const { return next_track_id_; }
    void set_next_id(unsigned id) { next_track_id_ = id; }
    unsigned get_rate() const { return rate_; }
    unsigned short get_volume() const { return volume_; }

private:
    unsigned rate_ = 0x00010000;
    unsigned short volume_ = 0x0100;
    unsigned char reserved_[10] = {};
    unsigned matrix_[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    unsigned preview_time_ = 0;
    unsigned preview_duration_ = 0;
    unsigned poster_time_ = 0;
    unsigned selection_time_ = 0;
    unsigned selection_duration_ = 0;
    unsigned current_time_ = 0;
    unsigned next_track_id_ = 1;
};
