// An atom whose whole payload is one big-endian integer of 2 or 4 bytes
// ("enda", "frma", "gama"): the size is fixed and checked on read.
#pragma once

#include <cstdint>

#include "mov/atom.h"
#include "mov/field_codec.h"

template <typename T>
class OneValueAtom : public MOVAtom {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "one 16- or 32-bit value");

public:
    static constexpr long long kSize = 8 + sizeof(T);

    bool read(Reader* reader) override {
        if (!read_fixed_start(reader, kSize)) return false;
        if (sizeof(T) == 2)
            value_ = static_cast<T>(read_be16(reader));
        else
            value_ = static_cast<T>(read_be32(reader));
        return check_end(reader);
    }

    void write(FILE* stream) override {
        write_header(stream);
        if (sizeof(T) == 2)
            write_be16(stream, static_cast<uint16_t>(value_));
        else
            write_be32(stream, static_cast<uint32_t>(value_));
    }

protected:
    OneValueAtom(int id, long long position, long long size, MOVAtom* parent, T value)
        : MOVAtom(id, position, size, parent), value_(value) {}

    T value_;
};
