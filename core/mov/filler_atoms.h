// Filler atoms. "free" and "skip" are written back as zeros; "wide" is
// passed over on write.
#pragma once

#include "mov/atom.h"

class FREEAtom : public MOVAtom {
public:
    FREEAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
    bool read(Reader* reader) override;
    void write(FILE* stream) override;
};

class SKIPAtom : public MOVAtom {
public:
    SKIPAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
    bool read(Reader* reader) override;
    void write(FILE* stream) override;
};

class WIDEAtom : public MOVAtom {
public:
    WIDEAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
    bool read(Reader* reader) override;
    void write(FILE* stream) override;
};
