#include "mov/mdhd_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

MDHDAtom::MDHDAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::mdhd, position, size, parent) {}

std::shared_ptr<MOVAtom> MDHDAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MDHDAtom(position, size, parent));
}

bool MDHDAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    if (size_ != 32 && size_ != 44) return atom_read_fail(this, "size must be 32 or 44");
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    if (version_ > 1 || (version_ == 0) != (size_ == 32))
        return atom_read_fail(this, "version " + std::to_string(version_) + " does not match its size");
    const bool wide = version_ == 1;
    creation_time_ = wide ? read_be64(reader) : read_be32(reader);
    modification_time_ = wide ? read_be64(reader) : read_be32(reader);
    timescale_ = read_be32(reader);
    duration_ = wide ? read_be64(reader) : read_be32(reader);
    language_ = read_be16(reader);
    quality_ = read_be16(reader);
    return check_end(reader);
}

void MDHDAtom::write(FILE* stream) {
    const bool wide = version_ == 1;
    write_header(stream);
    write_version_and_flags(stream);
    wide ? write_be64(stream, creation_time_) : write_be32(stream, static_cast<uint32_t>(creation_time_));
    wide ? write_be64(stream, modification_time_) : write_be32(stream, static_cast<uint32_t>(modification_time_));
    write_be32(stream, timescale_);
    wide ? write_be64(stream, duration_) : write_be32(stream, static_cast<uint32_t>(duration_));
    write_be16(stream, language_);
    write_be16(stream, quality_);
}
