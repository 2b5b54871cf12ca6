// Video media header ("vmhd"): graphics mode and operation colour.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class VMHDAtom : public MOVAtom {
public:
    // The one size read accepts, and the size of what write emits.
    static constexpr long long kSize = 20;
    VMHDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

private:
    uint16_t graphics_mode_ = 0;
    // Three 16-bit components written after the graphics mode, each starting at 0.
    uint16_t op_color_[3] = {0, 0, 0};
};
