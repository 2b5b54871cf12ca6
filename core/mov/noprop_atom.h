// A plain container: children only. Also the root of a tree (FourCC "root",
// no header of its own, size = length of the source).
#pragma once

#include "mov/atom.h"

class NOPROPAtom : public MOVAtom {
public:
    NOPROPAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);
    // The root over a source of `length` bytes.
    static std::shared_ptr<NOPROPAtom> create_root(long long length);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    bool is_root() const;
};
