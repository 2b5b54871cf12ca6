// Video sample entry and the image-description atoms: layouts, defaults of
// new atoms, the atoms kept raw, and write-back.
#include "table_test_util.h"

#include "mov/aclr_atom.h"
#include "mov/adhr_atom.h"
#include "mov/aprg_atom.h"
#include "mov/clap_atom.h"
#include "mov/clli_atom.h"
#include "mov/colr_atom.h"
#include "mov/fiel_atom.h"
#include "mov/fourcc.h"
#include "mov/gama_atom.h"
#include "mov/mdcv_atom.h"
#include "mov/pasp_atom.h"
#include "mov/prfl_atom.h"
#include "mov/video_atom.h"

#include <gtest/gtest.h>

using namespace movtest;

namespace {

// Appends each value with put16, two bytes per value in the listed order, so be16s({1, 1, 1})
// gives six bytes; the payloads below are spelled out field by field this way.
Bytes be16s(std::initializer_list<uint16_t> vs) {
    Bytes b;
    for (uint16_t v : vs) put16(b, v);
    return b;
}
// Same as be16s but with put32, four bytes per value, so the eight values of a clap payload make
// 32 bytes.
Bytes be32s(std::initializer_list<uint32_t> vs) {
    Bytes b;
    for (uint32_t v : vs) put32(b, v);
    return b;
}
// Copies exactly the first four characters and no terminator, so the argument must hold at least
// four; it writes type codes such as "nclc" into payloads.
Bytes text(const char* t) { return Bytes(t, t + 4); }

// Every case must read the same 31-character name, "abc" followed by 28 spaces, yet write the
// field back exactly as stored, whatever its count byte and padding.
TEST(VideoEntry, CompressorNameReadsAs31CharactersAndIsWrittenBackAsStored) {
    struct Case {
        const char* what;
        Bytes field;
    };
    const std::vector<Case> cases = {
        {"count 3, NUL padding", name_field("abc")},
        {"count 31, space padding", name_field("abc" + std::string(28, ' '))},
        // A count past the field must not shift the fields behind it.
        {"count 200", name_field("abc", 200)},
        {"count 0", name_field("abc", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fiel child after the name field shows whether an odd count shifted the parse: if it
        // had, get_child would find no fiel and the write-back would differ.
        const Bytes bytes = video_entry("apch", c.field, atom("fiel", {1, 0}));
        Parsed p = parse_atom(bytes, false, &VideoAtom::create);
        ASSERT_TRUE(p.ok) << atom_read_error();
        auto* v = as<VideoAtom>(p);
        EXPECT_EQ(v->compressor_name(), "abc" + std::string(28, ' '));
        // Width, height and depth are the values video_entry writes into the fixed part; checking
        // them shows that the name field, whatever its count, did not move them.
        EXPECT_EQ(v->width(), 320);
        EXPECT_EQ(v->height(), 180);
        EXPECT_EQ(v->depth(), 24);
        EXPECT_NE(v->get_child(mov::atom_id::fiel), nullptr);
        EXPECT_EQ(written(v), bytes);
    }
}

// The four-byte tail after the children is too short to hold an 8-byte atom header, yet it must
// still come back in the written bytes.
TEST(VideoEntry, ChildrenAndAShortTailAreKept) {
    const Bytes fiel = atom("fiel", {2, 9});
    const Bytes colr = atom("colr", cat({text("nclc"), be16s({1, 1, 1})}));
    const Bytes pasp = atom("pasp", be32s({10, 11}));
    const Bytes name = name_field(std::string(31, 'x'));
    const Bytes tail = {1, 2, 3, 4};
    const Bytes bytes = video_entry("apcn", name, cat({fiel, colr, pasp}), tail);
    Parsed p = parse_atom(bytes, false, &VideoAtom::create);
    ASSERT_TRUE(p.ok) << atom_read_error();
    auto* v = as<VideoAtom>(p);
    // Exactly three children are expected, so the short tail must not be read as a fourth.
    ASSERT_EQ(v->childs(), 3u);
    auto* f = dynamic_cast<FIELAtom*>(v->get_child(mov::atom_id::fiel));
    auto* c = dynamic_cast<COLRAtom*>(v->get_child(mov::atom_id::colr));
    auto* a = dynamic_cast<PASPAtom*>(v->get_child(mov::atom_id::pasp));
    ASSERT_TRUE(f && c && a);
    EXPECT_EQ(f->get_field_count(), 2);
    EXPECT_EQ(f->get_field_dominance(), 9);
    EXPECT_TRUE(c->is_nclc());
    EXPECT_EQ(c->get_primaries(), 1);
    EXPECT_EQ(a->get_h_spacing(), 10);
    EXPECT_EQ(a->get_v_spacing(), 11);
    EXPECT_EQ(written(v), bytes);
}

TEST(VideoEntry, ChildrenThatDoNotFitFailTheEntry) {
    const Bytes name = name_field(std::string(31, 'x'));
    Bytes long_child = atom("fiel", {1, 0});
    // A fiel atom is 10 bytes; raising its size byte to 20 makes it claim ten bytes beyond the end
    // of the entry.
    long_child[3] = 20;  // reaches past the entry
    Bytes short_child = atom("abcd", zeros(4));
    // A size of 4 is below the eight bytes of the child's own header, so the child cannot even
    // hold its type.
    short_child[3] = 4;  // size below its own header
    // The cut-short case is an apch atom of only 48 bytes, with no name field or children. The
    // last case is an 11-byte fiel, a size its own read refuses, and that failure must fail the
    // whole entry.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"child past the end", video_entry("apch", name, long_child)},
        {"child size below 8", video_entry("apch", name, short_child)},
        {"fixed part cut short", atom("apch", zeros(40))},
        {"child fails its own read", video_entry("apch", name, atom("fiel", {1, 0, 0}))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(parse_atom(bytes, false, &VideoAtom::create).ok);
    }
}

TEST(Colr, OtherKindsThanNclcAreKeptRawAndDoNotCount) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t type;
        bool nclc;
        uint16_t primaries;
    };
    // Forty arbitrary bytes as a prof payload; they are never interpreted and must be written back
    // unchanged.
    const Bytes icc_profile(40, 0x5A);
    // Sizes are header plus type plus payload: nclc 8+4+6=18, nclx with its extra byte 19, the
    // prof case 8+4+40=52 and type only 12. The empty case is just its 8-byte header, and its type
    // reads as 0. Only nclc counts as nclc, though both nclx cases still report their primaries.
    const std::vector<Case> cases = {
        {"nclc", atom("colr", cat({text("nclc"), be16s({9, 16, 9})})), mov::fourcc("nclc"), true, 9},
        {"nclx of MP4 writers", atom("colr", cat({text("nclx"), be16s({9, 16, 9}), {0x80}})), mov::fourcc("nclx"),
         false, 9},
        {"18-byte nclx", atom("colr", cat({text("nclx"), be16s({1, 1, 1})})), mov::fourcc("nclx"), false, 1},
        {"ICC profile", atom("colr", cat({text("prof"), icc_profile})), mov::fourcc("prof"), false, 0},
        {"type only", atom("colr", text("rICC")), mov::fourcc("rICC"), false, 0},
        {"empty", Bytes{0, 0, 0, 8, 'c', 'o', 'l', 'r'}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse_atom(c.bytes);
        ASSERT_TRUE(p.ok) << atom_read_error();
        auto* colr = as<COLRAtom>(p);
        ASSERT_NE(colr, nullptr);
        EXPECT_EQ(colr->colour_type(), c.type);
        EXPECT_EQ(colr->is_nclc(), c.nclc);
        EXPECT_EQ(colr->get_primaries(), c.primaries);
        // Every kind, including those not split into fields, must write back the exact bytes it
        // was read from.
        EXPECT_EQ(written(colr), c.bytes);
    }
}

TEST(Colr, SettersReachTheBytesOfEveryLayoutThatHoldsThem) {
    // On an nclx with its trailing byte, the setters succeed and change only the three 16-bit
    // values, leaving the 0x80 byte where it was.
    Parsed nclx = parse_atom(atom("colr", cat({text("nclx"), be16s({1, 1, 1}), {0x80}})));
    auto* x = as<COLRAtom>(nclx);
    EXPECT_TRUE(x->set_primaries(9));
    EXPECT_TRUE(x->set_transfer(16));
    EXPECT_TRUE(x->set_matrix(9));
    EXPECT_EQ(written(x), atom("colr", cat({text("nclx"), be16s({9, 16, 9}), {0x80}})));

    const Bytes icc = atom("colr", cat({text("prof"), Bytes(20, 7)}));
    Parsed prof = parse_atom(icc);
    auto* p = as<COLRAtom>(prof);
    // A prof payload has no primaries field, so the setter reports false, the getter gives 0 and
    // the bytes stay as read.
    EXPECT_FALSE(p->set_primaries(9));
    EXPECT_EQ(p->get_primaries(), 0);
    EXPECT_EQ(written(p), icc);
}

TEST(Clap, NonStandardSizeIsKeptRawWithNoUsableAperture) {
    // An 8-byte header plus ten 32-bit values makes 48 bytes, not the 40 of the default clap, so
    // the atom is kept raw.
    const Bytes bytes = atom("clap", be32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));  // 48 bytes
    Parsed p = parse_atom(bytes);
    ASSERT_TRUE(p.ok);
    auto* clap = as<CLAPAtom>(p);
    EXPECT_TRUE(clap->is_raw());
    // With no usable aperture, every numerator reads -1 over a denominator of 1, and the raw bytes
    // are still written back whole.
    EXPECT_EQ(clap->get_width_num(), -1);
    EXPECT_EQ(clap->get_width_den(), 1);
    EXPECT_EQ(clap->get_height_num(), -1);
    EXPECT_EQ(clap->get_height_den(), 1);
    EXPECT_EQ(clap->get_hoffset_num(), -1);
    EXPECT_EQ(clap->get_hoffset_den(), 1);
    EXPECT_EQ(clap->get_voffset_num(), -1);
    EXPECT_EQ(clap->get_voffset_den(), 1);
    EXPECT_EQ(written(clap), bytes);
}

TEST(Clap, FieldsRoundTripAndSetters) {
    // -4 goes in as its 32-bit two's-complement pattern and must read back as -4, so the offset
    // numerators are signed.
    const Bytes bytes = atom("clap", be32s({1920, 1, 1080, 1, static_cast<uint32_t>(-4), 2, 0, 1}));
    Parsed p = parse_atom(bytes);
    ASSERT_TRUE(p.ok);
    auto* clap = as<CLAPAtom>(p);
    EXPECT_FALSE(clap->is_raw());
    EXPECT_EQ(clap->get_hoffset_num(), -4);
    EXPECT_EQ(written(clap), bytes);
    // Both setters take numerator/denominator pairs, width then height and horizontal then
    // vertical, as the final written payload shows.
    clap->set_aperture(1888, 1, 1062, 1);
    clap->set_offset(3, 1, 5, 1);
    EXPECT_EQ(clap->get_width_num(), 1888);
    EXPECT_EQ(clap->get_hoffset_num(), 3);
    EXPECT_EQ(clap->get_hoffset_den(), 1);
    EXPECT_EQ(clap->get_voffset_num(), 5);
    EXPECT_EQ(clap->get_voffset_den(), 1);
    EXPECT_EQ(written(clap), atom("clap", be32s({1888, 1, 1062, 1, 3, 1, 5, 1})));
}

TEST(ImageAtoms, NewAtomsCarryTheirDefaults) {
    struct Case {
        const char* what;
        AtomCreateFn create;
        int id;
        long long size;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {"colr", &COLRAtom::create, mov::atom_id::colr, 18, cat({text("nclc"), be16s({2, 2, 2})})},
        {"fiel", &FIELAtom::create, mov::atom_id::fiel, 10, {0, 0}},
        {"clap", &CLAPAtom::create, mov::atom_id::clap, 40, be32s({0, 1, 0, 1, 0, 1, 0, 1})},
        {"pasp", &PASPAtom::create, mov::atom_id::pasp, 16, be32s({1, 1})},
        {"gama", &GAMAAtom::create, mov::atom_id::gama, 12, be32s({0x0001CCCC})},
        {"clli", &CLLIAtom::create, mov::atom_id::clli, 12, be16s({1000, 400})},
        {"mdcv", &MDCVAtom::create, mov::atom_id::mdcv, 32,
         cat({be16s({13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}), be32s({10000000, 1})})},
        {"ADHR", &ADHRAtom::create, mov::atom_id::ADHR, 32,
         cat({text("0001"), be32s({1270, 2, 3}), be16s({1, 0, 0, 0})})},
        {"ACLR", &ACLRAtom::create, mov::atom_id::ACLR, 24, cat({text("ACLR"), text("0001"), be32s({1, 0})})},
        {"APRG", &APRGAtom::create, mov::atom_id::APRG, 24, cat({text("APRG"), text("0001"), be32s({1, 0})})},
        {"prfl", &PRFLAtom::create, mov::atom_id::prfl, 16, be32s({0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each atom is created from nothing with the size it must have. The written bytes must
        // equal the header plus the default payload, e.g. mdcv 8 + 8×2 + 2×4 = 32 and ADHR 8 + 4 +
        // 3×4 + 4×2 = 32.
        auto a = c.create(c.id, 0, c.size, nullptr);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->id(), c.id);
        const Bytes out = written(a.get());
        EXPECT_EQ(out, atom(c.what, c.payload));
        EXPECT_EQ(static_cast<long long>(out.size()), c.size);
        // And each reads back to the same bytes.
        Parsed p = parse_atom(out);
        ASSERT_TRUE(p.ok) << atom_read_error();
        EXPECT_EQ(written(p.atom.get()), out);
    }
}

TEST(ImageAtoms, WrongSizesFailTheRead) {
    const std::vector<Bytes> cases = {
        atom("fiel", {1, 0, 0}),      atom("pasp", zeros(4)),  atom("gama", zeros(8)),  atom("clli", zeros(2)),
        atom("mdcv", zeros(20)),      atom("ADHR", zeros(26)), atom("ACLR", zeros(12)), atom("APRG", zeros(20)),
        atom("colr", zeros(11)) /* truncated source below */,
    };
    for (size_t i = 0; i + 1 < cases.size(); ++i) {
        // Bytes 4 to 7 of each case are its type code, so the trace names the atom being refused.
        SCOPED_TRACE(std::string(cases[i].begin() + 4, cases[i].begin() + 8));
        EXPECT_FALSE(parse_atom(cases[i]).ok);
    }
    // A colour atom whose header reaches past the end of the file.
    Bytes cut = atom("colr", cat({text("nclc"), be16s({1, 1, 1})}));
    // The header still claims 18 bytes, but only 14 remain after the cut, so the atom reaches past
    // the end of the data.
    cut.resize(14);
    EXPECT_FALSE(parse_atom(cut).ok);
}

// A fixed-size atom of another size is refused with the size it needs;
// one of the right size that runs past the file is refused for that.
TEST(ImageAtoms, WrongSizesNameTheSizeTheyNeed) {
    const struct {
        const char* type;
        size_t payload;
        const char* reason;
    } cases[] = {
        {"fiel", 3, "size is not 10"},  {"pasp", 4, "size is not 16"},  {"gama", 8, "size is not 12"},
        {"clli", 2, "size is not 12"},  {"mdcv", 20, "size is not 32"}, {"ADHR", 26, "size is not 32"},
        {"ACLR", 12, "size is not 24"}, {"APRG", 20, "size is not 24"}, {"enda", 4, "size is not 10"},
        {"frma", 2, "size is not 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Clearing first makes sure the reason searched for below comes from this read and not an
        // earlier one.
        clear_atom_read_error();
        // Each payload plus the 8-byte header misses the fixed size, e.g. fiel 8+3=11 against 10;
        // enda and frma follow the same rule.
        EXPECT_FALSE(parse_atom(atom(c.type, zeros(c.payload))).ok);
        EXPECT_NE(atom_read_error().find(c.reason), std::string::npos) << atom_read_error();
    }
    Bytes cut = atom("pasp", be32s({1, 1}));
    // The header still says 16, the right pasp size, but only 12 bytes exist, so the refusal must
    // name the overrun rather than the size.
    cut.resize(12);
    clear_atom_read_error();
    EXPECT_FALSE(parse_atom(cut).ok);
    EXPECT_NE(atom_read_error().find("reaches past the end of the file"), std::string::npos) << atom_read_error();
}

TEST(ImageAtoms, FieldsRoundTripAndSettersKeepTheirWidth) {
    Parsed clli = parse_atom(atom("clli", be16s({4000, 1000})));
    ASSERT_TRUE(clli.ok);
    int content = 0, average = 0;
    as<CLLIAtom>(clli)->get_levels(&content, &average);
    EXPECT_EQ(content, 4000);
    EXPECT_EQ(average, 1000);
    // 70000 does not fit in 16 bits: 70000 − 65536 = 4464, so the setter keeps only the low 16
    // bits of each level.
    as<CLLIAtom>(clli)->set_levels(70000, 5);
    as<CLLIAtom>(clli)->get_levels(&content, &average);
    EXPECT_EQ(content, 4464);
    EXPECT_EQ(average, 5);

    const Bytes mdcv = atom("mdcv", cat({be16s({1, 2, 3, 4, 5, 6, 7, 8}), be32s({9, 10})}));
    Parsed m = parse_atom(mdcv);
    ASSERT_TRUE(m.ok);
    unsigned short prim[6], white[2];
    unsigned int lum[2];
    // The eight 16-bit values fill the six primaries and then the two white-point values, and the
    // two 32-bit values are the luminances, so prim[5] is 6 and white[1] is 8.
    as<MDCVAtom>(m)->get_values(prim, white, lum);
    EXPECT_EQ(prim[5], 6);
    EXPECT_EQ(white[1], 8);
    EXPECT_EQ(lum[0], 9u);
    EXPECT_EQ(lum[1], 10u);
    EXPECT_EQ(written(m.atom.get()), mdcv);

    const Bytes adhr = atom("ADHR", cat({text("0002"), be32s({1274, 0, 2}), be16s({0, 1, 1, 0xFFFF})}));
    Parsed a = parse_atom(adhr);
    ASSERT_TRUE(a.ok);
    int three[3];
    short four[4];
    as<ADHRAtom>(a)->get_adhr(three, four);
    EXPECT_EQ(three[0], 1274);
    // 0xFFFF in a 16-bit field reads back as -1, so the four short values are signed.
    EXPECT_EQ(four[3], -1);
    const int new_three[3] = {1271, 1, 1};
    const short new_four[4] = {1, 3, 0, 0};
    // set_adhr replaces the three 32-bit values and then the four 16-bit values, in that order.
    as<ADHRAtom>(a)->set_adhr(new_three, new_four);
    // The version tag read stays as it was.
    EXPECT_EQ(written(a.atom.get()), atom("ADHR", cat({text("0002"), be32s({1271, 1, 1}), be16s({1, 3, 0, 0})})));

    Parsed g = parse_atom(atom("gama", be32s({0x00023333})));
    EXPECT_EQ(as<GAMAAtom>(g)->get_gama(), 0x00023333u);
    Parsed r = parse_atom(atom("ACLR", cat({text("ACLR"), text("0001"), be32s({2, 0})})));
    EXPECT_EQ(as<ACLRAtom>(r)->get_range(), 2);
    Parsed o = parse_atom(atom("APRG", cat({text("APRG"), text("0001"), be32s({2, 0})})));
    EXPECT_EQ(as<APRGAtom>(o)->get_order(), 2);
}

TEST(Prfl, RecordsRoundTripAndCountsAreBounded) {
    // A count of 2 is followed by two records of four 32-bit values each; records()[1][3] is the
    // last value of the second record.
    const Bytes bytes = full_atom("prfl", 0, 0, cat({be32s({2}), be32s({1, 2, 3, 4}), be32s({5, 6, 7, 8})}));
    Parsed p = parse_atom(bytes);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(as<PRFLAtom>(p)->records().size(), 2u);
    EXPECT_EQ(as<PRFLAtom>(p)->records()[1][3], 8u);
    EXPECT_EQ(written(p.atom.get()), bytes);
    // A count of 3 with only one record present fails. So does a count of 0x10000000 with no
    // records, which would need 0x10000000 × 16 = 2^32 bytes, so the count is bounded by the bytes
    // actually there.
    EXPECT_FALSE(parse_atom(full_atom("prfl", 0, 0, cat({be32s({3}), be32s({1, 2, 3, 4})}))).ok);
    EXPECT_FALSE(parse_atom(full_atom("prfl", 0, 0, be32s({0x10000000}))).ok);
}

}  // namespace
