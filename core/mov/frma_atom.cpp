/*
 * Creates the data-format atom as a one-value atom holding a 32-bit format code, which is 0 until
 * read.
 */
#include "mov/frma_atom.h"

#include <new>

#include "mov/fourcc.h"

FRMAAtom::FRMAAtom(long long position, long long size, MOVAtom* parent)
    : OneValueAtom(mov::atom_id::frma, position, size, parent, 0) {}

std::shared_ptr<MOVAtom> FRMAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) FRMAAtom(position, size, parent));
}
