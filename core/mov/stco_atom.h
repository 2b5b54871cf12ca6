// Chunk-offset atom, 32-bit ("stco") or 64-bit ("co64"): the file offset
// of each chunk. Both forms are held as 64-bit offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mov/atom.h"

class STCOAtom : public MOVAtom {
public:
    STCOAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // Offset of a chunk counted from 0; 0 past the table.
    unsigned long long get_chunk_offset(unsigned chunk) const;
    unsigned chunks() const { return static_cast<unsigned>(offsets_.size()); }
    // Appends an offset; the atom grows by one entry of its form. False
    // (and nothing changes) when a 32-bit table cannot hold the offset.
    bool add_chunk(long long offset);

private:
    bool wide() const;

    std::vector<uint64_t> offsets_;
};
