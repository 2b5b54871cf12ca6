// Content-light-level atom ("clli"): maximum content and maximum
// frame-average light level in cd/m2.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class CLLIAtom : public MOVAtom {
public:
    static constexpr long long kSize = 12;
    CLLIAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    void get_levels(int* max_content, int* max_frame_average) const;
    // Each value is kept in 16 bits.
    void set_levels(int max_content, int max_frame_average);

private:
    uint16_t max_content_ = 1000;
    uint16_t max_frame_average_ = 400;
};
