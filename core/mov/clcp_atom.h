// Caption sample entry ("c608", "c708"), carried only to be written back.
// Its first eight payload bytes (reserved bytes and data reference index)
// are handled as version, flags and a count word.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class CLCPAtom : public MOVAtom {
public:
    CLCPAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

private:
    // The count word as read: it is the data reference index of the
    // entry, so it is written back as it was, whatever the children.
    uint32_t count_word_ = 0;
    bool count_read_ = false;
};
