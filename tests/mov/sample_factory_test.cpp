// The factory entries of the sample-table, sample-entry and image atoms.
#include "mov/aclr_atom.h"
#include "mov/adhr_atom.h"
#include "mov/aprg_atom.h"
#include "mov/atom_factory.h"
#include "mov/audio_atom.h"
#include "mov/clap_atom.h"
#include "mov/clcp_atom.h"
#include "mov/clli_atom.h"
#include "mov/colr_atom.h"
#include "mov/enda_atom.h"
#include "mov/fiel_atom.h"
#include "mov/fourcc.h"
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

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <typeinfo>

using mov::fourcc;

namespace {

// Both the main factory and the sample-description factory must build the listed class for each
// FourCC, passing the id, position and size through unchanged.
TEST(SampleAtomFactory, EveryFourCCGetsItsClassAndKeepsItsFourCC) {
    struct Case {
        const char* id;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"prfl", typeid(PRFLAtom)}, {"vmhd", typeid(VMHDAtom)}, {"smhd", typeid(SMHDAtom)},
        {"stsd", typeid(STSDAtom)}, {"c708", typeid(CLCPAtom)}, {"c608", typeid(CLCPAtom)},
        {"colr", typeid(COLRAtom)}, {"clap", typeid(CLAPAtom)}, {"stts", typeid(STTSAtom)},
        {"stsc", typeid(STSCAtom)}, {"stsz", typeid(STSZAtom)}, {"stco", typeid(STCOAtom)},
        {"co64", typeid(STCOAtom)}, {"fiel", typeid(FIELAtom)}, {"wave", typeid(WAVEAtom)},
        {"frma", typeid(FRMAAtom)}, {"enda", typeid(ENDAAtom)}, {"name", typeid(NAMEAtom)},
        {"gama", typeid(GAMAAtom)}, {"clli", typeid(CLLIAtom)}, {"mdcv", typeid(MDCVAtom)},
        {"pasp", typeid(PASPAtom)}, {"ADHR", typeid(ADHRAtom)}, {"ACLR", typeid(ACLRAtom)},
        {"APRG", typeid(APRGAtom)}, {"in24", typeid(AudioAtom)}, {"sowt", typeid(AudioAtom)},
        {"twos", typeid(AudioAtom)}, {"lpcm", typeid(AudioAtom)}, {"fl32", typeid(AudioAtom)},
        {"fl64", typeid(AudioAtom)}, {"in32", typeid(AudioAtom)}, {"raw ", typeid(AudioAtom)},
        // Built only in memory for a new timecode track; from a file they stay raw.
        {"gmin", typeid(MOVAtom)}, {"tcmi", typeid(MOVAtom)},
        // Video entries are chosen by the sample description, not by FourCC.
        {"apch", typeid(MOVAtom)},
    };
    for (const Case& c : cases) {
        // Each id is a four-character literal plus its terminator, so viewing it as char[5]
        // matches fourcc's array parameter.
        const int id = fourcc(*reinterpret_cast<const char(*)[5]>(c.id));
        for (bool in_stsd : {false, true}) {
            SCOPED_TRACE(std::string(c.id) + (in_stsd ? " in stsd" : ""));
            // Both factories must give the same answer, so for these FourCCs the
            // sample-description factory gives the same class as the main one.
            auto a = in_stsd ? create_stsd_sub_atom(id, 64, 40, nullptr) : create_atom(id, 64, 40, nullptr);
            ASSERT_TRUE(a);
            // type_info equality is exact: a subclass of the listed class does not match.
            EXPECT_EQ(testsupport::type_of(*a), c.type);
            EXPECT_EQ(a->id(), id);
            EXPECT_EQ(a->position(), 64);
            EXPECT_EQ(a->size(), 40);
        }
    }
}

// The table sizes pin how many keys are registered, so adding a FourCC means changing these
// counts.
TEST(SampleAtomFactory, TablesHoldEveryKeyOnce) {
    const AtomFactory& f = AtomFactory::instance();
    EXPECT_EQ(f.main_size(), 54u);
    EXPECT_EQ(f.stsd_size(), 1u);
    // No FourCC may be registered twice, since a second entry would make the chosen class depend
    // on which entry wins.
    EXPECT_TRUE(f.duplicates().empty());
    // tmcd is checked only through the sample-description factory, where it must give
    // TMCDDataAtom.
    auto entry = create_stsd_sub_atom(mov::atom_id::tmcd, 0, 38, nullptr);
    EXPECT_EQ(testsupport::type_of(*entry), typeid(TMCDDataAtom));
}

}  // namespace
