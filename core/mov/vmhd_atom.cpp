/*
 * Reads and writes the fixed-size video media header: version and flags, the graphics mode, and
 * three operation colour words.
 */
#include "mov/vmhd_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

VMHDAtom::VMHDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::vmhd, position, size, parent) {}

std::shared_ptr<MOVAtom> VMHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) VMHDAtom(position, size, parent));
}

bool VMHDAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // Any other size is refused. 8 header + 4 version/flags + 2 mode + 6 colour makes 20.
    if (size_ != kSize) return atom_read_fail(this, "size is not 20");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    graphics_mode_ = read_be16(reader);
    for (uint16_t& c : op_color_) c = read_be16(reader);
    return check_end(reader);
}

void VMHDAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be16(stream, graphics_mode_);
    for (uint16_t c : op_color_) write_be16(stream, c);
}
