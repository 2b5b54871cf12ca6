// Alias data reference: header, version and flags only (flag 1: the media
// is in the same file). Built in memory for new tracks; entries read from
// a file stay plain atoms.
#pragma once

#include "mov/atom.h"

class ALISAtom : public MOVAtom {
public:
    ALISAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;
};
