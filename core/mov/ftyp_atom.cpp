/*
 * Reads and writes the file-type atom: major brand, minor version, then as many 32-bit compatible
 * brands as the remaining size holds. The brands are written back in file order.
 */
#include "mov/ftyp_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

FTYPAtom::FTYPAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::ftyp, position, size, parent) {}

std::shared_ptr<MOVAtom> FTYPAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) FTYPAtom(position, size, parent));
}

bool FTYPAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // For example, size 24 holds (24 - 16) / 4 = 2 brands. A size that is not a multiple of 4 is
    // refused rather than leaving a partial brand.
    if (size_ < 16 || size_ % 4 != 0) return atom_read_fail(this, "size must be 16 or more and a multiple of 4");
    if (!check_payload(size_ - 8)) return false;
    major_brand_ = static_cast<int>(read_be32(reader));
    minor_version_ = read_be32(reader);
    const long long n = (size_ - 16) / 4;
    brands_.clear();
    brands_.reserve(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) brands_.push_back(read_be32(reader));
    return check_end(reader);
}

void FTYPAtom::write(FILE* stream) {
    write_header(stream);
    write_be32(stream, static_cast<uint32_t>(major_brand_));
    write_be32(stream, minor_version_);
    for (uint32_t b : brands_) write_be32(stream, b);
}
