/*
 * Builds, reads and writes a 12-byte alias data reference that holds only its header, version and
 * flags.
 */
#include "mov/alis_atom.h"

#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

ALISAtom::ALISAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::alis, position, size, parent) {
    // Marks the media as being in the same file; a read replaces these flags.
    set_flags(0x000001);
}

std::shared_ptr<MOVAtom> ALISAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ALISAtom(position, size, parent));
}

bool ALISAtom::read(Reader* reader) {
    // Checked before reading, so any payload beyond the version and flags is refused.
    if (size_ != 12) return atom_read_fail(this, "size must be 12");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    return check_end(reader);
}

void ALISAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
}
