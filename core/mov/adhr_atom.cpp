/*
 * Reads and writes the fixed 32-byte ADHR atom: an 8-byte header, a 4-byte version tag, three
 * 32-bit and four 16-bit big-endian values. Accessors copy the two arrays in and out.
 */
#include "mov/adhr_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

ADHRAtom::ADHRAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::ADHR, position, size, parent), version_tag_(static_cast<uint32_t>(mov::fourcc("0001"))) {}

std::shared_ptr<MOVAtom> ADHRAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ADHRAtom(position, size, parent));
}

bool ADHRAtom::read(Reader* reader) {
    if (!read_fixed_start(reader, kSize)) return false;
    version_tag_ = read_be32(reader);
    // Values are stored unsigned on disk and reinterpreted as signed, so 0xFFFFFFFF reads back as
    // -1.
    for (int32_t& v : three_) v = static_cast<int32_t>(read_be32(reader));
    for (int16_t& v : four_) v = static_cast<int16_t>(read_be16(reader));
    // Fails unless the reader stands exactly at position + size, so a short or long payload is
    // refused.
    return check_end(reader);
}

void ADHRAtom::write(FILE* stream) {
    write_header(stream);
    write_be32(stream, version_tag_);
    for (int32_t v : three_) write_be32(stream, static_cast<uint32_t>(v));
    for (int16_t v : four_) write_be16(stream, static_cast<uint16_t>(v));
}

// A null pointer skips its array; a non-null one must have room for 3 or 4 elements.
void ADHRAtom::get_adhr(int* three, short* four) const {
    for (int i = 0; three && i < 3; ++i) three[i] = three_[i];
    for (int i = 0; four && i < 4; ++i) four[i] = four_[i];
}

void ADHRAtom::set_adhr(const int* three, const short* four) {
    for (int i = 0; three && i < 3; ++i) three_[i] = three[i];
    for (int i = 0; four && i < 4; ++i) four_[i] = four[i];
}
