// Data-format atom ("frma"): the original format of a sound entry.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class FRMAAtom : public MOVAtom {
public:
    static constexpr long long kSize = 12;
    FRMAAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    uint32_t get_data_format() const { return format_; }

private:
    uint32_t format_ = 0;
};
