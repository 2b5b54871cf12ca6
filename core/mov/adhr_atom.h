// DNx picture description ("ADHR"): profile, subsampling, bit depth and
// colour details of VC-3 streams.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class ADHRAtom : public MOVAtom {
public:
    static constexpr long long kSize = 32;
    ADHRAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // three: profile, subsampling, bit depth; four: colour format, colour
    // volume, alpha, premultiplied alpha. The version tag stays as it is.
    void get_adhr(int* three, short* four) const;
    void set_adhr(const int* three, const short* four);

private:
    uint32_t version_tag_;
    int32_t three_[3] = {1270, 2, 3};
    int16_t four_[4] = {1, 0, 0, 0};
};
