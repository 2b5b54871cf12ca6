// Sample-to-chunk atom ("stsc"): runs of chunks with the same number of
// samples, and the lookup from a sample to its chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mov/atom.h"

class STSCAtom : public MOVAtom {
public:
    struct Entry {
        uint32_t first_chunk;        // counted from 1
        uint32_t samples_per_chunk;
        uint32_t description;
    };
    // Where one sample lies.
    struct Location {
        uint32_t chunk;              // counted from 0
        uint32_t first_sample;       // first sample of that chunk
        uint32_t samples_per_chunk;  // of the run the chunk belongs to
    };

    STSCAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // Low 32 bits: the chunk index; high 32 bits: the chunk's first sample.
    // 0 when no run holds the sample.
    unsigned long long get_chunk_number(unsigned sample) const;
    // Low 32 bits: samples per chunk of the run; high 32 bits: the chunk's
    // first sample. 0 when no run holds the sample.
    unsigned long long get_chunk_samples(unsigned sample) const;
    // The same lookup, telling "no run holds it" apart from chunk 0.
    bool locate(unsigned sample, Location* out) const;
    // Appends the next run; the atom grows by its 12 bytes.
    void add_record(unsigned samples_per_chunk);

    unsigned entries() const { return static_cast<unsigned>(entries_.size()); }
    const Entry& entry(unsigned i) const { return entries_[i]; }
    // False when the first chunks go backwards or the sample numbers pass
    // 32 bits: such a table is kept for writing back but locates nothing.
    bool consistent() const { return consistent_; }

private:
    void index();

    std::vector<Entry> entries_;
    // First sample of each run, then 0xFFFFFFFF.
    std::vector<uint32_t> first_samples_;
    bool consistent_ = true;
};
