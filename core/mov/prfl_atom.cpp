/*
 * Reads and writes the profile atom: version and flags, a record count, then that many records of
 * four 32-bit words each. The words are kept without interpretation.
 */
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
    uint32_t count = 0;
    // 16 is the byte size of one record. read_table_start reads the table start and hands back the
    // record count.
    if (!read_table_start(reader, 16, "record", &count)) return false;
    records_.resize(count);
    for (Record& r : records_)
        for (uint32_t& w : r) w = read_be32(reader);
    return check_end(reader);
}

void PRFLAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    // The count comes from the vector, so it always matches the number of records written after
    // it.
    write_be32(stream, static_cast<uint32_t>(records_.size()));
    for (const Record& r : records_)
        for (uint32_t w : r) write_be32(stream, w);
}
