// FourCC -> atom class. A FourCC in neither table becomes a plain MOVAtom
// whose payload is kept raw and written back unchanged. The sample-description
// table is consulted first for the entries of an "stsd".
#pragma once

#include "mov/atom.h"

#include <unordered_map>
#include <vector>

class AtomFactory {
public:
    static AtomFactory& instance();

    std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent, bool stsd) const;

    // First registration of a FourCC wins; a second one is recorded as a
    // duplicate (a bug that the tests catch) and ignored.
    void add_main(int id, AtomCreateFn create);
    void add_stsd(int id, AtomCreateFn create);

    bool has_main(int id) const { return main_.count(id) != 0; }
    bool has_stsd(int id) const { return stsd_.count(id) != 0; }
    size_t main_size() const { return main_.size(); }
    size_t stsd_size() const { return stsd_.size(); }
    const std::vector<int>& duplicates() const { return duplicates_; }

private:
    AtomFactory();
    void fill_main_factory();
    void fill_stsd_factory();

    std::unordered_map<int, AtomCreateFn> main_;
    std::unordered_map<int, AtomCreateFn> stsd_;
    std::vector<int> duplicates_;
};

std::shared_ptr<MOVAtom> create_atom(int id, long long position, long long size, MOVAtom* parent);
std::shared_ptr<MOVAtom> create_stsd_sub_atom(int id, long long position, long long size, MOVAtom* parent);

// Registration tables, one per group of atom classes, each in its own source
// file: adding an atom type is one line there.
void register_structure_atoms(AtomFactory& factory);  // atom_table_structure.cpp
void register_sample_atoms(AtomFactory& factory);     // atom_table_samples.cpp
void register_stsd_entry_atoms(AtomFactory& factory); // atom_table_samples.cpp
