/*
 * Reads a caption sample entry as version and flags, a 32-bit count word and then child atoms.
 * write puts them back in the same order.
 */
#include "mov/clcp_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"

CLCPAtom::CLCPAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

std::shared_ptr<MOVAtom> CLCPAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) CLCPAtom(id, position, size, parent));
}

bool CLCPAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // 16 bytes is the minimum: 8 of header, 4 of version and flags, and 4 of count word.
    if (size_ < 16) return atom_read_fail(this, "too small");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    count_word_ = read_be32(reader);
    count_read_ = true;
    const long long end = position_ + size_;
    // Stops after count_word_ children or when fewer than 8 bytes remain, whichever comes first. A
    // count of 0 reads no children at all.
    for (uint32_t i = 0; i < count_word_ && end - reader->position() >= 8; ++i) {
        AtomHeader header;
        if (!read_child_header(reader, end, &header, false)) return false;
        std::shared_ptr<MOVAtom> child = read_child(reader, header);
        if (!child) return false;
        adopt(child, true);
    }
    return check_end(reader);
}

void CLCPAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    // An atom built without read() writes its child count instead.
    write_be32(stream, count_read_ ? count_word_ : childs());
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
}
