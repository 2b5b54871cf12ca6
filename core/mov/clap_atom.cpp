/*
 * Reads a "clap" atom as eight big-endian 32-bit values when its size is exactly kSize, and
 * otherwise keeps its payload as raw bytes. write takes the raw path whenever data_ holds bytes.
 * The setters only change v_, so on a raw atom the written bytes stay as read.
 */
#include "mov/clap_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"

CLAPAtom::CLAPAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

std::shared_ptr<MOVAtom> CLAPAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) CLAPAtom(id, position, size, parent));
}

bool CLAPAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // Without this, bytes from an earlier raw read would make write ignore v_.
    data_.clear();
    if (size() != kSize) {
        // Unknown layout: keep every byte, report no usable aperture.
        for (int i = 0; i < 8; ++i) v_[i] = (i % 2) ? 1 : -1;
        if (size() < 8) return atom_read_fail(this, "too small");
        // The payload is capped before read_corrupted allocates room for it.
        if (size() - 8 > kMaxRawPayload) return atom_read_fail(this, "too large");
        read_corrupted(reader, static_cast<unsigned>(size() - 8));
        return check_end(reader);
    }
    for (int32_t& v : v_) v = static_cast<int32_t>(read_be32(reader));
    return check_end(reader);
}

void CLAPAtom::write(FILE* stream) {
    write_header(stream);
    if (!data_.empty()) {
        write_data(stream);
        return;
    }
    for (int32_t v : v_) write_be32(stream, static_cast<uint32_t>(v));
}

void CLAPAtom::set_aperture(int width_num, int width_den, int height_num, int height_den) {
    v_[0] = width_num;
    v_[1] = width_den;
    v_[2] = height_num;
    v_[3] = height_den;
}

void CLAPAtom::set_offset(int hoffset_num, int hoffset_den, int voffset_num, int voffset_den) {
    v_[4] = hoffset_num;
    v_[5] = hoffset_den;
    v_[6] = voffset_num;
    v_[7] = voffset_den;
}
