// Timecode sample entry, reel name, and the media-information atoms a new
// timecode track carries.
#include "table_test_util.h"

#include "mov/fourcc.h"
#include "mov/gmin_atom.h"
#include "mov/name_atom.h"
#include "mov/noprop_atom.h"
#include "mov/smhd_atom.h"
#include "mov/tcmi_atom.h"
#include "mov/tmcd_data_atom.h"
#include "mov/vmhd_atom.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <string>

using namespace movtest;

namespace {

// The 26 fixed payload bytes of a timecode entry.
Bytes tmcd_fixed(uint32_t flags, uint32_t timescale, uint32_t duration, uint8_t timebase) {
    // Six reserved bytes, data reference index 1, a zero word, flags, timescale, frame duration,
    // the timebase byte and a zero byte: 6+2+4+4+4+4+1+1 = 26 bytes.
    Bytes p = zeros(6);
    put16(p, 1);
    put32(p, 0);
    put32(p, flags);
    put32(p, timescale);
    put32(p, duration);
    p.push_back(timebase);
    p.push_back(0);
    return p;
}

// The payload is the 16-bit text length, the 16-bit language and the text without a terminator, so
// name_atom("R") is 8+4+1 = 13 bytes; a non-negative `length` replaces the text size in the length
// field.
Bytes name_atom(const std::string& text, uint16_t language = 0, int length = -1) {
    Bytes p;
    put16(p, static_cast<uint16_t>(length < 0 ? text.size() : static_cast<size_t>(length)));
    put16(p, language);
    p.insert(p.end(), text.begin(), text.end());
    return atom("name", p);
}

// The sample-description map makes "tmcd" a TMCDDataAtom instead of the container it is elsewhere.
Parsed parse_entry(const Bytes& bytes, const Bytes& trailing = {}) { return parse_atom(bytes, true, nullptr, trailing); }

TEST(TimecodeEntry, NewEntryIsWrittenAs38Bytes) {
    auto a = create_stsd_sub_atom(mov::atom_id::tmcd, 0, TMCDDataAtom::kNewSize, nullptr);
    auto* tmcd = dynamic_cast<TMCDDataAtom*>(a.get());
    ASSERT_NE(tmcd, nullptr);
    tmcd->set_timescale(30000);
    tmcd->set_fame_duration(1001);
    tmcd->set_timebase(30);
    // 8-byte header, 26 fixed bytes with flags 0 and four zero bytes: 8+26+4 = 38.
    EXPECT_EQ(written(tmcd), atom("tmcd", cat({tmcd_fixed(0, 30000, 1001, 30), zeros(4)})));
    // Outside a sample description "tmcd" is the container of "gmhd".
    EXPECT_NE(dynamic_cast<NOPROPAtom*>(create_atom(mov::atom_id::tmcd, 0, 8, nullptr).get()), nullptr);
}

TEST(TimecodeEntry, NameChildrenAndShortTailsAreKept) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string reel;
        int language;
        size_t children;
    };
    const Bytes fixed = tmcd_fixed(0x6, 25, 1, 25);
    const std::vector<Case> cases = {
        {"bare", atom("tmcd", fixed), "", -1, 0},
        {"two-byte tail as ffmpeg writes", atom("tmcd", cat({fixed, zeros(2)})), "", -1, 0},
        {"four-byte tail", atom("tmcd", cat({fixed, {1, 2, 3, 4}})), "", -1, 0},
        {"reel name", atom("tmcd", cat({fixed, name_atom("A001C003", 0x15C7)})), "A001C003", 0x15C7, 1},
        {"reel name and tail", atom("tmcd", cat({fixed, name_atom("R1"), {9, 9, 9, 9}})), "R1", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse_entry(c.bytes);
        ASSERT_TRUE(p.ok) << atom_read_error();
        auto* tmcd = as<TMCDDataAtom>(p);
        ASSERT_NE(tmcd, nullptr);
        EXPECT_EQ(tmcd->drop_frame(), 0x6u);
        EXPECT_EQ(tmcd->timescale(), 25u);
        EXPECT_EQ(tmcd->fame_duration(), 1u);
        EXPECT_EQ(tmcd->timebase(), 25);
        // Only a name atom counts as a child; the raw tails do not.
        EXPECT_EQ(tmcd->childs(), c.children);
        auto* name = dynamic_cast<NAMEAtom*>(tmcd->get_child(mov::atom_id::name));
        if (c.language >= 0) {
            ASSERT_NE(name, nullptr);
            const auto text = name->get_text();
            EXPECT_EQ(std::string(text.begin(), text.end()), c.reel);
            EXPECT_EQ(name->get_language(), c.language);
        } else {
            EXPECT_EQ(name, nullptr);
        }
        // The write-back must be byte-identical, so tails that are not atoms survive the round
        // trip.
        EXPECT_EQ(written(tmcd), c.bytes);
    }
}

TEST(TimecodeEntry, EndsWhereAnotherKindOfAtomBegins) {
    const Bytes fixed = tmcd_fixed(0, 24, 1, 24);
    const Bytes other = atom("free", zeros(4));
    const Bytes bytes = atom("tmcd", cat({fixed, name_atom("R"), other}));
    Parsed p = parse_entry(bytes);
    ASSERT_TRUE(p.ok);
    // The 8-byte header plus 26 fixed bytes is 34, and the 13-byte name makes 47; the entry ends
    // there and the reader stops before the 12-byte "free" atom.
    const long long cut = 34 + static_cast<long long>(name_atom("R").size());
    EXPECT_EQ(p.atom->size(), cut);
    EXPECT_EQ(p.end_position, cut);
    EXPECT_EQ(p.atom->childs(), 1u);
    // Written back, it is the entry without the foreign atom.
    EXPECT_EQ(written(p.atom.get()), atom("tmcd", cat({fixed, name_atom("R")})));
}

TEST(TimecodeEntry, ForeignChildInASampleDescriptionFailsTheFile) {
    // The shortened entry leaves bytes over in its sample description,
    // which is refused rather than misread.
    Bytes stsd_payload;
    put32(stsd_payload, 1);
    const Bytes entry = atom("tmcd", cat({tmcd_fixed(0, 24, 1, 24), atom("abcd", zeros(4))}));
    stsd_payload.insert(stsd_payload.end(), entry.begin(), entry.end());
    // Handler payload: the codes "mhlr" and "tmcd", then three zero words.
    Bytes h;
    put4cc(h, "mhlr");
    put4cc(h, "tmcd");
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    const Bytes file = atom("mdia", cat({full_atom("hdlr", 0, 0, h),
                                         atom("minf", atom("stbl", full_atom("stsd", 0, 0, stsd_payload)))}));
    // The entry is cut before the 12-byte "abcd" atom, so those 12 bytes stay over in "stsd" and
    // the whole tree read yields null.
    EXPECT_EQ(read_tree(file), nullptr);
}

TEST(TimecodeEntry, MalformedEntriesFail) {
    const Bytes fixed = tmcd_fixed(0, 24, 1, 24);
    Bytes long_name = name_atom("REEL");
    // The 16-byte name now claims 60 bytes, while the whole entry is 8+26+16 = 50.
    long_name[3] = 60;  // past the entry
    Bytes tiny_name = name_atom("");
    // A size of 4 is below the 8-byte atom header; eight zero bytes follow, so bytes do remain
    // behind it.
    tiny_name[3] = 4;
    // A length of 10 against 8 text bytes overruns its 20-byte atom, and 20 fixed bytes fall 6
    // short of 26.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"name past the end", atom("tmcd", cat({fixed, long_name}))},
        {"name size below 8", atom("tmcd", cat({fixed, tiny_name, zeros(8)}))},
        {"name length beyond its size", atom("tmcd", cat({fixed, name_atom("ABCDEFGH", 0, 10)}))},
        {"fixed part cut short", atom("tmcd", zeros(20))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(parse_entry(bytes).ok);
    }
}

TEST(TimecodeEntry, EntryPastTheEndOfTheFileIsCutThere) {
    Bytes bytes = atom("tmcd", cat({tmcd_fixed(0, 24, 1, 24), zeros(4)}));
    // The header claims 60 bytes, but with no trailing bytes the reader holds only these 38.
    bytes[3] = 60;  // claims 22 bytes more than there are
    Parsed p = parse_entry(bytes);
    ASSERT_TRUE(p.ok);
    // The size is cut to the 38 bytes that exist, and the read still succeeds.
    EXPECT_EQ(p.atom->size(), 38);
}

TEST(TimecodeEntry, DropFrameFlagTouchesOnlyBitZero) {
    Parsed p = parse_entry(atom("tmcd", cat({tmcd_fixed(0x6, 30000, 1001, 30), zeros(4)})));
    auto* tmcd = as<TMCDDataAtom>(p);
    // From 0x6, setting bit zero gives 0x7 and clearing it gives 0x6 again, with bits 1 and 2
    // untouched.
    tmcd->set_drop_flag(1);
    EXPECT_EQ(tmcd->drop_frame(), 0x7u);
    tmcd->set_drop_flag(0);
    EXPECT_EQ(tmcd->drop_frame(), 0x6u);
    tmcd->set_drop_flag(1);
    EXPECT_EQ(written(tmcd), atom("tmcd", cat({tmcd_fixed(0x7, 30000, 1001, 30), zeros(4)})));
}

TEST(ReelName, SetTextResizesTheNameAndEveryAncestor) {
    // An 8-byte trak holds a 38-byte new entry, which holds a 12-byte empty name: header, length
    // word and language word.
    auto trak = NOPROPAtom::create(mov::atom_id::trak, 0, 8, nullptr);
    auto entry = TMCDDataAtom::create(0, 0, TMCDDataAtom::kNewSize, trak.get());
    auto name = NAMEAtom::create(0, 0, 12, entry.get());
    entry->push_back(name, false);
    trak->push_back(entry, false);
    // 8 + 38 + 12 = 58: the pushes made the name's 12 bytes count both in the entry and in the
    // trak.
    ASSERT_EQ(trak->size(), 8 + 38 + 12);
    auto* n = dynamic_cast<NAMEAtom*>(name.get());

    // The return value is the size change: "REEL1" adds 5, making the name 17, the entry 38+17 =
    // 55 and the trak 8+55 = 63.
    EXPECT_EQ(n->set_text("REEL1", 5), 5);
    EXPECT_EQ(n->size(), 17);
    EXPECT_EQ(entry->size(), 55);
    EXPECT_EQ(trak->size(), 63);
    EXPECT_EQ(written(n), name_atom("REEL1"));

    // Clearing returns -5 and shrinks every level back: name 12, trak 58.
    EXPECT_EQ(n->set_text("", 0), -5);
    EXPECT_EQ(n->size(), 12);
    EXPECT_EQ(trak->size(), 58);

    // A text the 16-bit length cannot say is refused and changes nothing.
    const std::string huge(NAMEAtom::kMaxText + 1, 'x');
    // A refused text returns 0, leaving the size and the text as they were.
    EXPECT_EQ(n->set_text(huge.data(), huge.size()), 0);
    EXPECT_EQ(n->size(), 12);
    EXPECT_TRUE(n->get_text().empty());

    // The language is stored as given, -2 included, without any change of size.
    n->set_language(-2);
    EXPECT_EQ(n->get_language(), -2);
    EXPECT_EQ(n->size(), 12);
}

TEST(TimecodeMediaInfo, NewAtomsCarryTheirDefaults) {
    auto tcmi = TCMIAtom::create(mov::atom_id::tcmi, 0, TCMIAtom::kNewSize, nullptr);
    Bytes p;
    // Ten 16-bit words, then count byte 5 and five letters: 20+1+5 = 26 payload bytes, 38 with the
    // 12-byte full-atom header.
    for (uint16_t w : {22, 0, 12, 0, 65535, 65535, 65535, 0, 0, 0}) put16(p, w);
    p.push_back(5);
    for (char c : std::string("Arial")) p.push_back(static_cast<unsigned char>(c));
    const Bytes qt_form = full_atom("tcmi", 0, 0, p);
    EXPECT_EQ(written(tcmi.get()), qt_form);
    EXPECT_EQ(qt_form.size(), 38u);

    auto gmin = GMINAtom::create(mov::atom_id::gmin, 0, GMINAtom::kSize, nullptr);
    Bytes g;
    // Six 16-bit words, so the full atom is 12+12 = 24 bytes.
    for (uint16_t w : {0x40, 0x8000, 0x8000, 0x8000, 0, 0}) put16(g, w);
    EXPECT_EQ(written(gmin.get()), full_atom("gmin", 0, 0, g));
}

TEST(TimecodeMediaInfo, FontNameFollowsTheStringLayoutOfTheFile) {
    Bytes words;
    for (int i = 0; i < 10; ++i) put16(words, static_cast<uint16_t>(i));
    // Words 0 to 9, then "Courier" ended by a NUL instead of led by a count byte: 12+20+8 = 40
    // bytes.
    const Bytes c_form = full_atom("tcmi", 0, 0, cat({words, {'C', 'o', 'u', 'r', 'i', 'e', 'r', 0}}));
    MemoryReader reader(c_form);
    auto a = TCMIAtom::create(mov::atom_id::tcmi, 0, static_cast<long long>(c_form.size()), nullptr);
    // Selects the NUL-terminated layout; it must come before read for the text to parse as
    // "Courier".
    a->enable_qt(false);
    reader.seek(8);
    ASSERT_TRUE(a->read(&reader));
    EXPECT_EQ(dynamic_cast<TCMIAtom*>(a.get())->font_name(), "Courier");
    EXPECT_EQ(written(a.get()), c_form);
    // Without a font name (size below 33) nothing follows the words.
    const Bytes bare = full_atom("tcmi", 0, 0, words);
    Parsed p = parse_atom(bare, false, &TCMIAtom::create);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(written(p.atom.get()), bare);
    // Words cut short by the end of the file.
    EXPECT_FALSE(parse_atom(full_atom("tcmi", 0, 0, zeros(8)), false, &TCMIAtom::create, {}).ok);
}

TEST(MediaHeaders, RoundTripAndSizesAreChecked) {
    Bytes v;
    for (uint16_t w : {0x40, 0x8000, 0x8000, 0x8000}) put16(v, w);
    // vmhd has flags 1 and four 16-bit words, 8 payload bytes; smhd has 4 payload bytes; gmin has
    // the same four words plus four zero bytes, 12 in all.
    const Bytes vmhd = full_atom("vmhd", 0, 1, v);
    const Bytes smhd = full_atom("smhd", 0, 0, {0x01, 0x00, 0, 0});
    const Bytes gmin = full_atom("gmin", 0, 0, cat({v, {0, 0, 0, 0}}));
    for (const Bytes& b : {vmhd, smhd}) {
        Parsed p = parse_atom(b);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(written(p.atom.get()), b);
    }
    EXPECT_NE(dynamic_cast<VMHDAtom*>(parse_atom(vmhd).atom.get()), nullptr);
    EXPECT_NE(dynamic_cast<SMHDAtom*>(parse_atom(smhd).atom.get()), nullptr);
    // A "gmin" read from a file stays a plain atom; the typed one reads too.
    Parsed plain = parse_atom(gmin);
    EXPECT_EQ(testsupport::type_of(*plain.atom), typeid(MOVAtom));
    Parsed typed = parse_atom(gmin, false, &GMINAtom::create);
    ASSERT_TRUE(typed.ok);
    EXPECT_EQ(written(typed.atom.get()), gmin);

    // Wrong payload sizes fail: 4 bytes for vmhd's 8, 8 for smhd's 4, 4 for gmin's 12.
    EXPECT_FALSE(parse_atom(full_atom("vmhd", 0, 1, zeros(4))).ok);
    EXPECT_FALSE(parse_atom(full_atom("smhd", 0, 0, zeros(8))).ok);
    EXPECT_FALSE(parse_atom(full_atom("gmin", 0, 0, zeros(4)), false, &GMINAtom::create).ok);
}

}  // namespace
