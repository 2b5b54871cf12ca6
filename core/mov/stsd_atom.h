// Sample-description atom ("stsd"): the sample entries of a track.
#pragma once

#include <memory>

#include "mov/atom.h"

class STSDAtom : public MOVAtom {
public:
    STSDAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // The first sample entry, or null.
    MOVAtom* get_sub_atom();
    // Its FourCC, or 0.
    int get_sub_atom_id();

private:
    // Whether the media handler above (stbl/minf/mdia) says "vide".
    bool video_handler() const;
};
