// Helpers for the sample-table and sample-entry tests: one atom parsed from
// its bytes, and written back to bytes.
#pragma once

#include "mov_test_util.h"

#include "mov/atom_factory.h"
#include "mov/field_codec.h"
#include "mov/reader.h"

#include <memory>

namespace movtest {

struct Parsed {
    std::shared_ptr<MOVAtom> atom;
    bool ok = false;
    long long end_position = 0;  // where the reader stood after the read
};

// Creates the atom for the header at the start of `bytes` (through the
// sample-description map when `stsd` is set, or with `create`) and reads
// it from a reader over exactly those bytes plus `trailing` extra bytes.
inline Parsed parse_atom(const Bytes& bytes, bool stsd = false, AtomCreateFn create = nullptr,
                         const Bytes& trailing = {}) {
    Bytes all = bytes;
    all.insert(all.end(), trailing.begin(), trailing.end());
    MemoryReader reader(all);
    const uint32_t size = load_be32(bytes.data());
    const int id = static_cast<int>(load_be32(bytes.data() + 4));
    if (!create) create = stsd ? &create_stsd_sub_atom : &create_atom;
    Parsed p;
    p.atom = create(id, 0, size, nullptr);
    reader.seek(8);
    p.ok = p.atom && p.atom->read(&reader);
    p.end_position = reader.position();
    return p;
}

inline Bytes written(MOVAtom* atom) { return write_over(atom); }

template <class T>
T* as(const Parsed& p) {
    return dynamic_cast<T*>(p.atom.get());
}

}  // namespace movtest

namespace movtest {

// A video sample entry: the fixed 78 bytes with the compressor name field
// given raw (count byte and 31 bytes), then the children and a tail.
inline Bytes video_entry(const char* codec, const Bytes& name_field, const Bytes& children = {},
                         const Bytes& tail = {}) {
    Bytes p = zeros(6);
    put16(p, 1);       // data reference index
    put16(p, 0);       // version
    put16(p, 0);       // revision
    put4cc(p, "FFMP");  // vendor
    put32(p, 0);       // temporal quality
    put32(p, 0x200);   // spatial quality
    put16(p, 320);
    put16(p, 180);
    put32(p, 0x00480000);
    put32(p, 0x00480000);
    put32(p, 0);       // data size
    put16(p, 1);       // frame count
    p.insert(p.end(), name_field.begin(), name_field.end());
    put16(p, 24);      // depth
    put16(p, 0xFFFF);  // colour table id
    p.insert(p.end(), children.begin(), children.end());
    p.insert(p.end(), tail.begin(), tail.end());
    return atom(codec, p);
}

// A 32-byte compressor name field: count byte, text, NUL padding.
inline Bytes name_field(const std::string& text, int count = -1) {
    Bytes f(32, 0);
    f[0] = static_cast<unsigned char>(count < 0 ? text.size() : static_cast<size_t>(count));
    std::copy(text.begin(), text.end(), f.begin() + 1);
    return f;
}

}  // namespace movtest

