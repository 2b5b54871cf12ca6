/*
 * Reads and writes the sample-description atom: version and flags, an entry count, then entries
 * parsed as child atoms. Before reading, video_handler goes three parents up and checks whether
 * that ancestor's hdlr child names vide. If it does, entries are built with VideoAtom::create;
 * otherwise they are built with create_stsd_sub_atom. write emits the current child count, so the
 * count always matches the entries written.
 */
#include "mov/stsd_atom.h"

#include <new>

#include "mov/atom_factory.h"
#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"
#include "mov/hdlr_atom.h"
#include "mov/video_atom.h"

STSDAtom::STSDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::stsd, position, size, parent) {}

std::shared_ptr<MOVAtom> STSDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) STSDAtom(position, size, parent));
}

bool STSDAtom::video_handler() const {
    const MOVAtom* mdia = get_parent();
    // Three levels up in all: the parent, then two more. A missing ancestor leaves null, and the
    // answer is false.
    for (int up = 0; up < 2 && mdia; ++up) mdia = mdia->get_parent();
    if (!mdia) return false;
    auto* hdlr = dynamic_cast<HDLRAtom*>(mdia->get_child(mov::atom_id::hdlr));
    return hdlr && static_cast<uint32_t>(hdlr->get_sub_type()) == static_cast<uint32_t>(mov::atom_id::vide);
}

bool STSDAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // 16 covers the header, version/flags and the entry count.
    if (size() < 16) return atom_read_fail(this, "too small");
    const long long end = position() + size();
    if (!read_version_and_flags(reader)) return false;
    const uint32_t count = read_be32(reader);
    // This is decided once, before any entry. get_child only sees children already added to that
    // ancestor, so the hdlr atom must be in the tree by now.
    const bool video = video_handler();
    // Reading stops at the declared count or when fewer than 8 bytes remain for a header,
    // whichever comes first. Any leftover bytes are left to check_end.
    for (uint32_t i = 0; i < count && end - reader->position() >= 8; ++i) {
        AtomHeader header;
        if (!read_child_header(reader, end, &header, false)) return false;
        std::shared_ptr<MOVAtom> entry = read_child(reader, header, video ? VideoAtom::create : create_stsd_sub_atom);
        if (!entry) return false;
        adopt(entry, true);
    }
    return check_end(reader);
}

void STSDAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, childs());
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
}

// The first entry stands for the description; the result is null when there are no entries.
MOVAtom* STSDAtom::get_sub_atom() { return childs() ? get_child(0u) : nullptr; }

int STSDAtom::get_sub_atom_id() {
    MOVAtom* entry = get_sub_atom();
    // The result is 0 when there are no entries.
    return entry ? entry->id() : 0;
}
