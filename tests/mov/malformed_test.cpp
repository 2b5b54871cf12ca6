// Malformed input: bad sizes, overruns, truncation and random corruption
// must fail cleanly (with a reason) or read into a tree that writes back
// exactly what was read. Run under ASan+UBSan in CI.
#include "mov_test_util.h"
#include "support/test_support.h"

#include "mov/filler_atoms.h"
#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/mdat_atom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include <unistd.h>

using namespace movtest;
using mov::fourcc;

namespace {

const char* const kFixtures[] = {"prores_hq_moov_end.mov", "prores_std_free.mov", "prores_lt_faststart.mov",
                                 "prores_proxy_pcm_tc.mov", "mpeg4_aac.mp4"};

Bytes header(uint32_t size, const char* type) {
    Bytes b;
    put32(b, size);
    put4cc(b, type);
    return b;
}

// What a save of an unedited tree must produce from `file`: the same bytes,
// except that fillers are written as zeros and a size-0 media-data header
// gets its real size.
Bytes expected_write(Bytes file, const MOVAtom* atom) {
    for (const auto& c : atom->children()) {
        if (dynamic_cast<const FREEAtom*>(c.get()) || dynamic_cast<const SKIPAtom*>(c.get())) {
            for (long long i = c->position() + c->header_size(); i < c->position() + c->size() && i < (long long)file.size(); ++i)
                file[static_cast<size_t>(i)] = 0;
        }
        // A top-level size 0 ("to the end of the file") is written as the real size.
        const size_t at = static_cast<size_t>(c->position());
        if (atom->get_parent() == nullptr && c->header_size() == 8 && c->id() != 0 && at + 4 <= file.size() &&
            load_be32(&file[at]) == 0) {
            auto* m = dynamic_cast<const MDATAtom*>(c.get());
            const uint32_t s = static_cast<uint32_t>(m ? m->stored_size() : c->size());
            for (int k = 0; k < 4; ++k) file[at + static_cast<size_t>(k)] = static_cast<unsigned char>(s >> (24 - 8 * k));
        }
        file = expected_write(std::move(file), c.get());
    }
    return file;
}

// Reads the bytes; a failure must say why. A tree that reads must be
// writable, and its write must read back. With `exact`, the write must also
// give back the bytes that were read (for inputs whose atoms are all intact).
void check_clean(const Bytes& file, const std::string& what, bool exact = true) {
    clear_atom_read_error();
    auto root = read_tree(file);
    if (!root) {
        EXPECT_FALSE(atom_read_error().empty()) << what;
        return;
    }
    std::string problem;
    ASSERT_TRUE(atom_tree_writable(root.get(), &problem)) << what << ": " << problem;
    if (!exact) {
        // A damaged top-level filler or media-data size may reach gigabytes
        // past the end, and the write goes that far: the result is read
        // back from its stream, never loaded whole.
        std::unique_ptr<FILE, int (*)(FILE*)> out(write_stream(root.get(), scribble_outside_media(file, root.get())),
                                                 &std::fclose);
        ASSERT_TRUE(out) << what;
        EXPECT_GE(ftello(out.get()), static_cast<long long>(file.size())) << what;  // a save never shortens the file
        auto reader = create_file_reader(::dup(fileno(out.get())));
        ASSERT_TRUE(reader) << what;
        clear_atom_read_error();
        auto back = NOPROPAtom::create_root(reader->length());
        EXPECT_TRUE(back->read(reader.get())) << what << ": the written tree does not read back: " << atom_read_error();
        return;
    }
    Bytes got = write_over(root.get(), scribble_outside_media(file, root.get()));
    Bytes want = expected_write(file, root.get());
    if (got.size() > want.size()) want.resize(got.size(), 0);  // a truncated last filler is written in full
    size_t diff = 0;
    while (diff < got.size() && diff < want.size() && got[diff] == want[diff]) ++diff;
    std::string around;
    for (size_t i = diff >= 8 ? diff - 8 : 0; i < diff + 8 && i < got.size() && i < want.size(); ++i)
        around += std::to_string(got[i]) + "/" + std::to_string(want[i]) + " ";
    EXPECT_TRUE(got == want) << what << ": first difference at " << diff << " of " << got.size() << "/" << want.size()
                             << " (got/want: " << around << ")";
}

TEST(Malformed, SmallSizesAreRejected) {
    for (uint32_t size = 0; size < 8; ++size) {
        // Inside a container every size below 8 fails; at the top level
        // size 0 (to the end of the file) is allowed.
        Bytes inner = cat({header(size, "udta"), zeros(8)});
        Bytes file = cat({atom("moov", atom("trak", inner)), atom("mdat", {})});
        clear_atom_read_error();
        EXPECT_FALSE(read_tree(file)) << size;
        EXPECT_FALSE(atom_read_error().empty()) << size;
        EXPECT_FALSE(read_tree(cat({atom("moov", inner), atom("mdat", {})}))) << "moov child, size " << size;

        Bytes top = cat({atom("moov", {}), header(size, "udta"), zeros(8)});
        auto root = read_tree(top);
        if (size == 0) {
            ASSERT_TRUE(root) << atom_read_error();
            EXPECT_EQ(root->get_child(1u)->size(), 16);
        } else {
            EXPECT_FALSE(root) << "top level, size " << size;
        }
        check_clean(top, "top level size " + std::to_string(size));
    }
}

TEST(Malformed, SixtyFourBitSizesThatDoNotFit) {
    for (uint64_t size : {0ull, 8ull, 15ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 1000ull}) {
        Bytes b = header(1, "udta");
        put64(b, size);
        Bytes file = cat({atom("moov", atom("trak", cat({b, zeros(8)}))), atom("mdat", {})});
        clear_atom_read_error();
        EXPECT_FALSE(read_tree(file)) << size;
        EXPECT_FALSE(atom_read_error().empty());
    }
}

TEST(Malformed, ChildOverrunningItsParent) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes overrun_trak = atom("trak", atom("udta", zeros(8)));
    overrun_trak[11] = 30;  // udta claims 30 bytes inside a 24-byte trak
    Bytes overrun_moov = atom("moov", atom("trak", {}));
    overrun_moov[11] = 9;
    Bytes overrun_file = cat({atom("moov", {}), header(400, "moov"), zeros(20)});
    Bytes overrun_udta = cat({atom("moov", {}), header(400, "udta"), zeros(20)});
    const Case cases[] = {
        {"child of a trak", cat({atom("moov", overrun_trak), atom("mdat", {})})},
        {"child of the movie atom", cat({overrun_moov, atom("mdat", {})})},
        {"movie atom past the end of the file", overrun_file},
        {"raw atom past the end of the file", overrun_udta},
    };
    for (const Case& c : cases) {
        clear_atom_read_error();
        EXPECT_FALSE(read_tree(c.file)) << c.what;
        EXPECT_NE(atom_read_error().find("at "), std::string::npos) << c.what << ": " << atom_read_error();
    }
}

TEST(Malformed, TruncatedFixtures) {
    for (const char* name : kFixtures) {
        const Bytes file = testsupport::read_file(testsupport::fixture(name));
        ASSERT_FALSE(file.empty()) << name;
        auto root = read_tree(file);
        ASSERT_TRUE(root) << name;
        MOVAtom* moov = root->get_child(fourcc("moov"));
        ASSERT_TRUE(moov);
        std::vector<long long> cuts;
        for (long long n = moov->position(); n <= moov->position() + moov->size(); ++n) cuts.push_back(n);
        for (long long n = 0; n < 64 && n < (long long)file.size(); ++n) cuts.push_back(n);
        for (long long n : cuts) {
            Bytes cut(file.begin(), file.begin() + n);
            check_clean(cut, std::string(name) + " cut at " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Malformed, RandomByteFlipsOfFixtures) {
    std::mt19937 rng(20261210);
    for (const char* name : kFixtures) {
        const Bytes file = testsupport::read_file(testsupport::fixture(name));
        auto root = read_tree(file);
        ASSERT_TRUE(root);
        // Corrupt everything except the media payload, where a flip cannot
        // reach the tree.
        std::vector<size_t> places;
        Bytes mask = scribble_outside_media(file, root.get());
        for (size_t i = 0; i < file.size(); ++i)
            if (mask[i] == 0xA5 || i < 64) places.push_back(i);
        std::uniform_int_distribution<size_t> pick(0, places.size() - 1);
        std::uniform_int_distribution<int> value(0, 255), count(1, 4);
        int parsed = 0;
        for (int round = 0; round < 400; ++round) {
            Bytes bad = file;
            for (int k = count(rng); k > 0; --k) {
                size_t at = places[pick(rng)];
                // Half the flips land on values that stress the size checks.
                static const unsigned char nasty[] = {0x00, 0x01, 0x07, 0x08, 0xFF, 0x7F, 0x80};
                bad[at] = (round & 1) ? nasty[static_cast<size_t>(value(rng)) % sizeof nasty]
                                      : static_cast<unsigned char>(value(rng));
            }
            clear_atom_read_error();
            if (read_tree(bad)) ++parsed;
            check_clean(bad, std::string(name) + " round " + std::to_string(round), false);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(parsed, 0) << name;  // the check also covered files that still read
    }
}

}  // namespace

namespace {

// Each level of nesting is a level of recursion in the read: a file of
// nested containers must fail, not exhaust the stack.
TEST(Malformed, DeepNestingFailsCleanly) {
    const int levels = 200000;
    Bytes file(static_cast<size_t>(levels) * 8 + 8);
    for (int i = 0; i < levels; ++i) {
        const uint32_t size = static_cast<uint32_t>((levels - i) * 8 + 8);
        unsigned char* p = &file[static_cast<size_t>(i) * 8];
        p[0] = static_cast<unsigned char>(size >> 24);
        p[1] = static_cast<unsigned char>(size >> 16);
        p[2] = static_cast<unsigned char>(size >> 8);
        p[3] = static_cast<unsigned char>(size);
        std::memcpy(p + 4, i == 0 ? "moov" : "trak", 4);
    }
    clear_atom_read_error();
    EXPECT_FALSE(read_tree(file));
    EXPECT_NE(atom_read_error().find("deep"), std::string::npos) << atom_read_error();

    // Real depths read fine.
    Bytes nested = atom("udta", {1});
    for (int i = 0; i < 20; ++i) nested = atom("trak", nested);
    EXPECT_TRUE(read_tree(cat({atom("moov", nested), atom("mdat", {})}))) << atom_read_error();
}

}  // namespace
