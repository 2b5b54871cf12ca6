// Handler reference. The name is kept as the bytes read, so an unchanged
// handler is written back byte for byte whatever its name layout (counted
// string, terminated or unterminated C string, padding).
#pragma once

#include "mov/atom.h"

#include <string>

class HDLRAtom : public MOVAtom {
public:
    // Built in memory: "mhlr"/"tmcd", manufacturer "appl", component flags 1, empty name.
    HDLRAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_type() const { return type_; }
    int get_sub_type() const { return sub_type_; }
    void set_type(int t) { type_ = t; }
    void set_sub_type(int t) { sub_type_ = t; }
    int get_manufacturer() const { return manufacturer_; }
    std::string get_name() const { return name_; }

private:
    int type_;
    int sub_type_;
    int manufacturer_;
    uint32_t component_flags_ = 1;
    uint32_t component_flags_mask_ = 0;
    std::string name_;
    std::vector<unsigned char> name_bytes_;  // as read; empty for a handler built in memory
    bool from_file_ = false;
};
