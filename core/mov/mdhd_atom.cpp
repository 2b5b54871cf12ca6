/*
 * Reads and writes the media header: the version and time fields go through the base class, then
 * the 16-bit language and quality follow.
 */
#include "mov/mdhd_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

MDHDAtom::MDHDAtom(long long position, long long size, MOVAtom* parent)
    : TimedHeaderAtom(mov::atom_id::mdhd, position, size, parent) {}

std::shared_ptr<MOVAtom> MDHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MDHDAtom(position, size, parent));
}

bool MDHDAtom::read(Reader* reader) {
    // 32 and 44 are the accepted sizes of the two versions; language and quality follow the times
    // in both.
    if (!read_times(reader, 32, 44)) return false;
    language_ = read_be16(reader);
    quality_ = read_be16(reader);
    return check_end(reader);
}

void MDHDAtom::write(FILE* stream) {
    write_times(stream);
    write_be16(stream, language_);
    write_be16(stream, quality_);
}
