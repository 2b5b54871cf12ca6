// Atom factory: FourCC to class, the sample-description table first.
#include "mov/atom_factory.h"
#include "mov/filler_atoms.h"
#include "mov/fourcc.h"
#include "mov/ftyp_atom.h"
#include "mov/mdat_atom.h"
#include "mov/moov_atom.h"
#include "mov/noprop_atom.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <typeinfo>

using mov::fourcc;

namespace {

TEST(AtomFactoryTest, NoFourCCIsRegisteredTwice) {
    const AtomFactory& f = AtomFactory::instance();
    // The streamed message is built only when the expectation fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(f.duplicates().empty()) << "first duplicate: " << mov::fourcc_text(f.duplicates().front());
}

TEST(AtomFactoryTest, ClassesAndFourCCs) {
    struct Case {
        const char* id;
        const std::type_info& type;
    };
    // Each listed FourCC must give exactly the listed class. The last three are absent from the
    // tables and come back as plain MOVAtom.
    const Case cases[] = {
        {"mdat", typeid(MDATAtom)}, {"free", typeid(FREEAtom)}, {"skip", typeid(SKIPAtom)},
        {"wide", typeid(WIDEAtom)}, {"ftyp", typeid(FTYPAtom)}, {"moov", typeid(MOOVAtom)},
        {"trak", typeid(NOPROPAtom)}, {"edts", typeid(NOPROPAtom)}, {"mdia", typeid(NOPROPAtom)},
        {"tapt", typeid(NOPROPAtom)}, {"minf", typeid(NOPROPAtom)}, {"dinf", typeid(NOPROPAtom)},
        {"gmhd", typeid(NOPROPAtom)}, {"stbl", typeid(NOPROPAtom)}, {"tmcd", typeid(NOPROPAtom)},
        // Not in the tables: kept raw with the FourCC they came with.
        {"alis", typeid(MOVAtom)}, {"udta", typeid(MOVAtom)}, {"\0\0\0\0", typeid(MOVAtom)},
    };
    for (const Case& c : cases) {
        // fourcc takes a five-char array, the four characters plus the terminator, so the pointer
        // is reinterpreted as one.
        const int id = fourcc(*reinterpret_cast<const char(*)[5]>(c.id));
        auto a = create_atom(id, 100, 40, nullptr);
        ASSERT_TRUE(a) << c.id;
        EXPECT_EQ(testsupport::type_of(*a), c.type) << mov::fourcc_text(id);
        EXPECT_EQ(a->id(), id);
        // The position and size passed in come back unchanged, and no children are made until the
        // atom is read.
        EXPECT_EQ(a->position(), 100);
        EXPECT_EQ(a->size(), 40);
        EXPECT_EQ(a->childs(), 0u);
    }
}

TEST(AtomFactoryTest, SampleDescriptionTableFallsThroughToTheMainTable) {
    // Outside a sample description "tmcd" is the container inside "gmhd".
    auto container = create_atom(fourcc("tmcd"), 0, 8, nullptr);
    EXPECT_EQ(testsupport::type_of(*container), typeid(NOPROPAtom));
    auto entry = create_stsd_sub_atom(fourcc("tmcd"), 0, 8, nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), fourcc("tmcd"));
    // The entry's class is checked only when the sample-description table registers tmcd.
    // Otherwise the lookup falls through to the main table.
    if (AtomFactory::instance().has_stsd(fourcc("tmcd"))) {
        EXPECT_NE(testsupport::type_of(*entry), typeid(NOPROPAtom));
    }
    // A FourCC missing from the sample-description table falls through to the main table, here
    // giving MOOVAtom. One missing from both stays a raw MOVAtom.
    auto moov = create_stsd_sub_atom(fourcc("moov"), 0, 8, nullptr);
    EXPECT_EQ(testsupport::type_of(*moov), typeid(MOOVAtom));
    auto raw = create_stsd_sub_atom(fourcc("zzzz"), 0, 8, nullptr);
    EXPECT_EQ(testsupport::type_of(*raw), typeid(MOVAtom));
}

}  // namespace
