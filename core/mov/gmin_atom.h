// Base media information ("gmin") of a timecode track this program
// creates; a "gmin" read from a file stays a plain atom.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class GMINAtom : public MOVAtom {
public:
    static constexpr long long kSize = 24;
    GMINAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

private:
    uint16_t graphics_mode_ = 0x40;
    uint16_t op_color_[3] = {0x8000, 0x8000, 0x8000};
    uint16_t balance_ = 0;  // 8.8
    uint16_t reserved_ = 0;
};
