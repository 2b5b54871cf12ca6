#include "mov/enda_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

ENDAAtom::ENDAAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::enda, position, size, parent) {}

std::shared_ptr<MOVAtom> ENDAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ENDAAtom(position, size, parent));
}

bool ENDAAtom::read(Reader* reader) {
    if (size_ != kSize) return atom_read_fail(this, "size is not 10");
    if (!check_extent(reader)) return false;
    value_ = static_cast<int16_t>(read_be16(reader));
    return check_end(reader);
}

void ENDAAtom::write(FILE* stream) {
    write_header(stream);
    write_be16(stream, static_cast<uint16_t>(value_));
}
