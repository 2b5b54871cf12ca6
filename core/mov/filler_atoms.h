// Filler atoms. "free" and "skip" are written back as zeros; "wide" is
// passed over on write.
#pragma once

#include "mov/atom.h"

// What the three share: the payload is passed over on read, never loaded,
// and written back as zeros.
class FillerAtom : public MOVAtom {
public:
    bool read(Reader* reader) override;
    void write(FILE* stream) override;

protected:
    FillerAtom(int id, long long position, long long size, MOVAtom* parent);
};

class FREEAtom : public FillerAtom {
public:
    FREEAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
};

class SKIPAtom : public FillerAtom {
public:
    SKIPAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
};

class WIDEAtom : public FillerAtom {
public:
    WIDEAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
    void write(FILE* stream) override;
};
