// Profile atom ("prfl", in the movie atom): records of four words, kept
// as read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mov/atom.h"

class PRFLAtom : public MOVAtom {
public:
    PRFLAtom(long long position, long long size, MOVAtom* parent);
    ~PRFLAtom() override;
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    using Record = std::array<uint32_t, 4>;
    const std::vector<Record>& records() const { return records_; }

private:
    std::vector<Record> records_;
};
