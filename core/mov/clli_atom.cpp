/*
 * Reads and writes the fixed 12-byte "clli" atom: an 8-byte header, then two big-endian 16-bit
 * levels. create ignores its id argument, and the constructor always uses clli.
 */
#include "mov/clli_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

CLLIAtom::CLLIAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::clli, position, size, parent) {}

std::shared_ptr<MOVAtom> CLLIAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) CLLIAtom(position, size, parent));
}

bool CLLIAtom::read(Reader* reader) {
    if (!read_fixed_start(reader, kSize)) return false;
    max_content_ = read_be16(reader);
    max_frame_average_ = read_be16(reader);
    return check_end(reader);
}

void CLLIAtom::write(FILE* stream) {
    write_header(stream);
    write_be16(stream, max_content_);
    write_be16(stream, max_frame_average_);
}

void CLLIAtom::get_levels(int* max_content, int* max_frame_average) const {
    // A null pointer skips that value.
    if (max_content) *max_content = max_content_;
    if (max_frame_average) *max_frame_average = max_frame_average_;
}

void CLLIAtom::set_levels(int max_content, int max_frame_average) {
    // Each value is truncated to its low 16 bits, so 70000 becomes 4464.
    max_content_ = static_cast<uint16_t>(max_content);
    max_frame_average_ = static_cast<uint16_t>(max_frame_average);
}
