/*
 * Reads and writes a video sample entry: the fixed description in file order, then child atoms up
 * to the entry's end, then a tail too short for an atom. read_name_field32 fills both the
 * compressor name and the raw 32-byte field. write passes the raw field back only when the name
 * came from a file.
 */
#include "mov/video_atom.h"

#include <new>

#include "mov/child_atoms.h"
#include "mov/field_codec.h"
#include "mov/reader.h"

VideoAtom::VideoAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

VideoAtom::~VideoAtom() = default;

std::shared_ptr<MOVAtom> VideoAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) VideoAtom(id, position, size, parent));
}

bool VideoAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // The fields below take 78 bytes after the 8-byte header, 86 in all. The reads do not fail one
    // by one, so an entry smaller than 86 bytes is caught only by the test after them.
    const long long end = position() + size();
    data_.clear();
    reader->read(reserved_, sizeof reserved_);
    data_reference_index_ = read_be16(reader);
    version_ = read_be16(reader);
    revision_ = read_be16(reader);
    vendor_ = read_be32(reader);
    temporal_quality_ = read_be32(reader);
    spatial_quality_ = read_be32(reader);
    width_ = read_be16(reader);
    height_ = read_be16(reader);
    h_resolution_ = read_float16_16(reader);
    v_resolution_ = read_float16_16(reader);
    data_size_ = read_be32(reader);
    frame_count_ = read_be16(reader);
    compressor_ = read_name_field32(reader, compressor_field_, &compressor_from_file_);
    depth_ = read_be16(reader);
    color_table_id_ = read_be16(reader);
    // The fixed part must lie within the entry (and the file).
    if (reader->eof() || reader->position() > end) return atom_read_fail(this, "too small for a video entry");
    // A failed child read fails the whole entry.
    if (!read_child_atoms(this, reader, end)) return false;
    // A tail too short for an atom is kept and written back as it was.
    read_corrupted(reader, static_cast<unsigned>(end - reader->position()));
    return check_end(reader);
}

void VideoAtom::write(FILE* stream) {
    write_header(stream);
    write_bytes(stream, reserved_, sizeof reserved_);
    write_be16(stream, data_reference_index_);
    write_be16(stream, version_);
    write_be16(stream, revision_);
    write_be32(stream, vendor_);
    write_be32(stream, temporal_quality_);
    write_be32(stream, spatial_quality_);
    write_be16(stream, width_);
    write_be16(stream, height_);
    write_float16_16(stream, h_resolution_);
    write_float16_16(stream, v_resolution_);
    write_be32(stream, data_size_);
    write_be16(stream, frame_count_);
    // Null for an entry built in memory, so its name is written from compressor_ alone.
    write_name_field32(stream, compressor_, compressor_from_file_ ? compressor_field_ : nullptr);
    write_be16(stream, depth_);
    write_be16(stream, color_table_id_);
    // Children come after the fixed part and the raw tail comes last, the same order in which read
    // took them.
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
    write_data(stream);
}
