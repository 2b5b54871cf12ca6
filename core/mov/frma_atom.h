// Data-format atom ("frma"): the original format of a sound entry.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/one_value_atom.h"

class FRMAAtom : public OneValueAtom<uint32_t> {
public:
    FRMAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    uint32_t get_data_format() const { return value_; }
};
