// Gamma atom ("gama"): one 16.16 gamma value.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class GAMAAtom : public MOVAtom {
public:
    static constexpr long long kSize = 12;
    GAMAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    unsigned get_gama() const { return gama_; }
    void set_gama(unsigned int v) { gama_ = v; }

private:
    uint32_t gama_ = 0x0001CCCC;  // about 1.8
};
