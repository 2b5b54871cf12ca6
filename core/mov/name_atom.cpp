/*
 * Parses and writes the name atom: a 16-bit text length, a 16-bit language, then the text bytes
 * kept in the inherited data_ buffer. set_text swaps the text and resizes the atom by the
 * difference.
 */
#include "mov/name_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

NAMEAtom::NAMEAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::name, position, size, parent) {}

std::shared_ptr<MOVAtom> NAMEAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) NAMEAtom(position, size, parent));
}

bool NAMEAtom::read(Reader* reader) {
    // 12 is the 8-byte header plus the length and language fields.
    if (size_ < 12) return atom_read_fail(this, "too small");
    if (!check_extent(reader)) return false;
    const uint16_t length = read_be16(reader);
    language_ = static_cast<short>(read_be16(reader));
    // The text must fit in the bytes left after those 12. For example, a size of 20 allows at most
    // 8 bytes.
    if (length > size_ - 12) return atom_read_fail(this, "text longer than the atom");
    data_.clear();
    read_corrupted(reader, length);
    return check_end(reader);
}

void NAMEAtom::write(FILE* stream) {
    write_header(stream);
    write_be16(stream, static_cast<uint16_t>(data_.size()));
    write_be16(stream, static_cast<uint16_t>(language_));
    write_data(stream);
}

int NAMEAtom::set_text(const char* text, size_t length) {
    // A zero length accepts a null pointer and clears the text.
    if (length > kMaxText || (length && !text)) return 0;
    data_.assign(text, text + length);
    // The delta is the new total size minus the old one: 5 bytes of text in an atom of size 20
    // gives 5 + 12 - 20 = -3, a shrink.
    const long long delta = static_cast<long long>(length) + 12 - size_;
    grow(delta, true);
    return static_cast<int>(delta);
}
