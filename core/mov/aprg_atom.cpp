/*
 * Constructs the APRG vendor atom, which gets its reading and writing from DNXValueAtom; create()
 * returns a null pointer when allocation fails.
 */
#include "mov/aprg_atom.h"

#include <new>

#include "mov/fourcc.h"

APRGAtom::APRGAtom(long long position, long long size, MOVAtom* parent)
    : DNXValueAtom(mov::atom_id::APRG, position, size, parent) {}

std::shared_ptr<MOVAtom> APRGAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) APRGAtom(position, size, parent));
}
