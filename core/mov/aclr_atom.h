// DNx vendor atom ("ACLR"): colour range (1 video, 2 full).
#pragma once

#include <memory>

#include "mov/dnx_value_atom.h"

class ACLRAtom : public DNXValueAtom {
public:
    ACLRAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    int get_range() const { return value_; }
    void set_range(int v) { value_ = v; }
};
