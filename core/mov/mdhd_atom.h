// Media header. Version 0 (32 bytes) and version 1 (44 bytes, 64-bit
// times and duration) are both read and written back in their own layout.
#pragma once

#include "mov/timed_header_atom.h"

class MDHDAtom : public TimedHeaderAtom {
public:
    MDHDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    void set_duration(unsigned long long d) { duration_ = d; }
    void set_timescale(unsigned t) { timescale_ = t; }
    unsigned short get_language() const { return language_; }
    unsigned short get_quality() const { return quality_; }

private:
    unsigned short language_ = 0;
    unsigned short quality_ = 0;
};
