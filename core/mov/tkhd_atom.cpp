/*
 * Reads and writes the track header field by field in file order. The times and duration use the
 * width of the version read, so a read atom is written back in its own layout. The reserved fields
 * are kept and written back as read.
 */
#include "mov/tkhd_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

TKHDAtom::TKHDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::tkhd, position, size, parent) {
    // The low four flag bits are set for a header built in memory.
    set_flags(0x00000F);
}

std::shared_ptr<MOVAtom> TKHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) TKHDAtom(position, size, parent));
}

bool TKHDAtom::read(Reader* reader) {
    // Version 0 is 8 header + 4 version/flags + 4+4 times + 4 id + 4 reserved + 4 duration + 8
    // reserved + 2+2+2+2 + 36 matrix + 4+4 size = 92 bytes. Version 1 widens the three time fields
    // by 4 bytes each, giving 104.
    if (!read_versioned_start(reader, 92, 104)) return false;
    creation_time_ = read_time_field(reader);
    modification_time_ = read_time_field(reader);
    track_id_ = read_be32(reader);
    reserved1_ = read_be32(reader);
    duration_ = read_time_field(reader);
    // The 8 reserved bytes are copied raw, and the read fails when fewer are available.
    if (reader->read(reserved2_, sizeof reserved2_) != sizeof reserved2_) return atom_read_fail(this, "truncated");
    layer_ = read_be16(reader);
    alternate_group_ = read_be16(reader);
    volume_ = read_float8_8(reader);
    reserved3_ = read_be16(reader);
    read_matrix(reader, matrix_);
    width_ = read_float16_16(reader);
    height_ = read_float16_16(reader);
    return check_end(reader);
}

void TKHDAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_time_field(stream, creation_time_);
    write_time_field(stream, modification_time_);
    write_be32(stream, track_id_);
    write_be32(stream, reserved1_);
    write_time_field(stream, duration_);
    write_bytes(stream, reserved2_, sizeof reserved2_);
    write_be16(stream, layer_);
    write_be16(stream, alternate_group_);
    write_float8_8(stream, volume_);
    write_be16(stream, reserved3_);
    write_matrix(stream, matrix_);
    write_float16_16(stream, width_);
    write_float16_16(stream, height_);
}
