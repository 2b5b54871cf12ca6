// Sound media header ("smhd"): balance.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class SMHDAtom : public MOVAtom {
public:
    // 8 + 4 + 2 + 2: the header, version/flags, balance and reserved field.
    static constexpr long long kSize = 16;
    SMHDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

private:
    // In 8.8 fixed point, 0x0100 is 1.0, so the default 0 is 0.0.
    uint16_t balance_ = 0;  // 8.8
    uint16_t reserved_ = 0;
};
