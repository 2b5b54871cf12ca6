// What the movie and media headers share: after version and flags, the
// creation and modification times, the time scale and the duration, the
// times and duration 64-bit in version 1 and 32-bit in version 0.
#pragma once

#include "mov/atom.h"

class TimedHeaderAtom : public MOVAtom {
public:
    unsigned long long get_duration() const { return duration_; }
    unsigned get_timescale() const { return timescale_; }

protected:
    TimedHeaderAtom(int id, long long position, long long size, MOVAtom* parent);

    // Checks the sizes of the two versions, then reads version, flags and the four fields.
    bool read_times(Reader* reader, long long narrow_size, long long wide_size);
    // Writes the header, version, flags and the four fields.
    void write_times(FILE* stream);

    unsigned long long creation_time_ = 0;
    unsigned long long modification_time_ = 0;
    unsigned timescale_ = 0;
    unsigned long long duration_ = 0;
};
