/*
 * Reads and writes the mastering-display colour volume payload as fixed big-endian fields, and
 * copies its values in and out in the same order. read and write share one layout: six 16-bit
 * primaries, two 16-bit white-point values, then two 32-bit luminance values. Values given to
 * set_values reach the file only on the next write.
 */
#include "mov/mdcv_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

MDCVAtom::MDCVAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::mdcv, position, size, parent) {}

std::shared_ptr<MOVAtom> MDCVAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MDCVAtom(position, size, parent));
}

bool MDCVAtom::read(Reader* reader) {
    // kSize is 32: an 8-byte header plus the 24 payload bytes read below (6×2 + 2×2 + 2×4).
    if (!read_fixed_start(reader, kSize)) return false;
    for (uint16_t& v : primaries_) v = read_be16(reader);
    for (uint16_t& v : white_) v = read_be16(reader);
    for (uint32_t& v : luminance_) v = read_be32(reader);
    return check_end(reader);
}

void MDCVAtom::write(FILE* stream) {
    write_header(stream);
    for (uint16_t v : primaries_) write_be16(stream, v);
    for (uint16_t v : white_) write_be16(stream, v);
    for (uint32_t v : luminance_) write_be32(stream, v);
}

void MDCVAtom::get_values(unsigned short* primaries, unsigned short* white_point, unsigned int* luminance) const {
    // A null pointer skips its whole group, so a caller can fetch only the luminance by passing
    // null for the other two.
    for (int i = 0; primaries && i < 6; ++i) primaries[i] = primaries_[i];
    for (int i = 0; white_point && i < 2; ++i) white_point[i] = white_[i];
    for (int i = 0; luminance && i < 2; ++i) luminance[i] = luminance_[i];
}

void MDCVAtom::set_values(const unsigned short* primaries, const unsigned short* white_point,
                          const unsigned int* luminance) {
    for (int i = 0; primaries && i < 6; ++i) primaries_[i] = primaries[i];
    for (int i = 0; white_point && i < 2; ++i) white_[i] = white_point[i];
    for (int i = 0; luminance && i < 2; ++i) luminance_[i] = luminance[i];
}
