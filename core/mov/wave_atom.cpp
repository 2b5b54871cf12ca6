/*
 * Reads and writes the sound extension atom as its child atoms, followed by a 4-byte tail word
 * when exactly 4 bytes remain after them.
 */
#include "mov/wave_atom.h"

#include <new>

#include "mov/child_atoms.h"
#include "mov/field_codec.h"
#include "mov/reader.h"

WAVEAtom::WAVEAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

std::shared_ptr<MOVAtom> WAVEAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) WAVEAtom(id, position, size, parent));
}

bool WAVEAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    const long long end = position_ + size_;
    if (!read_child_atoms(this, reader, end)) return false;
    has_tail_ = false;
    // Only a remainder of exactly 4 bytes becomes the tail, and write puts it back. Any other
    // remainder is not read here.
    if (end - reader->position() == 4) {
        has_tail_ = true;
        tail_ = read_be32(reader);
    }
    return check_end(reader);
}

void WAVEAtom::write(FILE* stream) {
    write_header(stream);
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
    if (has_tail_) write_be32(stream, tail_);
}
