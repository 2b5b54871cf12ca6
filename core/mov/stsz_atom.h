// Sample-size atom ("stsz"): one size for every sample, or a size per
// sample.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mov/atom.h"

class STSZAtom : public MOVAtom {
public:
    STSZAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // The sample count field.
    unsigned entries_count() const { return count_; }
    // The fixed size for any sample number; otherwise the table entry, 0
    // past its end.
    unsigned get_sample_size(unsigned long sample) const;
    bool is_fixed_size() const { return sample_size_ != 0; }
    // Adds delta to one table entry (32-bit wrap-around); nothing for a
    // fixed size or a sample past the table.
    void fix_frame(unsigned long sample, int delta);
    // Fixed size `size`, one sample more; the byte size stays as built.
    void add_fixed_entry(unsigned size);
    // Rewrites the size table in place at the offset the atom was read
    // from. False when the stream cannot be placed or written.
    bool save_table(FILE* stream) const;

private:
    uint32_t sample_size_ = 0;
    uint32_t count_ = 0;
    std::vector<uint32_t> sizes_;
};
