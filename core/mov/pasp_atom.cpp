/*
 * Reads and writes the pixel-aspect atom. read_fixed_start checks the fixed 16-byte size, then two
 * signed 32-bit spacings follow.
 */
#include "mov/pasp_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

PASPAtom::PASPAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::pasp, position, size, parent) {}

std::shared_ptr<MOVAtom> PASPAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) PASPAtom(position, size, parent));
}

bool PASPAtom::read(Reader* reader) {
    if (!read_fixed_start(reader, kSize)) return false;
    // The spacings travel as unsigned big-endian words and are reinterpreted as signed.
    h_ = static_cast<int32_t>(read_be32(reader));
    v_ = static_cast<int32_t>(read_be32(reader));
    return check_end(reader);
}

void PASPAtom::write(FILE* stream) {
    write_header(stream);
    // The casts mirror those in read, so negative values round-trip unchanged.
    write_be32(stream, static_cast<uint32_t>(h_));
    write_be32(stream, static_cast<uint32_t>(v_));
}
