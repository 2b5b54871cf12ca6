// Colour atom ("colr"). The 18-byte "nclc" form is parsed into its three
// code points; any other form (the 19-byte "nclx" of MP4 writers, an ICC
// profile) is kept as raw bytes and written back unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class COLRAtom : public MOVAtom {
public:
    COLRAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    uint16_t get_primaries() const { return primaries_; }
    uint16_t get_transfer() const { return transfer_; }
    uint16_t get_matrix() const { return matrix_; }
    // False (nothing changes) on a raw atom without the nclc/nclx layout.
    bool set_primaries(unsigned short v);
    bool set_transfer(unsigned short v);
    bool set_matrix(unsigned short v);

    // The colour type FourCC ("nclc", "nclx", "prof", ...); 0 when the
    // atom is too short to hold one.
    uint32_t colour_type() const { return type_; }
    // An 18-byte "nclc" atom: the only form whose values the getters stand
    // for in the metadata record. Callers treat any other colour atom as
    // absent (it keeps its bytes).
    bool is_nclc() const;
    // Kept as read, in another form than 18 bytes.
    bool is_raw() const { return raw_; }

private:
    bool set_value(uint16_t* field, unsigned offset, unsigned short v);
    // The nclc layout, or a raw nclc/nclx atom long enough to hold it.
    bool has_code_points() const;

    bool raw_ = false;

    uint32_t type_;
    uint16_t primaries_ = 2;
    uint16_t transfer_ = 2;
    uint16_t matrix_ = 2;
};
