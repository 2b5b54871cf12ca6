/*
 * Reads and writes the fixed 24-byte DNx value atom. After the header come four big-endian 32-bit
 * words: tag, version tag, signed value and reserved word. They are read and written back in that
 * same order.
 */
#include "mov/dnx_value_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

// An atom built in memory starts with its own FourCC as tag and "0001" as version tag, so it
// writes valid fields without any read.
DNXValueAtom::DNXValueAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent),
      tag_(static_cast<uint32_t>(id)),
      version_tag_(static_cast<uint32_t>(mov::fourcc("0001"))) {}

bool DNXValueAtom::read(Reader* reader) {
    // The value is read as an unsigned word and reinterpreted as signed. Missing bytes read as 0,
    // and check_end then reports the short atom.
    if (!read_fixed_start(reader, kSize)) return false;
    tag_ = read_be32(reader);
    version_tag_ = read_be32(reader);
    value_ = static_cast<int32_t>(read_be32(reader));
    reserved_ = read_be32(reader);
    return check_end(reader);
}

void DNXValueAtom::write(FILE* stream) {
    write_header(stream);
    write_be32(stream, tag_);
    write_be32(stream, version_tag_);
    write_be32(stream, static_cast<uint32_t>(value_));
    write_be32(stream, reserved_);
}
