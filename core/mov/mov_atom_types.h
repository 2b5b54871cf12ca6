// The atom classes the file model works with, and small helpers over them.
#pragma once

#include "mov/aclr_atom.h"
#include "mov/adhr_atom.h"
#include "mov/alis_atom.h"
#include "mov/aprg_atom.h"
#include "mov/atom.h"
#include "mov/atom_factory.h"
#include "mov/audio_atom.h"
#include "mov/clap_atom.h"
#include "mov/clli_atom.h"
#include "mov/colr_atom.h"
#include "mov/dref_atom.h"
#include "mov/elst_atom.h"
#include "mov/fiel_atom.h"
#include "mov/filler_atoms.h"
#include "mov/fourcc.h"
#include "mov/gama_atom.h"
#include "mov/gmin_atom.h"
#include "mov/hdlr_atom.h"
#include "mov/mdat_atom.h"
#include "mov/mdcv_atom.h"
#include "mov/mdhd_atom.h"
#include "mov/moov_atom.h"
#include "mov/mov_meta.h"
#include "mov/mvhd_atom.h"
#include "mov/name_atom.h"
#include "mov/noprop_atom.h"
#include "mov/pasp_atom.h"
#include "mov/reader.h"
#include "mov/stco_atom.h"
#include "mov/stsc_atom.h"
#include "mov/stsd_atom.h"
#include "mov/stsz_atom.h"
#include "mov/stts_atom.h"
#include "mov/tcmi_atom.h"
#include "mov/tkhd_atom.h"
#include "mov/tmcd_data_atom.h"

// Bytes a top-level atom takes in the file when written now: a media-data
// atom counts the bytes appended to it.
inline long long current_length(const MOVAtom* atom) {
    if (auto* media = dynamic_cast<const MDATAtom*>(atom)) return media->total_size();
    return atom->size();
}
