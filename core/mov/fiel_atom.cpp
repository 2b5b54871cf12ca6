/*
 * Reads and writes the fixed 10-byte field atom: the header, then one byte of field count and one
 * byte of dominance.
 */
#include "mov/fiel_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

FIELAtom::FIELAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::fiel, position, size, parent) {}

std::shared_ptr<MOVAtom> FIELAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) FIELAtom(position, size, parent));
}

bool FIELAtom::read(Reader* reader) {
    // Fails unless the atom is exactly kSize bytes. A missing byte reads as 0, and check_end
    // reports the short read.
    if (!read_fixed_start(reader, kSize)) return false;
    count_ = read_u8(reader);
    dominance_ = read_u8(reader);
    return check_end(reader);
}

void FIELAtom::write(FILE* stream) {
    write_header(stream);
    write_u8(stream, count_);
    write_u8(stream, dominance_);
}
