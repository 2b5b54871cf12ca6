// Mastering-display colour volume atom ("mdcv"): display primaries, white
// point (steps of 0.00002) and luminance range (steps of 0.0001 cd/m2).
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class MDCVAtom : public MOVAtom {
public:
    static constexpr long long kSize = 32;
    MDCVAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // Six primaries (three x, y pairs), two white-point values, then the
    // maximum and minimum luminance.
    void get_values(unsigned short* primaries, unsigned short* white_point, unsigned int* luminance) const;
    void set_values(const unsigned short* primaries, const unsigned short* white_point, const unsigned int* luminance);

private:
    // P3 primaries, D65 white, 1000 and 0.0001 cd/m2.
    uint16_t primaries_[6] = {13250, 34500, 7500, 3000, 34000, 16000};
    uint16_t white_[2] = {15635, 16450};
    uint32_t luminance_[2] = {10000000, 1};
};
