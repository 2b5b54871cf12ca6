/*
 * Parses and writes an edit list: 16 bytes of header, version/flags and count, then fixed-size
 * entries. The version selects 32- or 64-bit duration and media time.
 */
#include "mov/elst_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>

ELSTAtom::ELSTAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::elst, position, size, parent) {}

std::shared_ptr<MOVAtom> ELSTAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) ELSTAtom(position, size, parent));
}

bool ELSTAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    if (size_ < 16) return atom_read_fail(this, "size below 16");
    if (!check_payload(size_ - 16)) return false;
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    const uint32_t count = read_be32(reader);
    const long long room = size_ - 16;
    // The product is taken in long long so a large count cannot overflow 32 bits. For example,
    // version 0 with size 40 leaves room 24, so the count must be exactly 2.
    if (static_cast<long long>(count) * entry_bytes() != room)
        return atom_read_fail(this, "entry count " + std::to_string(count) + " does not match its size");
    const bool wide = version_ == 1;
    entries_.clear();
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        // Version 0 fields are widened to 64 bits in memory. A 32-bit all-ones media time stays
        // 0xFFFFFFFF rather than becoming 64-bit all ones.
        e.duration = wide ? read_be64(reader) : read_be32(reader);
        e.media_time = wide ? read_be64(reader) : read_be32(reader);
        e.rate = read_float16_16(reader);
        entries_.push_back(e);
    }
    return check_end(reader);
}

void ELSTAtom::write(FILE* stream) {
    const bool wide = version_ == 1;
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, static_cast<uint32_t>(entries_.size()));
    for (const Entry& e : entries_) {
        // Version 0 keeps only the low 32 bits of each field, so values above 32 bits are cut on
        // write.
        wide ? write_be64(stream, e.duration) : write_be32(stream, static_cast<uint32_t>(e.duration));
        wide ? write_be64(stream, e.media_time) : write_be32(stream, static_cast<uint32_t>(e.media_time));
        write_float16_16(stream, e.rate);
    }
}

void ELSTAtom::add_entry(unsigned duration) {
    // 0x00010000 is 1.0 in 16.16; media time 0 starts the edit at the media's beginning.
    entries_.push_back(Entry{duration, 0, 0x00010000});
    // Only this atom's size changes; its parents keep their sizes.
    size_ += entry_bytes();
}
