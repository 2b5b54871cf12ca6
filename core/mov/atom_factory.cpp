/*
 * Holds the process-wide FourCC-to-constructor tables, which the registration functions fill once
 * on the first call to instance(), and picks a constructor for each atom being read. create_atom
 * and create_stsd_sub_atom both match AtomCreateFn; they differ only in whether the
 * sample-description table is tried first.
 */
#include "mov/atom_factory.h"

AtomFactory& AtomFactory::instance() {
    static AtomFactory factory;
    return factory;
}

AtomFactory::AtomFactory() {
    fill_main_factory();
    fill_stsd_factory();
}

void AtomFactory::fill_main_factory() {
    register_structure_atoms(*this);
    register_sample_atoms(*this);
}

void AtomFactory::fill_stsd_factory() { register_stsd_entry_atoms(*this); }

void AtomFactory::add_main(int id, AtomCreateFn create) {
    // A null constructor is also recorded as a duplicate and not stored.
    if (!create || !main_.emplace(id, create).second) duplicates_.push_back(id);
}

void AtomFactory::add_stsd(int id, AtomCreateFn create) {
    if (!create || !stsd_.emplace(id, create).second) duplicates_.push_back(id);
}

std::shared_ptr<MOVAtom> AtomFactory::create(int id, long long position, long long size, MOVAtom* parent,
                                             bool stsd) const {
    // Tried first, so an entry's FourCC maps to its sample-description class even when the main
    // table also has that FourCC.
    if (stsd) {
        auto it = stsd_.find(id);
        if (it != stsd_.end()) return it->second(id, position, size, parent);
    }
    auto it = main_.find(id);
    if (it != main_.end()) return it->second(id, position, size, parent);
    // Any FourCC in neither table becomes a raw MOVAtom.
    return MOVAtom::create(id, position, size, parent);
}

std::shared_ptr<MOVAtom> create_atom(int id, long long position, long long size, MOVAtom* parent) {
    return AtomFactory::instance().create(id, position, size, parent, false);
}

std::shared_ptr<MOVAtom> create_stsd_sub_atom(int id, long long position, long long size, MOVAtom* parent) {
    return AtomFactory::instance().create(id, position, size, parent, true);
}
