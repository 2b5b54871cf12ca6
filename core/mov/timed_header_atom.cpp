/*
 * The shared read and write of the movie and media header fields for subclasses. The version read
 * first decides whether the times and duration take 32 or 64 bits, and write_times writes them
 * back at that same width.
 */
#include "mov/timed_header_atom.h"

#include "mov/field_codec.h"

TimedHeaderAtom::TimedHeaderAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

bool TimedHeaderAtom::read_times(Reader* reader, long long narrow_size, long long wide_size) {
    if (!read_versioned_start(reader, narrow_size, wide_size)) return false;
    creation_time_ = read_time_field(reader);
    modification_time_ = read_time_field(reader);
    timescale_ = read_be32(reader);
    duration_ = read_time_field(reader);
    // Returns without checking the atom's end, which leaves any fields after the duration to the
    // calling subclass.
    return true;
}

void TimedHeaderAtom::write_times(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_time_field(stream, creation_time_);
    write_time_field(stream, modification_time_);
    write_be32(stream, timescale_);
    write_time_field(stream, duration_);
}
