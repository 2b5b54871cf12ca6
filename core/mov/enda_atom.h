// Byte-order atom ("enda"): 1 means little-endian samples.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/one_value_atom.h"

class ENDAAtom : public OneValueAtom<int16_t> {
public:
    ENDAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    // Returns the stored int16_t widened to int. Any value other than 1 is passed through
    // unchanged.
    int get_endianness() const { return value_; }
};
