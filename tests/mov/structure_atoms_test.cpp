// Movie structure atoms: each is read into fields and written back in the
// same layout; malformed sizes and counts fail the read.
#include "mov_test_util.h"

#include "mov/alis_atom.h"
#include "mov/atom_factory.h"
#include "mov/dref_atom.h"
#include "mov/elst_atom.h"
#include "mov/fourcc.h"
#include "mov/ftyp_atom.h"
#include "mov/hdlr_atom.h"
#include "mov/mdhd_atom.h"
#include "mov/moov_atom.h"
#include "mov/mvhd_atom.h"
#include "mov/tkhd_atom.h"

#include "mov/field_codec.h"

#include <gtest/gtest.h>

#include <array>

using namespace movtest;
using mov::fourcc;

namespace {

// Reads `bytes` as one atom through the factory, as a container would.
std::shared_ptr<MOVAtom> read_one(const Bytes& bytes, bool qt = true) {
    // The holder is a trak whose size is the input plus an 8-byte header, so the child fits inside
    // it exactly. `qt` selects QuickTime or MP4 reading, which the hdlr name cases depend on.
    // Returns null when the header cannot be read, or else whatever read_child gives, which the
    // malformed cases expect to be null on failure.
    MemoryReader r(bytes);
    auto holder = NOPROPAtom::create(fourcc("trak"), 0, static_cast<long long>(bytes.size()) + 8, nullptr);
    holder->enable_qt(qt);
    AtomHeader h;
    if (!holder->read_child_header(&r, static_cast<long long>(bytes.size()), &h, false)) return nullptr;
    return holder->read_child(&r, h);
}

// A version-0 movie header of 108 bytes: 96 payload bytes plus 4 for version/flags plus 8 for the
// header. The ten reserved bytes are 1..10 and the six following words are 20..25, so a writer
// that zeroes them would fail the round trip.
Bytes mvhd_v0(uint32_t timescale, uint32_t duration, uint32_t next_id) {
    Bytes p;
    put32(p, 11);  // creation
    put32(p, 12);  // modification
    put32(p, timescale);
    put32(p, duration);
    put32(p, 0x00010000);
    put16(p, 0x0100);
    p.insert(p.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
    for (int i = 0; i < 6; ++i) put32(p, static_cast<uint32_t>(i + 20));
    put32(p, next_id);
    return full_atom("mvhd", 0, 0, p);
}

// Version 1 widens the two times and the duration to 64 bits, using values above 32 bits. That
// makes the atom 120 bytes, 12 more than version 0.
Bytes mvhd_v1(uint32_t timescale, uint64_t duration, uint32_t next_id) {
    Bytes p;
    put64(p, 0x100000011ull);
    put64(p, 0x100000012ull);
    put32(p, timescale);
    put64(p, duration);
    put32(p, 0x00010000);
    put16(p, 0x0100);
    p.insert(p.end(), 10, 0);
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
    for (int i = 0; i < 6; ++i) put32(p, 0);
    put32(p, next_id);
    return full_atom("mvhd", 1, 0, p);
}

// A track header with flags 0xF and the identity matrix. Version 0 totals 92 bytes, matching
// TKHDAtom's in-memory size, and version 1 totals 104 because three fields widen to 64 bits. Width
// and height are 16.16 fixed point.
Bytes tkhd(uint8_t version, uint32_t id, uint64_t duration, uint32_t w, uint32_t h) {
    Bytes p;
    if (version == 1) {
        put64(p, 1);
        put64(p, 2);
    } else {
        put32(p, 1);
        put32(p, 2);
    }
    put32(p, id);
    put32(p, 0);
    if (version == 1)
        put64(p, duration);
    else
        put32(p, static_cast<uint32_t>(duration));
    // Eight reserved bytes, then layer 0, alternate group 0, volume 0x0100 and a reserved word.
    p.insert(p.end(), 8, 0);
    put16(p, 0);
    put16(p, 0);
    put16(p, 0x0100);
    put16(p, 0);
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
    put32(p, w);
    put32(p, h);
    return full_atom("tkhd", version, 0xF, p);
}

// A version-0 media header is 32 bytes, the size used for MDHDAtom in BuiltInMemory. Version 1
// adds 12 bytes for the wider times and duration.
Bytes mdhd(uint8_t version, uint32_t timescale, uint64_t duration) {
    Bytes p;
    if (version == 1) {
        put64(p, 5);
        put64(p, 6);
        put32(p, timescale);
        put64(p, duration);
    } else {
        put32(p, 5);
        put32(p, 6);
        put32(p, timescale);
        put32(p, static_cast<uint32_t>(duration));
    }
    put16(p, 0x55C4);
    put16(p, 0);
    return full_atom("mdhd", version, 0, p);
}

// Type, subtype, a fixed manufacturer code and two zero words make 20 bytes. The name bytes are
// appended raw so each case picks its encoding. With an empty name the atom is the 32-byte
// minimum.
Bytes hdlr(const char* type, const char* sub, const Bytes& name) {
    Bytes p;
    put4cc(p, type);
    put4cc(p, sub);
    put4cc(p, "appl");
    put32(p, 0);
    put32(p, 0);
    p.insert(p.end(), name.begin(), name.end());
    return full_atom("hdlr", 0, 0, p);
}

// `count` is written as given, independent of `entries`, so tests can make them disagree. An entry
// takes 12 bytes in version 0 and 20 in version 1, because only duration and time widen.
Bytes elst(uint8_t version, uint32_t count, const std::vector<std::array<uint64_t, 3>>& entries) {
    Bytes p;
    put32(p, count);
    for (const auto& e : entries) {
        if (version == 1) {
            put64(p, e[0]);
            put64(p, e[1]);
        } else {
            put32(p, static_cast<uint32_t>(e[0]));
            put32(p, static_cast<uint32_t>(e[1]));
        }
        put32(p, static_cast<uint32_t>(e[2]));
    }
    return full_atom("elst", version, 0, p);
}

// A 12-byte alis with flags 1 and no payload.
Bytes alis() { return full_atom("alis", 0, 1, {}); }

// The entry count is likewise written as given, ahead of the raw entry bytes.
Bytes dref(uint32_t count, const Bytes& entries) {
    Bytes p;
    put32(p, count);
    p.insert(p.end(), entries.begin(), entries.end());
    return full_atom("dref", 0, 0, p);
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(StructureAtoms, UnchangedAtomsWriteBackByteForByte) {
    // ftyp16 is a major brand plus minor version, giving a 16-byte ftyp with no compatible brands.
    Bytes ftyp16;
    put4cc(ftyp16, "qt  ");
    put32(ftyp16, 0);
    Bytes ftyp_brands = ftyp16;
    put4cc(ftyp_brands, "qt  ");
    put4cc(ftyp_brands, "isom");
    struct Case {
        const char* what;
        Bytes atom;
        bool qt;
    };
    // Each case must read and write back byte for byte. This includes a dref whose count of 3
    // exceeds its one entry plus 3 stray bytes, and hdlr names that are counted, C-string, padded
    // or unterminated.
    const Case cases[] = {
        {"ftyp without brands", atom("ftyp", ftyp16), true},
        {"ftyp with brands", atom("ftyp", ftyp_brands), true},
        {"mvhd v0", mvhd_v0(600, 1200, 3), true},
        {"mvhd v1", mvhd_v1(48000, 0x123456789ull, 7), true},
        {"tkhd v0", tkhd(0, 1, 1001, 1920u << 16, 1080u << 16), true},
        {"tkhd v1", tkhd(1, 2, 0x200000000ull, 720u << 16, 486u << 16), true},
        {"mdhd v0", mdhd(0, 24000, 24024), true},
        {"mdhd v1", mdhd(1, 48000, 0x300000000ull), true},
        {"elst v0", elst(0, 2, {{1001, 0, 0x10000}, {2002, 0xFFFFFFFF, 0x10000}}), true},
        {"elst v1", elst(1, 1, {{0x100000000ull, 5, 0x10000}}), true},
        {"elst empty", elst(0, 0, {}), true},
        {"hdlr QuickTime counted name", hdlr("mhlr", "vide", cat({{12}, bytes_of("VideoHandler")})), true},
        {"hdlr QuickTime 32 bytes", hdlr("dhlr", "alis", {}), true},
        {"hdlr QuickTime name with padding", hdlr("mhlr", "soun", cat({{2}, bytes_of("ab"), zeros(3)})), true},
        {"hdlr QuickTime, C-string name", hdlr("mhlr", "soun", cat({bytes_of("SoundHandler"), {0}})), true},
        {"hdlr MP4 terminated name", hdlr("\0\0\0\0", "vide", cat({bytes_of("VideoHandler"), {0}})), false},
        {"hdlr MP4 unterminated name", hdlr("\0\0\0\0", "vide", bytes_of("VideoHandler")), false},
        {"hdlr MP4 name with padding", hdlr("\0\0\0\0", "soun", cat({bytes_of("Snd"), zeros(4)})), false},
        {"dref one alis", dref(1, alis()), true},
        {"dref with a tail", dref(1, cat({alis(), {1, 2, 3, 4}})), true},
        {"dref count larger than its entries", dref(3, cat({alis(), {9, 9, 9}})), true},
        {"dref url entry", dref(1, full_atom("url ", 0, 1, {})), false},
    };
    for (const Case& c : cases) {
        auto a = read_one(c.atom, c.qt);
        ASSERT_TRUE(a) << c.what << ": " << atom_read_error();
        // write_over gives the bytes the atom writes, which must equal its input.
        EXPECT_EQ(write_over(a.get()), c.atom) << c.what;
    }
}

TEST(StructureAtoms, FieldsAreParsed) {
    auto mv = std::dynamic_pointer_cast<MVHDAtom>(read_one(mvhd_v0(600, 1200, 3)));
    ASSERT_TRUE(mv);
    EXPECT_EQ(mv->get_timescale(), 600u);
    EXPECT_EQ(mv->get_duration(), 1200u);
    EXPECT_EQ(mv->get_next_id(), 3u);
    // Only the next-id word changes on write, to 4; every other byte stays as read.
    mv->set_next_id(4);
    EXPECT_EQ(write_over(mv.get()), mvhd_v0(600, 1200, 4));
    auto mv1 = std::dynamic_pointer_cast<MVHDAtom>(read_one(mvhd_v1(48000, 0x123456789ull, 7)));
    ASSERT_TRUE(mv1);
    EXPECT_EQ(mv1->get_duration(), 0x123456789ull);
    EXPECT_EQ(mv1->get_next_id(), 7u);

    auto tk = std::dynamic_pointer_cast<TKHDAtom>(read_one(tkhd(0, 5, 1001, (1920u << 16) | 0x8000, 1080u << 16)));
    ASSERT_TRUE(tk);
    EXPECT_EQ(tk->get_id(), 5u);
    EXPECT_EQ(tk->get_duration(), 1001u);
    // Width 1920.5 in 16.16: get_width returns the integer part and get_width_f the raw value with
    // its 0x8000 fraction.
    EXPECT_EQ(tk->get_width(), 1920u);
    EXPECT_EQ(tk->get_width_f(), (1920u << 16) | 0x8000);
    EXPECT_EQ(tk->get_height(), 1080u);
    auto tk1 = std::dynamic_pointer_cast<TKHDAtom>(read_one(tkhd(1, 2, 0x200000000ull, 720u << 16, 486u << 16)));
    ASSERT_TRUE(tk1);
    EXPECT_EQ(tk1->get_duration(), 0x200000000ull);
    EXPECT_EQ(tk1->get_height(), 486u);

    auto md = std::dynamic_pointer_cast<MDHDAtom>(read_one(mdhd(1, 48000, 0x300000000ull)));
    ASSERT_TRUE(md);
    EXPECT_EQ(md->get_timescale(), 48000u);
    EXPECT_EQ(md->get_duration(), 0x300000000ull);
    EXPECT_EQ(md->get_language(), 0x55C4);

    auto el = std::dynamic_pointer_cast<ELSTAtom>(read_one(elst(0, 2, {{1001, 0, 0x10000}, {2002, 7, 0x8000}})));
    ASSERT_TRUE(el);
    EXPECT_EQ(el->entries(), 2u);
    EXPECT_EQ(el->entry_duration(1), 2002u);
    EXPECT_EQ(el->entry_time(1), 7u);
    EXPECT_EQ(el->entry_rate(1), 0x8000u);
    // Index 2 lies past the two entries and yields 0.
    EXPECT_EQ(el->entry_duration(2), 0u);
}

TEST(StructureAtoms, HandlerNames) {
    struct Case {
        const char* what;
        Bytes atom;
        bool qt;
        std::string name;
    };
    // In the overrun case the first byte, 'C', taken as a count, is larger than the bytes after
    // it, so the name is read as a C string.
    const Case cases[] = {
        {"QuickTime counted", hdlr("mhlr", "vide", cat({{5}, bytes_of("Apple")})), true, "Apple"},
        {"QuickTime empty", hdlr("mhlr", "vide", {}), true, ""},
        {"QuickTime count 0", hdlr("mhlr", "vide", {0}), true, ""},
        {"QuickTime count overruns: read as C string", hdlr("mhlr", "vide", bytes_of("Core Media\0")), true, "Core Media"},
        {"MP4 terminated", hdlr("\0\0\0\0", "vide", cat({bytes_of("VideoHandler"), {0}})), false, "VideoHandler"},
        // Without a terminator the whole name is kept, not one character less.
        {"MP4 unterminated", hdlr("\0\0\0\0", "vide", bytes_of("VideoHandler")), false, "VideoHandler"},
    };
    for (const Case& c : cases) {
        auto h = std::dynamic_pointer_cast<HDLRAtom>(read_one(c.atom, c.qt));
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(h->get_name(), c.name) << c.what;
        EXPECT_EQ(h->get_sub_type(), fourcc("vide")) << c.what;
        EXPECT_EQ(write_over(h.get()), c.atom) << c.what;
    }
}

TEST(StructureAtoms, MalformedAtomsFailToRead) {
    Bytes ftyp12;
    put4cc(ftyp12, "qt  ");
    Bytes ftyp18;
    put4cc(ftyp18, "qt  ");
    put32(ftyp18, 0);
    put16(ftyp18, 0);
    Bytes mvhd_v1_in_v0_size = mvhd_v0(1, 1, 1);
    // Byte 8 is the version byte after the 8-byte header. Version 1 needs 120 bytes, but this atom
    // has only 108.
    mvhd_v1_in_v0_size[8] = 1;
    Bytes tkhd_v2 = tkhd(1, 1, 1, 0, 0);
    tkhd_v2[8] = 2;
    Bytes mdhd_short = full_atom("mdhd", 0, 0, zeros(16));
    // 0x10000000 entries of 12 bytes each cannot fit in a payload holding one. The next atom has
    // two entries but a count of 1.
    Bytes elst_count_too_big = elst(0, 0x10000000, {{1, 0, 0x10000}});
    Bytes elst_count_too_small = elst(0, 1, {{1, 0, 0x10000}, {2, 0, 0x10000}});
    Bytes alis16 = full_atom("alis", 0, 1, zeros(4));
    // A dref entry size of 3 is below an 8-byte header, and 40 overruns the 12 bytes left.
    Bytes dref_bad_entry = dref(1, cat({{0, 0, 0, 3}, bytes_of("alis"), zeros(4)}));
    Bytes dref_entry_overrun = dref(1, cat({{0, 0, 0, 40}, bytes_of("alis"), zeros(4)}));
    // 8 + 4 + 12 = 24 bytes, below the 32-byte minimum hdlr.
    Bytes hdlr_short = full_atom("hdlr", 0, 0, zeros(12));
    struct Case {
        const char* what;
        Bytes atom;
    };
    const Case cases[] = {
        {"ftyp below 16", atom("ftyp", ftyp12)},
        {"ftyp not a multiple of 4", atom("ftyp", ftyp18)},
        {"mvhd version 1 in 108 bytes", mvhd_v1_in_v0_size},
        {"tkhd version 2", tkhd_v2},
        {"mdhd of 24 bytes", mdhd_short},
        {"elst count beyond its payload", elst_count_too_big},
        {"elst count below its payload", elst_count_too_small},
        {"dref entry size 3", dref_bad_entry},
        {"dref entry overruns", dref_entry_overrun},
        {"hdlr below 32", hdlr_short},
    };
    for (const Case& c : cases) {
        // Clearing first ensures a non-empty error message came from this read and not an earlier
        // one.
        clear_atom_read_error();
        EXPECT_FALSE(read_one(c.atom)) << c.what;
        EXPECT_FALSE(atom_read_error().empty()) << c.what;
    }
    // alis16 is read directly after its 8-byte header: an alis holding 4 payload bytes fails.
    MemoryReader r(alis16);
    r.seek(8);
    ALISAtom a(0, 16, nullptr);
    EXPECT_FALSE(a.read(&r));
}

TEST(StructureAtoms, MovieAtomKeepsTracksOutOfTheChildMap) {
    const Bytes trak1 = atom("trak", tkhd(0, 1, 10, 0, 0));
    const Bytes trak2 = atom("trak", tkhd(0, 2, 10, 0, 0));
    // udta sits between the two traks, so the track order follows the file while other children go
    // into the child map.
    auto root = read_tree(cat({atom("moov", cat({mvhd_v0(600, 10, 3), trak1, atom("udta", {}), trak2})), atom("mdat", {})}));
    ASSERT_TRUE(root) << atom_read_error();
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(fourcc("moov")));
    ASSERT_TRUE(moov);
    // Tracks are reached by index through get_track, not through the fourcc lookup. Index 2 is
    // past the two tracks and yields null.
    EXPECT_EQ(moov->get_child(fourcc("trak")), nullptr);
    EXPECT_TRUE(dynamic_cast<MVHDAtom*>(moov->get_child(fourcc("mvhd"))));
    ASSERT_EQ(moov->tracks_count(), 2u);
    EXPECT_EQ(dynamic_cast<TKHDAtom*>(moov->get_track(1)->get_child(fourcc("tkhd")))->get_id(), 2u);
    EXPECT_EQ(moov->get_track(2), nullptr);

    // A new track goes right behind the last one, and everything above grows.
    const long long moov_size = moov->size(), root_size = root->size();
    // The new track is an 8-byte trak plus a 92-byte tkhd, 100 bytes, which both moov and the root
    // grow by.
    auto t3 = NOPROPAtom::create(fourcc("trak"), 0, 8, moov);
    t3->push_back(TKHDAtom::create(fourcc("tkhd"), 0, 92, t3.get()), false);
    moov->add_track(t3);
    EXPECT_EQ(moov->tracks_count(), 3u);
    EXPECT_EQ(moov->get_track(2), t3.get());
    // Children are mvhd, trak, udta, trak, so the new track becomes child 4, right behind the last
    // track.
    EXPECT_EQ(moov->get_child(4u), t3.get());
    EXPECT_EQ(moov->size(), moov_size + 100);
    EXPECT_EQ(root->size(), root_size + 100);

    // A track taken out of the movie atom is no longer counted.
    moov->erase(moov->get_track(0));
    EXPECT_EQ(moov->tracks_count(), 2u);
    EXPECT_EQ(moov->get_track(1), t3.get());

    // The written movie atom reads back with its two tracks.
    auto again = read_tree(write_over(moov));
    ASSERT_TRUE(again) << atom_read_error();
    EXPECT_EQ(dynamic_cast<MOOVAtom*>(again->get_child(fourcc("moov")))->tracks_count(), 2u);
}

TEST(StructureAtoms, MovieAtomWhoseChildrenEndEarlyFails) {
    // After mvhd, 4 bytes are left, too few for a child header, so the read fails with an error
    // naming moov.
    Bytes moov = atom("moov", cat({mvhd_v0(1, 1, 1), zeros(4)}));
    EXPECT_FALSE(read_tree(cat({moov, atom("mdat", {})})));
    EXPECT_NE(atom_read_error().find("moov"), std::string::npos);
}

TEST(StructureAtoms, BuiltInMemory) {
    // Track header defaults: flags 0xF, layer 0xFFFF, identity matrix.
    TKHDAtom tk(0, 92, nullptr);
    tk.set_id(9);
    tk.set_width(1920);
    tk.set_height_f(0x01E60000);
    Bytes want = tkhd(0, 9, 0, 1920u << 16, 0x01E60000);
    want[12] = want[13] = want[14] = want[15] = 0;  // times 0
    want[16] = want[17] = want[18] = want[19] = 0;
    want[40] = 0xFF;  // layer
    want[41] = 0xFF;
    want[44] = want[45] = 0;  // volume 0
    EXPECT_EQ(write_over(&tk), want);

    // An empty elst is 16 bytes: header, version/flags and count. add_entry adds a 12-byte
    // version-0 entry, making 28, with time 0 and rate 1.0 (0x10000).
    ELSTAtom el(0, 16, nullptr);
    el.set_version(0);
    el.add_entry(1001);
    EXPECT_EQ(el.size(), 28);
    EXPECT_EQ(el.entries(), 1u);
    EXPECT_EQ(el.entry_rate(0), 0x10000u);
    EXPECT_EQ(write_over(&el), elst(0, 1, {{1001, 0, 0x10000}}));

    // A default 32-byte hdlr writes mhlr/tmcd with a component flags word of 1, whose low byte
    // sits at offset 27. One extra byte of size is written as a zero count, an empty counted name.
    HDLRAtom h(0, 32, nullptr);
    Bytes hw = hdlr("mhlr", "tmcd", {});
    hw[27] = 1;  // component flags 1
    EXPECT_EQ(write_over(&h), hw);
    HDLRAtom h33(0, 33, nullptr);
    EXPECT_EQ(write_over(&h33).back(), 0);  // an empty counted name

    MDHDAtom md(0, 32, nullptr);
    md.set_timescale(24000);
    md.set_duration(1001);
    Bytes mdw = write_over(&md);
    ASSERT_EQ(mdw.size(), 32u);
    // Timescale sits at offset 20 (8 header + 4 version/flags + 4 + 4 for the two times) and
    // duration at 24.
    EXPECT_EQ(load_be32(mdw.data() + 20), 24000u);
    EXPECT_EQ(load_be32(mdw.data() + 24), 1001u);

    ALISAtom a(0, 12, nullptr);
    EXPECT_EQ(write_over(&a), alis());
    DREFAtom d(0, 16, nullptr);
    // A dref with one alis child writes its entry count as 1.
    d.push_back(ALISAtom::create(fourcc("alis"), 0, 12, &d), false);
    EXPECT_EQ(write_over(&d), dref(1, alis()));
}

}  // namespace
