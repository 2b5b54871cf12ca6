// Byte-order atom ("enda"): 1 means little-endian samples.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class ENDAAtom : public MOVAtom {
public:
    static constexpr long long kSize = 10;
    ENDAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_endianness() const { return value_; }

private:
    int16_t value_ = 0;
};
