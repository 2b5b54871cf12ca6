/*
 * Creates the byte-order atom as a one-value atom holding a 16-bit field, which is 0 until read.
 */
#include "mov/enda_atom.h"

#include <new>

#include "mov/fourcc.h"

ENDAAtom::ENDAAtom(long long position, long long size, MOVAtom* parent)
    : OneValueAtom(mov::atom_id::enda, position, size, parent, 0) {}

std::shared_ptr<MOVAtom> ENDAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ENDAAtom(position, size, parent));
}
