/*
 * Reads and writes the timecode display settings: version and flags, ten 16-bit words, then a font
 * name only when the atom is at least 33 bytes. qt_ chooses a counted string or a null-terminated
 * one (read up to 131072 bytes). write uses the same choice and the same size test, so the layout
 * written matches the layout read.
 */
#include "mov/tcmi_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

TCMIAtom::TCMIAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::tcmi, position, size, parent) {}

TCMIAtom::~TCMIAtom() = default;

std::shared_ptr<MOVAtom> TCMIAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) TCMIAtom(position, size, parent));
}

bool TCMIAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    for (uint16_t& w : words_) w = read_be16(reader);
    font_.clear();
    // 8 header bytes, 4 version/flags bytes and 20 bytes of words make 32, so 33 leaves room for
    // at least one byte of name.
    if (size_ >= 33) font_ = qt_ ? read_counted_string(reader, 0) : read_c_string(reader, 131072);
    // The word and string reads do not report failure themselves, so one end-of-file test after
    // them catches a short atom.
    if (reader->eof()) return atom_read_fail(this, "truncated");
    return check_end(reader);
}

void TCMIAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    for (uint16_t w : words_) write_be16(stream, w);
    if (size_ < 33) return;
    if (qt_)
        write_counted_string(stream, font_, 0);
    else
        write_c_string(stream, font_);
}
