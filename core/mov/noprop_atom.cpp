#include "mov/noprop_atom.h"

#include "mov/fourcc.h"
#include "mov/ftyp_atom.h"
#include "mov/reader.h"

#include <new>

NOPROPAtom::NOPROPAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {
    if (id == mov::atom_id::root && !parent) header_size_ = 0;
}

std::shared_ptr<MOVAtom> NOPROPAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) NOPROPAtom(id, position, size, parent));
}

std::shared_ptr<NOPROPAtom> NOPROPAtom::create_root(long long length) {
    return std::shared_ptr<NOPROPAtom>(new (std::nothrow) NOPROPAtom(mov::atom_id::root, 0, length, nullptr));
}

bool NOPROPAtom::is_root() const { return id_ == mov::atom_id::root && header_size_ == 0; }

bool NOPROPAtom::read(Reader* reader) {
    const bool root = is_root();
    if (root) {
        clear_atom_read_error();
        if (reader->seek(position_) != 0) return atom_read_fail(this, "cannot seek");
    }
    if (!check_extent(reader)) return false;
    const long long end = position_ + size_;
    if (reader->position() != position_ + header_size_) return atom_read_fail(this, "reader not behind the header");

    while (end - reader->position() >= 8) {
        AtomHeader h;
        if (!read_child_header(reader, end, &h, root)) return false;
        // Zeros behind the last atom of a file (a preallocated tail) are no
        // atom; like other trailing bytes they stay as they are.
        if (root && h.zero_fill) break;
        std::shared_ptr<MOVAtom> child = read_child(reader, h);
        if (!child) return false;
        if (auto* ftyp = dynamic_cast<FTYPAtom*>(child.get())) {
            // Children read after the file type follow its major brand.
            qt_ = ftyp->major_brand() == mov::atom_id::qt__;
        }
        adopt(child, true);
        // A size-0 atom runs to the end of the file: nothing can follow it.
        if (h.size == 0) break;
        // Continue at the child's declared end, whatever it consumed.
        if (reader->seek(h.start + h.size) != 0) return atom_read_fail(this, "cannot seek");
        if (h.start + h.size > end) break;  // a truncated media-data atom at the top level
    }
    if (root) return true;  // trailing bytes and a truncated last atom are tolerated here
    if (reader->position() != end) return atom_read_fail(this, "ends with bytes that cannot hold an atom");
    return true;
}

void NOPROPAtom::write(FILE* stream) {
    if (!is_root()) write_header(stream);
    for (auto& child : children_) child->write(stream);
}
