#include "mov/mdhd_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

MDHDAtom::MDHDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::mdhd, position, size, parent) {}

std::shared_ptr<MOVAtom> MDHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MDHDAtom(position, size, parent));
}

bool MDHDAtom::read(Reader* reader) {
    if (!read_versioned_start(reader, 32, 44)) return false;
    creation_time_ = read_time_field(reader);
    modification_time_ = read_time_field(reader);
    timescale_ = read_be32(reader);
    duration_ = read_time_field(reader);
    language_ = read_be16(reader);
    quality_ = read_be16(reader);
    return check_end(reader);
}

void MDHDAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_time_field(stream, creation_time_);
    write_time_field(stream, modification_time_);
    write_be32(stream, timescale_);
    write_time_field(stream, duration_);
    write_be16(stream, language_);
    write_be16(stream, quality_);
}
