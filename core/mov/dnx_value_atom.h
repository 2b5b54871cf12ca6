// The shape shared by the DNx vendor atoms "ACLR" and "APRG": their own
// FourCC again, the version tag "0001", one value and a reserved word.
#pragma once

#include <cstdint>

#include "mov/atom.h"

class DNXValueAtom : public MOVAtom {
public:
    static constexpr long long kSize = 24;

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

protected:
    DNXValueAtom(int id, long long position, long long size, MOVAtom* parent);

    int32_t value_ = 1;

private:
    uint32_t tag_;
    uint32_t version_tag_;
    uint32_t reserved_ = 0;
};
