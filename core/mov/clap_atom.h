// Clean-aperture atom ("clap"): four numerator/denominator pairs. An atom
// of another size than 40 is kept raw and written back unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class CLAPAtom : public MOVAtom {
public:
    static constexpr long long kSize = 40;
    CLAPAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_width_num() const { return v_[0]; }
    int get_width_den() const { return v_[1]; }
    int get_height_num() const { return v_[2]; }
    int get_height_den() const { return v_[3]; }
    int get_hoffset_num() const { return v_[4]; }
    int get_hoffset_den() const { return v_[5]; }
    int get_voffset_num() const { return v_[6]; }
    int get_voffset_den() const { return v_[7]; }
    void set_aperture(int width_num, int width_den, int height_num, int height_den);
    void set_offset(int hoffset_num, int hoffset_den, int voffset_num, int voffset_den);
    // An atom of another size, kept as read: the setters do not reach the
    // file; callers replace such an atom instead.
    bool is_raw() const { return !data_.empty(); }

private:
    int32_t v_[8] = {0, 1, 0, 1, 0, 1, 0, 1};
};
