// Sound extension atom ("wave"): child atoms (format, byte order, ...)
// and an optional 4-byte tail word.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class WAVEAtom : public MOVAtom {
public:
    WAVEAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    bool has_tail() const { return has_tail_; }
    uint32_t tail() const { return tail_; }

private:
    bool has_tail_ = false;
    uint32_t tail_ = 0;
};
