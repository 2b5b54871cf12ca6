// Field atom ("fiel"): field count and dominance of the pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class FIELAtom : public MOVAtom {
public:
    // The header plus the two one-byte fields, leaving 8 bytes for the header.
    static constexpr long long kSize = 10;
    FIELAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    uint8_t get_field_count() const { return count_; }
    uint8_t get_field_dominance() const { return dominance_; }
    // Both setters store the byte as given, with no range check, and leave the atom's size as it
    // is.
    void set_field_count(unsigned char v) { count_ = v; }
    void set_field_dominance(unsigned char v) { dominance_ = v; }

private:
    uint8_t count_ = 0;
    uint8_t dominance_ = 0;
};
