/*
 * Reads and writes the movie-header body that follows the shared timed-header fields: read_times
 * handles the version-dependent start, then rate, volume, reserved bytes, matrix and seven 32-bit
 * fields are read in a fixed order that ends with check_end. write emits the same fields in the
 * same order, so a body that was read is written back in its own layout.
 */
#include "mov/mvhd_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

MVHDAtom::MVHDAtom(long long position, long long size, MOVAtom* parent)
    : TimedHeaderAtom(mov::atom_id::mvhd, position, size, parent) {}

std::shared_ptr<MOVAtom> MVHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    // The nothrow new turns an allocation failure into a null pointer rather than an exception, so
    // callers must test the result.
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MVHDAtom(position, size, parent));
}

bool MVHDAtom::read(Reader* reader) {
    // 108 and 120 are the body sizes for version 0 and version 1. If read_times fails, none of the
    // fields below are read.
    if (!read_times(reader, 108, 120)) return false;
    rate_ = read_float16_16(reader);
    volume_ = read_float8_8(reader);
    // Only the reserved bytes are checked for a short read here. The fields after them are read
    // unchecked, and check_end runs last.
    if (reader->read(reserved_, sizeof reserved_) != sizeof reserved_) return atom_read_fail(this, "truncated");
    read_matrix(reader, matrix_);
    preview_time_ = read_be32(reader);
    preview_duration_ = read_be32(reader);
    poster_time_ = read_be32(reader);
    selection_time_ = read_be32(reader);
    selection_duration_ = read_be32(reader);
    current_time_ = read_be32(reader);
    next_track_id_ = read_be32(reader);
    return check_end(reader);
}

void MVHDAtom::write(FILE* stream) {
    // The write order must match the read order exactly, or the written body would not parse back.
    write_times(stream);
    write_float16_16(stream, rate_);
    write_float8_8(stream, volume_);
    write_bytes(stream, reserved_, sizeof reserved_);
    write_matrix(stream, matrix_);
    write_be32(stream, preview_time_);
    write_be32(stream, preview_duration_);
    write_be32(stream, poster_time_);
    write_be32(stream, selection_time_);
    write_be32(stream, selection_duration_);
    write_be32(stream, current_time_);
    write_be32(stream, next_track_id_);
}
