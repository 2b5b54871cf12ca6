/*
 * Parses the 18-byte form into a type and three code points. Any other size keeps its payload raw,
 * and type_ and, for nclc/nclx, the code points are read out of that raw copy. write emits either
 * the fields or the raw bytes. The setters go through set_value, which also patches the raw bytes,
 * so an edit reaches the file.
 */
#include "mov/colr_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

// Before a read, the atom is an nclc whose three code points are 2.
COLRAtom::COLRAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent), type_(static_cast<uint32_t>(mov::atom_id::nclc)) {}

std::shared_ptr<MOVAtom> COLRAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) COLRAtom(id, position, size, parent));
}

bool COLRAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    data_.clear();
    // 18 bytes is 8 of header, 4 of type and three 2-byte code points.
    raw_ = size() != 18;
    if (!raw_) {
        type_ = read_be32(reader);
        primaries_ = read_be16(reader);
        transfer_ = read_be16(reader);
        matrix_ = read_be16(reader);
        return check_end(reader);
    }
    if (size() < 8) return atom_read_fail(this, "too small");
    // The payload is capped before read_corrupted allocates room for it.
    if (size() - 8 > kMaxRawPayload) return atom_read_fail(this, "colour profile too large");
    read_corrupted(reader, static_cast<unsigned>(size() - 8));
    // A payload under 4 bytes has no type, so type_ becomes 0.
    type_ = data_.size() >= 4 ? load_be32(data_.data()) : 0;
    // nclx shares the nclc layout for its first ten bytes; show its values,
    // though it does not count as an nclc atom.
    if (has_code_points()) {
        primaries_ = load_be16(data_.data() + 4);
        transfer_ = load_be16(data_.data() + 6);
        matrix_ = load_be16(data_.data() + 8);
    } else {
        primaries_ = transfer_ = matrix_ = 0;
    }
    return check_end(reader);
}

void COLRAtom::write(FILE* stream) {
    write_header(stream);
    if (raw_) {
        write_data(stream);
        return;
    }
    write_be32(stream, type_);
    write_be16(stream, primaries_);
    write_be16(stream, transfer_);
    write_be16(stream, matrix_);
}

bool COLRAtom::is_nclc() const {
    return !raw_ && size() == 18 && type_ == static_cast<uint32_t>(mov::atom_id::nclc);
}

bool COLRAtom::has_code_points() const {
    const uint32_t nclx = static_cast<uint32_t>(mov::fourcc("nclx"));
    // A parsed atom always qualifies. A raw one qualifies only with an nclx or nclc type and at
    // least 10 payload bytes; for example, a 19-byte nclx has 11. A "prof" profile does not
    // qualify.
    return !raw_ || (data_.size() >= 10 && (type_ == nclx || type_ == static_cast<uint32_t>(mov::atom_id::nclc)));
}

bool COLRAtom::set_value(uint16_t* field, unsigned offset, unsigned short v) {
    // An ICC profile is never touched.
    if (!has_code_points()) return false;
    // The offsets used (at most 8 and 9) lie within the 10 payload bytes that has_code_points
    // guarantees.
    if (raw_) {
        data_[offset] = static_cast<unsigned char>(v >> 8);
        data_[offset + 1] = static_cast<unsigned char>(v);
    }
    *field = v;
    return true;
}

// The offsets follow the payload layout: type at bytes 0-3, primaries at 4-5, transfer at 6-7 and
// matrix at 8-9.
bool COLRAtom::set_primaries(unsigned short v) { return set_value(&primaries_, 4, v); }
bool COLRAtom::set_transfer(unsigned short v) { return set_value(&transfer_, 6, v); }
bool COLRAtom::set_matrix(unsigned short v) { return set_value(&matrix_, 8, v); }
