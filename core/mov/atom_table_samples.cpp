// Sample-table, sample-entry, media-header and image-description atoms.
#include "mov/atom_factory.h"
#include "mov/fourcc.h"

void register_sample_atoms(AtomFactory& f) {
    using mov::fourcc;
    (void)f;
    // "prfl", "vmhd", "smhd", "stsd", "c708", "c608", "colr", "clap", "stts",
    // "stsc", "stsz", "stco", "co64", "fiel", "wave", "frma", "enda", "name",
    // "gama", "clli", "mdcv", "pasp", "ADHR", "ACLR", "APRG", "in24", "sowt",
    // "twos", "lpcm", "fl32"
}

// Consulted first for the entries of a sample-description atom.
void register_stsd_entry_atoms(AtomFactory& f) {
    using mov::fourcc;
    (void)f;
    // "tmcd" -> timecode sample entry
}
