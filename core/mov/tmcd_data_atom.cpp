/*
 * Reads and writes a timecode sample entry: the fixed fields, then a run of "name" child atoms,
 * then any bytes left over, which go to read_corrupted. read clamps the entry to the file. It
 * stops at the first child that is not "name" and shrinks size_ so the entry ends there, leaving
 * the reader at that child. write emits the fixed fields, the children and then write_data, in
 * that order.
 */
#include "mov/tmcd_data_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

TMCDDataAtom::TMCDDataAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::tmcd, position, size, parent) {
    // A new entry starts with 4 zero bytes of data: the tail that kNewSize counts beyond the
    // 34-byte fixed part.
    data_.assign(4, 0);
}

std::shared_ptr<MOVAtom> TMCDDataAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) TMCDDataAtom(position, size, parent));
}

bool TMCDDataAtom::read(Reader* reader) {
    data_.clear();
    if (position_ < 0 || size_ < 0 || position_ > reader->length())
        return atom_read_fail(this, "reaches past the end of the file");
    // An entry cut short by the end of the file ends there.
    if (size_ > reader->length() - position_) size_ = reader->length() - position_;
    // The 34 bytes are 8 header, 6 reserved, 2 reference index, then 4 each for reserved, flags,
    // timescale and frame duration, and finally 1 timebase byte and 1 reserved byte.
    if (size_ < 34) return atom_read_fail(this, "too small for a timecode entry");
    reader->read(reserved_, sizeof reserved_);
    data_reference_index_ = read_be16(reader);
    reserved_word_ = read_be32(reader);
    flags_word_ = read_be32(reader);
    timescale_ = read_be32(reader);
    frame_duration_ = read_be32(reader);
    timebase_ = read_u8(reader);
    reserved_byte_ = read_u8(reader);
    const long long end = position_ + size_;
    // Another child needs at least its 8-byte header. With fewer bytes left, the loop ends and the
    // rest is handled as leftover bytes.
    while (end - reader->position() >= 8) {
        const long long start = reader->position();
        const uint32_t child_size = read_be32(reader);
        const int child_id = static_cast<int>(read_be32(reader));
        if (child_id != mov::atom_id::name) {
            // The entry ends where another kind of atom begins.
            size_ = start - position_;
            reader->seek(start);
            // This returns before check_end, because size_ now ends exactly where the reader
            // stands.
            return true;
        }
        // A name atom must be at least its own 8-byte header and must end within the entry.
        if (child_size < 8 || child_size > end - start) return atom_read_fail(this, "name atom does not fit");
        AtomHeader header;
        header.id = child_id;
        header.start = start;
        header.size = child_size;
        std::shared_ptr<MOVAtom> child = read_child(reader, header);
        if (!child) return false;
        adopt(child, true);
    }
    const long long left = end - reader->position();
    if (left > 0) read_corrupted(reader, static_cast<unsigned>(left));
    return check_end(reader);
}

void TMCDDataAtom::write(FILE* stream) {
    write_header(stream);
    write_bytes(stream, reserved_, sizeof reserved_);
    write_be16(stream, data_reference_index_);
    write_be32(stream, reserved_word_);
    write_be32(stream, flags_word_);
    write_be32(stream, timescale_);
    write_be32(stream, frame_duration_);
    write_u8(stream, timebase_);
    write_u8(stream, reserved_byte_);
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
    write_data(stream);
}
