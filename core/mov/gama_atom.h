// Gamma atom ("gama"): one 16.16 gamma value.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/one_value_atom.h"

class GAMAAtom : public OneValueAtom<uint32_t> {
public:
    GAMAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    // Raw 16.16 bits; for example, 0x00020000 is 2.0.
    unsigned get_gama() const { return value_; }
    // Stored as given, without conversion; the atom's size is unchanged.
    void set_gama(unsigned int v) { value_ = v; }
};
