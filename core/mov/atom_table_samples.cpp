// Sample-table, sample-entry, media-header and image-description atoms.
#include "mov/atom_factory.h"
#include "mov/fourcc.h"

#include "mov/aclr_atom.h"
#include "mov/adhr_atom.h"
#include "mov/aprg_atom.h"
#include "mov/audio_atom.h"
#include "mov/clap_atom.h"
#include "mov/clcp_atom.h"
#include "mov/clli_atom.h"
#include "mov/colr_atom.h"
#include "mov/enda_atom.h"
#include "mov/fiel_atom.h"
#include "mov/frma_atom.h"
#include "mov/gama_atom.h"
#include "mov/mdcv_atom.h"
#include "mov/name_atom.h"
#include "mov/pasp_atom.h"
#include "mov/prfl_atom.h"
#include "mov/smhd_atom.h"
#include "mov/stco_atom.h"
#include "mov/stsc_atom.h"
#include "mov/stsd_atom.h"
#include "mov/stsz_atom.h"
#include "mov/stts_atom.h"
#include "mov/tmcd_data_atom.h"
#include "mov/vmhd_atom.h"
#include "mov/wave_atom.h"

// Maps each FourCC to a create function. Several FourCCs share a class: both caption entries use
// CLCPAtom, stco and co64 use STCOAtom, and the eight sound FourCCs use AudioAtom. The FourCC
// itself is passed to create as the id, so a shared class can tell its forms apart.
void register_sample_atoms(AtomFactory& f) {
    using mov::fourcc;
    f.add_main(fourcc("prfl"), &PRFLAtom::create);
    f.add_main(fourcc("vmhd"), &VMHDAtom::create);
    f.add_main(fourcc("smhd"), &SMHDAtom::create);
    f.add_main(fourcc("stsd"), &STSDAtom::create);
    f.add_main(fourcc("c708"), &CLCPAtom::create);
    f.add_main(fourcc("c608"), &CLCPAtom::create);
    f.add_main(fourcc("colr"), &COLRAtom::create);
    f.add_main(fourcc("clap"), &CLAPAtom::create);
    f.add_main(fourcc("stts"), &STTSAtom::create);
    f.add_main(fourcc("stsc"), &STSCAtom::create);
    f.add_main(fourcc("stsz"), &STSZAtom::create);
    f.add_main(fourcc("stco"), &STCOAtom::create);
    // co64 is created by the same class as stco.
    f.add_main(fourcc("co64"), &STCOAtom::create);
    f.add_main(fourcc("fiel"), &FIELAtom::create);
    f.add_main(fourcc("wave"), &WAVEAtom::create);
    f.add_main(fourcc("frma"), &FRMAAtom::create);
    f.add_main(fourcc("enda"), &ENDAAtom::create);
    f.add_main(fourcc("name"), &NAMEAtom::create);
    f.add_main(fourcc("gama"), &GAMAAtom::create);
    f.add_main(fourcc("clli"), &CLLIAtom::create);
    f.add_main(fourcc("mdcv"), &MDCVAtom::create);
    f.add_main(fourcc("pasp"), &PASPAtom::create);
    f.add_main(fourcc("ADHR"), &ADHRAtom::create);
    f.add_main(fourcc("ACLR"), &ACLRAtom::create);
    f.add_main(fourcc("APRG"), &APRGAtom::create);
    // AudioAtom::read picks bits per sample, float and byte order from this id, so adding a sound
    // FourCC here may also need a case there.
    f.add_main(fourcc("in24"), &AudioAtom::create);
    f.add_main(fourcc("sowt"), &AudioAtom::create);
    f.add_main(fourcc("twos"), &AudioAtom::create);
    f.add_main(fourcc("lpcm"), &AudioAtom::create);
    f.add_main(fourcc("fl32"), &AudioAtom::create);
    f.add_main(fourcc("fl64"), &AudioAtom::create);
    f.add_main(fourcc("in32"), &AudioAtom::create);
    // The trailing space is part of the four-character code.
    f.add_main(fourcc("raw "), &AudioAtom::create);
}

// Consulted first for the entries of a sample-description atom.
void register_stsd_entry_atoms(AtomFactory& f) {
    using mov::fourcc;
    // The structure table maps tmcd to NOPROPAtom through add_main. This stsd entry is what gives
    // a timecode sample entry its own data class.
    f.add_stsd(fourcc("tmcd"), &TMCDDataAtom::create);
}
