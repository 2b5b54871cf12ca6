/*
 * Constructs the ACLR vendor atom, which gets its reading and writing from DNXValueAtom; create()
 * returns a null pointer when allocation fails.
 */
#include "mov/aclr_atom.h"

#include <new>

#include "mov/fourcc.h"

ACLRAtom::ACLRAtom(long long position, long long size, MOVAtom* parent)
    : DNXValueAtom(mov::atom_id::ACLR, position, size, parent) {}

std::shared_ptr<MOVAtom> ACLRAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ACLRAtom(position, size, parent));
}
