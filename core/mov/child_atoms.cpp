/*
 * Runs the shared child loop: each header is bounded by end and read as non-top-level, then the
 * child is read by read_child and appended with adopt.
 */
#include "mov/child_atoms.h"

#include "mov/reader.h"

bool read_child_atoms(MOVAtom* parent, Reader* reader, long long end, AtomCreateFn create) {
    while (end - reader->position() >= 8) {
        AtomHeader header;
        if (!parent->read_child_header(reader, end, &header, false)) return false;
        std::shared_ptr<MOVAtom> child = parent->read_child(reader, header, create);
        if (!child) return false;
        parent->adopt(child, true);
    }
    return true;
}
