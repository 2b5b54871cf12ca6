#include "mov/prfl_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

PRFLAtom::PRFLAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::prfl, position, size, parent) {}

PRFLAtom::~PRFLAtom() = default;

std::shared_ptr<MOVAtom> PRFLAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) PRFLAtom(position, size, parent));
}

bool PRFLAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    if (size() < 16) return atom_read_fail(this, "too small");
    if (!read_version_and_flags(reader)) return false;
    const uint32_t count = read_be32(reader);
    if (count > static_cast<uint64_t>(size() - 16) / 16) return atom_read_fail(this, "record count larger than the atom");
    records_.resize(count);
    for (Record& r : records_)
        for (uint32_t& w : r) w = read_be32(reader);
    return check_end(reader);
}

void PRFLAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, static_cast<uint32_t>(records_.size()));
    for (const Record& r : records_)
        for (uint32_t w : r) write_be32(stream, w);
}
