// File-level, movie and track structure atoms.
#include "mov/atom_factory.h"
#include "mov/fourcc.h"

#include "mov/dref_atom.h"
#include "mov/elst_atom.h"
#include "mov/filler_atoms.h"
#include "mov/ftyp_atom.h"
#include "mov/hdlr_atom.h"
#include "mov/mdat_atom.h"
#include "mov/mdhd_atom.h"
#include "mov/moov_atom.h"
#include "mov/mvhd_atom.h"
#include "mov/noprop_atom.h"
#include "mov/tkhd_atom.h"

// Maps the file-level and container FourCCs. Plain containers such as trak, mdia, minf, dinf,
// gmhd, stbl, edts, tapt and tmcd all become NOPROPAtom. mdat, wide, free and skip are the FourCCs
// may_overrun_file accepts at top level.
void register_structure_atoms(AtomFactory& f) {
    using mov::fourcc;
    f.add_main(fourcc("mdat"), &MDATAtom::create);
    f.add_main(fourcc("wide"), &WIDEAtom::create);
    f.add_main(fourcc("free"), &FREEAtom::create);
    f.add_main(fourcc("skip"), &SKIPAtom::create);
    f.add_main(fourcc("ftyp"), &FTYPAtom::create);
    f.add_main(fourcc("moov"), &MOOVAtom::create);
    f.add_main(fourcc("mvhd"), &MVHDAtom::create);
    f.add_main(fourcc("trak"), &NOPROPAtom::create);
    f.add_main(fourcc("tkhd"), &TKHDAtom::create);
    f.add_main(fourcc("edts"), &NOPROPAtom::create);
    f.add_main(fourcc("mdia"), &NOPROPAtom::create);
    f.add_main(fourcc("tapt"), &NOPROPAtom::create);
    f.add_main(fourcc("elst"), &ELSTAtom::create);
    f.add_main(fourcc("mdhd"), &MDHDAtom::create);
    f.add_main(fourcc("hdlr"), &HDLRAtom::create);
    f.add_main(fourcc("minf"), &NOPROPAtom::create);
    f.add_main(fourcc("dinf"), &NOPROPAtom::create);
    f.add_main(fourcc("gmhd"), &NOPROPAtom::create);
    f.add_main(fourcc("dref"), &DREFAtom::create);
    f.add_main(fourcc("stbl"), &NOPROPAtom::create);
    // Outside a sample description, tmcd is read as a container. register_stsd_entry_atoms
    // supplies the sample-entry form.
    f.add_main(fourcc("tmcd"), &NOPROPAtom::create);
}
