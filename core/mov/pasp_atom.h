// Pixel-aspect atom ("pasp"): horizontal and vertical spacing.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class PASPAtom : public MOVAtom {
public:
    // 8 header bytes plus two 4-byte spacings; read passes this size to read_fixed_start.
    static constexpr long long kSize = 16;
    PASPAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_h_spacing() const { return h_; }
    int get_v_spacing() const { return v_; }
    void set_h_spacing(int v) { h_ = v; }
    void set_v_spacing(int v) { v_ = v; }

private:
    // The 1:1 defaults apply to an atom built in code rather than read from a source.
    int32_t h_ = 1;
    int32_t v_ = 1;
};
