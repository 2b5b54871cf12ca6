// The media-data atom. Its payload is never loaded: writing rewrites only
// the header and appends the bytes added with extend().
#pragma once

#include "mov/atom.h"

class MDATAtom : public MOVAtom {
public:
    MDATAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;
    void grow(long long delta, bool propagate) override;

    void extend(const void* bytes, long long n);
    // File offset at which the next appended byte will land.
    long long offset() const;

    bool large() const { return header_size_ == 16; }
    // Bytes of the atom present in the file, header included.
    long long stored_size() const { return stored_size_; }
    // Total that the next write puts into the header.
    long long total_size() const { return stored_size_ + static_cast<long long>(data_.size()); }

private:
    long long stored_size_;
};
