// DNx vendor atom ("APRG"): picture order (1 progressive, 2 interlaced).
#pragma once

#include <memory>

#include "mov/dnx_value_atom.h"

class APRGAtom : public DNXValueAtom {
public:
    APRGAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    int get_order() const { return value_; }
    void set_order(int v) { value_ = v; }
};
