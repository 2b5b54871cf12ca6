// Sample-table atoms: parsing, the chunk lookup, malformed counts and the
// tables the timecode track is built from.
#include "table_test_util.h"

#include "mov/fourcc.h"
#include "mov/stco_atom.h"
#include "mov/stsc_atom.h"
#include "mov/stsd_atom.h"
#include "mov/stsz_atom.h"
#include "mov/stts_atom.h"
#include "mov/tmcd_data_atom.h"
#include "mov/video_atom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <typeinfo>

using namespace movtest;

namespace {

// Builds a whole stsc atom from (first chunk, samples per chunk, description) runs. A count of 0
// or more replaces the real entry count, so tests can make a count that disagrees with the runs;
// -1 keeps the real number.
Bytes stsc_bytes(std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> runs, int count = -1) {
    Bytes p;
    put32(p, count < 0 ? static_cast<uint32_t>(runs.size()) : static_cast<uint32_t>(count));
    for (auto [first, n, d] : runs) {
        put32(p, first);
        put32(p, n);
        put32(p, d);
    }
    return full_atom("stsc", 0, 0, p);
}

// Builds a whole stts atom from (sample count, duration) runs, with the entry count always
// matching the runs.
Bytes stts_bytes(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    Bytes p;
    put32(p, static_cast<uint32_t>(runs.size()));
    for (auto [count, duration] : runs) {
        put32(p, count);
        put32(p, duration);
    }
    return full_atom("stts", 0, 0, p);
}

// The expected answer for one zero-based sample: whether it is found, its zero-based chunk index,
// the chunk's first sample, and its samples per chunk. The table's own first-chunk numbers are
// one-based.
struct Lookup {
    unsigned sample;
    bool found;
    uint32_t chunk;
    uint32_t first;
    uint32_t per_chunk;
};

// Checks that locate and the two packed getters agree. Each getter puts the chunk's first sample
// in the high 32 bits, and the chunk index or the samples per chunk in the low 32 bits. A miss
// must give 0 from both getters.
void expect_lookups(const STSCAtom& stsc, const std::vector<Lookup>& cases) {
    for (const Lookup& c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample));
        STSCAtom::Location l{};
        ASSERT_EQ(stsc.locate(c.sample, &l), c.found);
        const unsigned long long number = stsc.get_chunk_number(c.sample);
        const unsigned long long samples = stsc.get_chunk_samples(c.sample);
        if (!c.found) {
            EXPECT_EQ(number, 0u);
            EXPECT_EQ(samples, 0u);
            continue;
        }
        EXPECT_EQ(l.chunk, c.chunk);
        EXPECT_EQ(l.first_sample, c.first);
        EXPECT_EQ(l.samples_per_chunk, c.per_chunk);
        EXPECT_EQ(number, (static_cast<unsigned long long>(c.first) << 32) | c.chunk);
        EXPECT_EQ(samples, (static_cast<unsigned long long>(c.first) << 32) | c.per_chunk);
    }
}

// Chunks 1 and 2 hold two samples each (samples 0 to 3), and chunk 3 on holds one each. Sample 4
// lies in chunk index 2. The last run is carried past the table: sample 100 gives index 2 + (100 -
// 4) = 98. The largest 32-bit sample number is reported as not found.
TEST(StscLookup, TwoRunsAndExtrapolationPastTheLastSample) {
    const Bytes bytes = stsc_bytes({{1, 2, 1}, {3, 1, 1}});
    Parsed p = parse_atom(bytes);
    ASSERT_TRUE(p.ok);
    auto* stsc = as<STSCAtom>(p);
    ASSERT_NE(stsc, nullptr);
    expect_lookups(*stsc, {{0, true, 0, 0, 2},
                           {1, true, 0, 0, 2},
                           {2, true, 1, 2, 2},
                           {3, true, 1, 2, 2},
                           {4, true, 2, 4, 1},
                           {5, true, 3, 5, 1},
                           {100, true, 98, 100, 1},
                           {0xFFFFFFFFu, false, 0, 0, 0}});
    // Parsing keeps the table bytes, so writing it back reproduces the input exactly.
    EXPECT_EQ(written(stsc), bytes);
}

TEST(StscLookup, DegenerateTablesAnswerNothingInsteadOfDividingByZero) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Lookup> lookups;
    };
    // In the empty-chunks case, chunk 4 starts at sample 2 and holds three samples, so sample 5
    // opens index 4. In the 32-bit case, the first run's two chunks of 0x80000000 samples already
    // reach 2^32 samples, so even sample 0 is not answered. First chunks must rise and start at 1.
    const std::vector<Case> cases = {
        {"no entries", stsc_bytes({}), {{0, false, 0, 0, 0}, {7, false, 0, 0, 0}}},
        {"last run of empty chunks",
         stsc_bytes({{1, 2, 1}, {3, 0, 1}}),
         {{3, true, 1, 2, 2}, {4, false, 0, 0, 0}, {1000, false, 0, 0, 0}}},
        // Empty chunks 2 and 3 hold no samples; sample 2 lies in chunk 4.
        {"empty chunks between runs",
         stsc_bytes({{1, 2, 1}, {2, 0, 1}, {4, 3, 1}}),
         {{1, true, 0, 0, 2}, {2, true, 3, 2, 3}, {5, true, 4, 5, 3}}},
        {"only empty chunks", stsc_bytes({{1, 0, 1}}), {{0, false, 0, 0, 0}}},
        {"first chunks going backwards", stsc_bytes({{3, 2, 1}, {1, 2, 1}}), {{0, false, 0, 0, 0}, {5, false, 0, 0, 0}}},
        {"first chunk 0", stsc_bytes({{0, 2, 1}}), {{0, false, 0, 0, 0}}},
        {"sample numbers past 32 bits",
         stsc_bytes({{1, 0x80000000u, 1}, {3, 1, 1}}),
         {{0, false, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse_atom(c.bytes);
        ASSERT_TRUE(p.ok);
        // A degenerate table still parses; only the lookup refuses to answer.
        expect_lookups(*as<STSCAtom>(p), c.lookups);
        // Whatever the lookup thinks of it, the table is written back as read.
        EXPECT_EQ(written(p.atom.get()), c.bytes);
    }
}

TEST(SampleTables, CountsLargerThanThePayloadAreRefused) {
    auto with_count = [](const char* type, uint32_t count, Bytes tail) {
        Bytes p;
        put32(p, count);
        p.insert(p.end(), tail.begin(), tail.end());
        return full_atom(type, 0, 0, p);
    };
    // The sample size of 0 below selects a per-sample table, which is announced as three sizes but
    // given only two.
    Bytes stsz_table;
    put32(stsz_table, 0);  // sample size 0: a table follows
    put32(stsz_table, 3);
    put32(stsz_table, 100);
    put32(stsz_table, 200);
    // Each count needs more bytes than the payload holds. For co64, two 8-byte offsets need 16
    // bytes but only 8 follow. For stsd, one entry needs at least an 8-byte header, but only 4
    // bytes follow.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"stts one entry short", with_count("stts", 2, zeros(8))},
        // 0x15555556 * 12 wraps to 8 in 32 bits.
        {"stsc count wrapping in 32 bits", with_count("stsc", 0x15555556u, zeros(12))},
        {"stsc huge count", with_count("stsc", 0xFFFFFFFFu, {})},
        {"stsz table short", full_atom("stsz", 0, 0, stsz_table)},
        {"stco one offset short", with_count("stco", 3, zeros(8))},
        {"co64 with 32-bit room", with_count("co64", 2, zeros(8))},
        {"stsd entry count with no entries", with_count("stsd", 1, zeros(4))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(parse_atom(bytes).ok);
    }
}

// The refusal says which atom and what its count counts.
TEST(SampleTables, CountRefusalsNameWhatTheyCount) {
    const struct {
        const char* type;
        const char* reason;
    } cases[] = {
        {"stts", "entry count larger than the atom"},  {"stsc", "entry count larger than the atom"},
        {"stco", "chunk count larger than the atom"},  {"co64", "chunk count larger than the atom"},
        {"prfl", "record count larger than the atom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes p;
        put32(p, 1);  // one entry, and no room for it
        // The error is cleared before each parse, so a message left by an earlier case cannot
        // satisfy the checks.
        clear_atom_read_error();
        EXPECT_FALSE(parse_atom(full_atom(c.type, 0, 0, p)).ok);
        // The message must quote the FourCC in single quotes and name what the count counts.
        EXPECT_NE(atom_read_error().find(std::string("'") + c.type + "'"), std::string::npos) << atom_read_error();
        EXPECT_NE(atom_read_error().find(c.reason), std::string::npos) << atom_read_error();
    }
    // Below the version, flags and count the atom is too small to hold.
    clear_atom_read_error();
    // With an empty payload the atom holds only version and flags, with no room for the count.
    EXPECT_FALSE(parse_atom(full_atom("stco", 0, 0, {})).ok);
    EXPECT_NE(atom_read_error().find("too small"), std::string::npos) << atom_read_error();
}

TEST(SampleTables, TruncatedAtomsAreRefused) {
    // The header promises more bytes than the source holds.
    Bytes stts = stts_bytes({{2, 1001}});
    // Dropping the last 4 bytes leaves the header's size pointing past the end of the source.
    Bytes cut(stts.begin(), stts.end() - 4);
    EXPECT_FALSE(parse_atom(cut).ok);
    // stsz needs a sample size and a count after version and flags; only 4 bytes follow.
    Bytes too_small = full_atom("stsz", 0, 0, zeros(4));
    EXPECT_FALSE(parse_atom(too_small).ok);
}

// Samples 0 and 1 fall in the first run, and sample 2 in the second; sample 3 is past the total of
// 3 and gives 0.
TEST(Stts, DurationsPerSampleAndWriteBack) {
    const Bytes bytes = stts_bytes({{2, 1001}, {1, 2002}});
    Parsed p = parse_atom(bytes);
    ASSERT_TRUE(p.ok);
    auto* stts = as<STTSAtom>(p);
    EXPECT_EQ(stts->get_sample_duration(0), 1001u);
    EXPECT_EQ(stts->get_sample_duration(1), 1001u);
    EXPECT_EQ(stts->get_sample_duration(2), 2002u);
    EXPECT_EQ(stts->get_sample_duration(3), 0u);
    EXPECT_EQ(written(stts), bytes);
}

TEST(Stts, RunningTotalPast32BitsIsRefused) {
    // 0xFFFFFFFF + 2 samples exceeds 32 bits, while 0xFFFFFFFE + 1 reaches exactly 0xFFFFFFFF and
    // is still accepted.
    EXPECT_FALSE(parse_atom(stts_bytes({{0xFFFFFFFFu, 1}, {2, 1}})).ok);
    EXPECT_TRUE(parse_atom(stts_bytes({{0xFFFFFFFEu, 1}, {1, 1}})).ok);
}

// Sample size 4 with count 1: every index, even 7 past the count, answers the fixed size.
TEST(Stsz, FixedSizeAnswersForEverySampleAndHasNoTable) {
    Bytes p;
    put32(p, 4);
    put32(p, 1);
    const Bytes bytes = full_atom("stsz", 0, 0, p);
    Parsed parsed = parse_atom(bytes);
    ASSERT_TRUE(parsed.ok);
    auto* stsz = as<STSZAtom>(parsed);
    EXPECT_TRUE(stsz->is_fixed_size());
    EXPECT_EQ(stsz->entries_count(), 1u);
    EXPECT_EQ(stsz->get_sample_size(7), 4u);
    stsz->fix_frame(0, 10);  // no table: nothing to fix
    EXPECT_EQ(stsz->get_sample_size(0), 4u);
    EXPECT_EQ(written(stsz), bytes);
}

// With a table, sizes are looked up by index, and an index past the table gives 0. fix_frame adds
// a signed delta in 32-bit arithmetic.
TEST(Stsz, TableLookupFixFrameAndSaveInPlace) {
    Bytes p;
    put32(p, 0);
    put32(p, 3);
    for (uint32_t s : {100u, 200u, 5u}) put32(p, s);
    const Bytes bytes = full_atom("stsz", 0, 0, p);
    // The atom stands at offset 6 of a larger file.
    Bytes file = cat({Bytes(6, 0xEE), bytes, Bytes(5, 0xDD)});
    MemoryReader reader(file);
    auto atom = create_atom(mov::atom_id::stsz, 6, static_cast<long long>(bytes.size()), nullptr);
    // The atom's 8-byte header sits at offsets 6 to 13, so the reader is placed at 14, where the
    // payload begins, before read.
    reader.seek(14);
    ASSERT_TRUE(atom->read(&reader));
    auto* stsz = dynamic_cast<STSZAtom*>(atom.get());
    EXPECT_FALSE(stsz->is_fixed_size());
    EXPECT_EQ(stsz->get_sample_size(1), 200u);
    EXPECT_EQ(stsz->get_sample_size(3), 0u);
    stsz->fix_frame(2, -6);  // 5 - 6 wraps
    stsz->fix_frame(1, 7);
    stsz->fix_frame(3, 1);   // past the table: ignored
    EXPECT_EQ(stsz->get_sample_size(2), 0xFFFFFFFFu);
    EXPECT_EQ(stsz->get_sample_size(1), 207u);

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    // save_table rewrites only the table inside the file; the 0xEE and 0xDD bytes around the atom
    // must stay as they are.
    ASSERT_TRUE(stsz->save_table(f));
    std::fseek(f, 0, SEEK_SET);
    Bytes after(file.size());
    ASSERT_EQ(std::fread(after.data(), 1, after.size(), f), after.size());
    std::fclose(f);
    Bytes expected = file;
    // The table starts 20 bytes into the atom: 8 for the header, 4 for version and flags, 4 for
    // the sample size and 4 for the count.
    const size_t table = 6 + 20;
    const unsigned char want[12] = {0, 0, 0, 100, 0, 0, 0, 207, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(want, want + 12, expected.begin() + table);
    EXPECT_EQ(after, expected);
}

// stco stores 32-bit offsets and co64 64-bit ones; both answer through the same class, keep their
// own FourCC, and give 0 for an index past the count.
TEST(Stco, BothWidthsShareTheLookupAndKeepTheirWidth) {
    Bytes p32;
    put32(p32, 2);
    put32(p32, 0x24);
    put32(p32, 0xFFFFFFF0u);
    Bytes p64;
    put32(p64, 2);
    put64(p64, 0x24);
    put64(p64, 0x1'0000'0010ull);
    const Bytes stco = full_atom("stco", 0, 0, p32);
    const Bytes co64 = full_atom("co64", 0, 0, p64);
    Parsed a = parse_atom(stco);
    Parsed b = parse_atom(co64);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(as<STCOAtom>(a)->get_chunk_offset(1), 0xFFFFFFF0ull);
    EXPECT_EQ(as<STCOAtom>(b)->get_chunk_offset(1), 0x1'0000'0010ull);
    EXPECT_EQ(as<STCOAtom>(a)->get_chunk_offset(2), 0u);
    EXPECT_EQ(as<STCOAtom>(b)->get_chunk_offset(0xFFFFFFFFu), 0u);
    EXPECT_EQ(a.atom->id(), mov::atom_id::stco);
    EXPECT_EQ(b.atom->id(), mov::atom_id::co64);
    EXPECT_EQ(written(a.atom.get()), stco);
    EXPECT_EQ(written(b.atom.get()), co64);
}

TEST(Stco, AppendingKeepsTheSizeInStepWithTheWrittenWidth) {
    for (const char* type : {"stco", "co64"}) {
        SCOPED_TRACE(type);
        // A new empty table of 16 bytes: 8 for the header, 4 for version and flags, and 4 for the
        // count.
        auto atom = STCOAtom::create(mov::fourcc(type[0] == 's' ? "stco" : "co64"), 0, 16, nullptr);
        auto* stco = dynamic_cast<STCOAtom*>(atom.get());
        ASSERT_TRUE(stco->add_chunk(0x1234));
        const bool wide = type[0] == 'c';
        // A 32-bit table cannot take an offset past 4 GiB.
        EXPECT_EQ(stco->add_chunk(0x1'0000'0000ll), wide);
        // A negative offset is refused at either width.
        EXPECT_FALSE(stco->add_chunk(-1));
        const Bytes out = written(stco);
        // After the appends, size(), the written length and the header's size field must all
        // agree.
        EXPECT_EQ(static_cast<long long>(out.size()), stco->size());
        EXPECT_EQ(load_be32(out.data()), out.size());
    }
}

// Atoms made empty and filled by the add methods must write the one-entry tables below: one stts
// run of one sample lasting 1001, one stsc run of (1, 1, 1), stsz with a fixed size of 4 and a
// count of 1, and one 64-bit co64 offset.
TEST(TimecodeTables, NewAtomsGiveTheOneSampleTables) {
    auto stts = STTSAtom::create(mov::atom_id::stts, 0, 16, nullptr);
    dynamic_cast<STTSAtom*>(stts.get())->add_entry(1001);
    auto stsc = STSCAtom::create(mov::atom_id::stsc, 0, 16, nullptr);
    dynamic_cast<STSCAtom*>(stsc.get())->add_record(1);
    auto stsz = STSZAtom::create(mov::atom_id::stsz, 0, 20, nullptr);
    dynamic_cast<STSZAtom*>(stsz.get())->add_fixed_entry(4);
    auto co64 = STCOAtom::create(mov::atom_id::co64, 0, 16, nullptr);
    ASSERT_TRUE(dynamic_cast<STCOAtom*>(co64.get())->add_chunk(0x123456789ll));

    Bytes p;
    put32(p, 1);
    put32(p, 1);
    put32(p, 1001);
    EXPECT_EQ(written(stts.get()), full_atom("stts", 0, 0, p));
    p.clear();
    for (uint32_t v : {1u, 1u, 1u, 1u}) put32(p, v);
    EXPECT_EQ(written(stsc.get()), full_atom("stsc", 0, 0, p));
    p.clear();
    put32(p, 4);
    put32(p, 1);
    EXPECT_EQ(written(stsz.get()), full_atom("stsz", 0, 0, p));
    p.clear();
    put32(p, 1);
    put64(p, 0x123456789ull);
    EXPECT_EQ(written(co64.get()), full_atom("co64", 0, 0, p));

    // The one sample lies in chunk 0.
    STSCAtom::Location l{};
    ASSERT_TRUE(dynamic_cast<STSCAtom*>(stsc.get())->locate(0, &l));
    EXPECT_EQ(l.chunk, 0u);
    EXPECT_EQ(l.first_sample, 0u);
    EXPECT_EQ(dynamic_cast<STTSAtom*>(stts.get())->get_sample_duration(0), 1001u);
}

TEST(StscRecords, AppendedRunsFollowTheLastOne) {
    auto atom = STSCAtom::create(mov::atom_id::stsc, 0, 16, nullptr);
    auto* stsc = dynamic_cast<STSCAtom*>(atom.get());
    stsc->add_record(2);
    stsc->add_record(3);
    ASSERT_EQ(stsc->entries(), 2u);
    EXPECT_EQ(stsc->entry(1).first_chunk, 3u);
    EXPECT_EQ(stsc->entry(1).samples_per_chunk, 3u);
    EXPECT_EQ(stsc->entry(1).description, 2u);
    // 40 bytes is 16 for the header, version, flags and count, plus 12 for each of the two
    // records.
    EXPECT_EQ(stsc->size(), 40);
}

// A media atom with a handler and an stsd below it, as a file holds them.
Bytes media_with_stsd(const char* subtype, const Bytes& stsd) {
    Bytes h;
    put4cc(h, "mhlr");
    put4cc(h, subtype);
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    const Bytes hdlr = full_atom("hdlr", 0, 0, h);
    return atom("mdia", cat({hdlr, atom("minf", atom("stbl", stsd))}));
}

// Builds an stsd atom whose count can differ from the entries given (count of -1 keeps the real
// number), with optional loose bytes after the entries.
Bytes stsd_of(std::initializer_list<Bytes> entries, int count = -1, const Bytes& tail = {}) {
    Bytes p;
    put32(p, count < 0 ? static_cast<uint32_t>(entries.size()) : static_cast<uint32_t>(count));
    for (const Bytes& e : entries) p.insert(p.end(), e.begin(), e.end());
    p.insert(p.end(), tail.begin(), tail.end());
    return full_atom("stsd", 0, 0, p);
}

// Follows mdia, minf, stbl and stsd, and gives null as soon as a link is missing or the last atom
// is not an STSDAtom.
STSDAtom* find_stsd(MOVAtom* root) {
    MOVAtom* a = root->get_child(mov::atom_id::mdia);
    for (int id : {mov::atom_id::minf, mov::atom_id::stbl, mov::atom_id::stsd}) a = a ? a->get_child(id) : nullptr;
    return dynamic_cast<STSDAtom*>(a);
}

TEST(Stsd, EntryClassFollowsTheMediaHandler) {
    // A timecode entry: six reserved bytes, data reference index 1, reserved and flags words of 0,
    // time scale 30000, frame duration 1001, 30 frames and one reserved byte, then four more zero
    // bytes.
    Bytes tmcd_payload = zeros(6);
    put16(tmcd_payload, 1);
    for (uint32_t v : {0u, 0u, 30000u, 1001u}) put32(tmcd_payload, v);
    tmcd_payload.push_back(30);
    tmcd_payload.push_back(0);
    put32(tmcd_payload, 0);
    const Bytes tmcd = atom("tmcd", tmcd_payload);
    const Bytes apch = video_entry("apch", name_field("Apple ProRes 422 HQ"));
    struct Case {
        const char* subtype;
        Bytes entry;
        bool (*is_expected)(MOVAtom*);
    };
    const std::vector<Case> cases = {
        {"vide", apch, [](MOVAtom* a) { return dynamic_cast<VideoAtom*>(a) != nullptr; }},
        {"tmcd", tmcd, [](MOVAtom* a) { return dynamic_cast<TMCDDataAtom*>(a) != nullptr; }},
        // Outside a video track the same codec FourCC is just bytes.
        {"text", apch, [](MOVAtom* a) { return typeid(*a) == typeid(MOVAtom); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        const Bytes file = media_with_stsd(c.subtype, stsd_of({c.entry}));
        auto root = read_tree(file);
        ASSERT_TRUE(root) << atom_read_error();
        STSDAtom* stsd = find_stsd(root.get());
        ASSERT_NE(stsd, nullptr);
        ASSERT_NE(stsd->get_sub_atom(), nullptr);
        // The entry's id must be the FourCC stored at bytes 4 to 7 of the entry.
        EXPECT_EQ(static_cast<uint32_t>(stsd->get_sub_atom_id()), load_be32(c.entry.data() + 4));
        EXPECT_TRUE(c.is_expected(stsd->get_sub_atom()));
        // Whatever class the entry gets, writing the tree reproduces the file byte for byte.
        EXPECT_EQ(write_over(root.get()), file);
    }
}

TEST(Stsd, EntriesThatDoNotFitAreRefused) {
    const Bytes entry = atom("abcd", zeros(8));
    Bytes oversized = entry;
    // This is the low byte of the entry's size field, so the 16-byte entry now claims 40 bytes.
    oversized[3] = 40;  // claims more than the table holds
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"bytes left after the entries", stsd_of({entry}, -1, zeros(8))},
        {"a short tail after the entries", stsd_of({entry}, -1, zeros(3))},
        {"entry larger than the table", stsd_of({oversized})},
        {"count larger than the entries", stsd_of({entry}, 2, zeros(4))},
    };
    for (const auto& [what, stsd] : cases) {
        SCOPED_TRACE(what);
        // A failed read of any part of the tree gives a null root.
        EXPECT_EQ(read_tree(media_with_stsd("soun", stsd)), nullptr);
    }
    // Without entries there is nothing to find.
    auto root = read_tree(media_with_stsd("vide", stsd_of({})));
    ASSERT_TRUE(root);
    EXPECT_EQ(find_stsd(root.get())->get_sub_atom(), nullptr);
    EXPECT_EQ(find_stsd(root.get())->get_sub_atom_id(), 0);
}

}  // namespace
