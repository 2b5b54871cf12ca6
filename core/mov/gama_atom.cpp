/*
 * Creates the gamma atom as a one-value atom of 16.16 bits; one built in memory holds 0x0001CCCC.
 */
#include "mov/gama_atom.h"

#include <new>

#include "mov/fourcc.h"

GAMAAtom::GAMAAtom(long long position, long long size, MOVAtom* parent)
    : OneValueAtom(mov::atom_id::gama, position, size, parent, 0x0001CCCC /* about 1.8 */) {}

std::shared_ptr<MOVAtom> GAMAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) GAMAAtom(position, size, parent));
}
