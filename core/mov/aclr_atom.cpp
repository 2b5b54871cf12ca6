#include "mov/aclr_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

ACLRAtom::ACLRAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::ACLR, position, size, parent),
      tag_(static_cast<uint32_t>(mov::atom_id::ACLR)),
      version_tag_(static_cast<uint32_t>(mov::fourcc("0001"))) {}

std::shared_ptr<MOVAtom> ACLRAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ACLRAtom(position, size, parent));
}

bool ACLRAtom::read(Reader* reader) {
    if (size() != kSize) return atom_read_fail(this, "size is not 24");
    if (!check_extent(reader)) return false;
    tag_ = read_be32(reader);
    version_tag_ = read_be32(reader);
    value_ = static_cast<int32_t>(read_be32(reader));
    reserved_ = read_be32(reader);
    return check_end(reader);
}

void ACLRAtom::write(FILE* stream) {
    write_header(stream);
    write_be32(stream, tag_);
    write_be32(stream, version_tag_);
    write_be32(stream, static_cast<uint32_t>(value_));
    write_be32(stream, reserved_);
}
