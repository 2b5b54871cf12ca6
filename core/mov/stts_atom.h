// Time-to-sample atom ("stts"): how long each sample lasts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mov/atom.h"

class STTSAtom : public MOVAtom {
public:
    STTSAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // Duration of one sample; 0 beyond the table.
    unsigned get_sample_duration(unsigned sample) const;
    // Appends a run of one sample; the atom grows by its 8 bytes.
    void add_entry(unsigned duration);
    unsigned entries() const { return static_cast<unsigned>(entries_.size()); }

private:
    struct Entry {
        uint32_t end;       // samples of this and all earlier runs
        uint32_t duration;
    };
    std::vector<Entry> entries_;
};
