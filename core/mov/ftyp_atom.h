// File type: major brand, minor version, compatible brands.
#pragma once

#include "mov/atom.h"

class FTYPAtom : public MOVAtom {
public:
    FTYPAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // The major brand as a FourCC int, comparable with constants such as mov::atom_id::qt__.
    int major_brand() const { return major_brand_; }
    uint32_t minor_version() const { return minor_version_; }
    // Compatible brands in file order; empty when the atom is exactly 16 bytes.
    const std::vector<uint32_t>& brands() const { return brands_; }

private:
    int major_brand_ = 0;
    uint32_t minor_version_ = 0;
    std::vector<uint32_t> brands_;
};
