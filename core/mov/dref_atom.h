// Data reference: entry atoms as children, then any bytes that do not form
// a further entry, kept raw and written back.
#pragma once

#include "mov/atom.h"

class DREFAtom : public MOVAtom {
public:
    DREFAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

private:
    // The count as read, written back while the entries are unchanged in number.
    uint32_t read_count_ = 0;
    unsigned read_children_ = 0;
};
