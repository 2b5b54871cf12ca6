// The movie atom: a container that also keeps its tracks in order. Tracks
// are not registered in the child map, so get_child("trak") yields null;
// use get_track().
#pragma once

#include "mov/atom.h"

class MOOVAtom : public MOVAtom {
public:
    MOOVAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // Null when index is not below tracks_count().
    MOVAtom* get_track(unsigned long index) const;
    unsigned long tracks_count() const;
    // Inserts the track after the last track, registers nothing, and grows
    // this atom and every ancestor by the track's size.
    void add_track(std::shared_ptr<MOVAtom> trak);

private:
    // Tracks that are still children (an erase elsewhere may have taken one
    // out), recomputed only after the children changed.
    const std::vector<MOVAtom*>& live_tracks() const;

    std::vector<MOVAtom*> tracks_;
    mutable std::vector<MOVAtom*> live_;
    mutable unsigned long long live_edits_ = ~0ull;
};
