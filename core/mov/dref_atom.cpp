/*
 * Parses a data-reference atom: version and flags, an entry count, then up to that many child
 * atoms as entries. Parsing stops early when less than an 8-byte header remains. Bytes left after
 * the last entry are handed to read_corrupted. On write, the count as read is kept while the
 * number of children is unchanged.
 */
#include "mov/dref_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

DREFAtom::DREFAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::dref, position, size, parent) {}

std::shared_ptr<MOVAtom> DREFAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) DREFAtom(position, size, parent));
}

bool DREFAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    if (size_ < 16) return atom_read_fail(this, "size below 16");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    read_count_ = read_be32(reader);
    const long long end = position_ + size_;
    uint32_t n = 0;
    // Stops at the declared count or when no room for another child header is left, whichever
    // comes first.
    while (n < read_count_ && end - reader->position() >= 8) {
        AtomHeader h;
        if (!read_child_header(reader, end, &h, false)) return false;
        std::shared_ptr<MOVAtom> child = read_child(reader, h);
        if (!child) return false;
        adopt(child, true);
        // Seeking to each child's declared end puts the reader at the next entry even if the child
        // consumed fewer bytes.
        if (reader->seek(h.start + h.size) != 0) return atom_read_fail(this, "cannot seek");
        ++n;
    }
    read_children_ = childs();
    const long long tail = end - reader->position();
    if (!check_payload(tail)) return false;
    if (tail > 0) read_corrupted(reader, static_cast<unsigned>(tail));
    return check_end(reader);
}

void DREFAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    // For example, count 3 with only 2 entries parsed writes 3 again while there are 2 children.
    // After adopting a third child it writes 3, the current number.
    write_be32(stream, childs() == read_children_ ? read_count_ : childs());
    for (auto& child : children_) child->write(stream);
    write_data(stream);
}
