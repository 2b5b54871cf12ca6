// DNx vendor atom ("ACLR"): colour range (1 video, 2 full).
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class ACLRAtom : public MOVAtom {
public:
    static constexpr long long kSize = 24;
    ACLRAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_range() const { return value_; }
    void set_range(int v) { value_ = v; }

private:
    uint32_t tag_;
    uint32_t version_tag_;
    int32_t value_ = 1;
    uint32_t reserved_ = 0;
};
