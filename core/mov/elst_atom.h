// Edit list. Version 0 entries are 12 bytes; version 1 entries (64-bit
// duration and media time) are 20 bytes. The entry count must match the
// atom's size exactly.
#pragma once

#include "mov/atom.h"

class ELSTAtom : public MOVAtom {
public:
    struct Entry {
        unsigned long long duration;
        unsigned long long media_time;  // raw bits; -1 (all ones) marks an empty edit
        unsigned rate;                  // 16.16
    };

    ELSTAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    unsigned entries() const { return static_cast<unsigned>(entries_.size()); }
    // 0 when i is not below entries().
    unsigned long long entry_duration(unsigned i) const { return i < entries_.size() ? entries_[i].duration : 0; }
    unsigned long long entry_time(unsigned i) const { return i < entries_.size() ? entries_[i].media_time : 0; }
    unsigned entry_rate(unsigned i) const { return i < entries_.size() ? entries_[i].rate : 0; }
    // Appends {duration, 0, 1.0}; the atom grows by one entry (no propagation).
    void add_entry(unsigned duration);

private:
    unsigned entry_bytes() const { return version_ == 1 ? 20u : 12u; }

    std::vector<Entry> entries_;
};
