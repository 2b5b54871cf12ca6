/*
 * Reads and writes the sound media header: version and flags, an 8.8 balance and a reserved 16-bit
 * field. The atom size must be exactly 16.
 */
#include "mov/smhd_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

SMHDAtom::SMHDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::smhd, position, size, parent) {}

std::shared_ptr<MOVAtom> SMHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) SMHDAtom(position, size, parent));
}

bool SMHDAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // 16 = 8 header bytes + 4 version/flags + 2 balance + 2 reserved. Any other size is refused
    // before the body is read.
    if (size_ != kSize) return atom_read_fail(this, "size is not 16");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    balance_ = read_float8_8(reader);
    // The reserved field is kept so that write puts it back unchanged.
    reserved_ = read_be16(reader);
    return check_end(reader);
}

void SMHDAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_float8_8(stream, balance_);
    write_be16(stream, reserved_);
}
