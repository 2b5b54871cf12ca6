#include "mov/frma_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

FRMAAtom::FRMAAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::frma, position, size, parent) {}

std::shared_ptr<MOVAtom> FRMAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) FRMAAtom(position, size, parent));
}

bool FRMAAtom::read(Reader* reader) {
    if (size_ != kSize) return atom_read_fail(this, "size is not 12");
    if (!check_extent(reader)) return false;
    format_ = read_be32(reader);
    return check_end(reader);
}

void FRMAAtom::write(FILE* stream) {
    write_header(stream);
    write_be32(stream, format_);
}
