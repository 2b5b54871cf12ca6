// `probe atoms FILE` agrees with an independent walk of the file's bytes.
#include "support/test_support.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// One atom as printed by the probe or found by the walk: nesting depth, FourCC text, byte offset
// of its header in the file, and total size including that header. The comparisons below match
// entries on offset and depth together.
struct Line {
    int depth;
    std::string type;
    long long offset;
    long long size;
};

// Reads the probe's output with two spaces of indent per level, then the type, then offset and
// size as the last two space-separated fields; for example "  trak 1234 567" gives depth 1, type
// "trak", offset 1234, size 567.
std::vector<Line> parse_probe(const std::string& out) {
    std::vector<Line> lines;
    std::istringstream in(out);
    std::string s;
    while (std::getline(in, s)) {
        size_t indent = s.find_first_not_of(' ');
        size_t b = s.rfind(' ');
        // The search starts before the last space, so it finds the one ahead of the offset. The
        // type is everything between the indent and that space, so a FourCC with a trailing space
        // such as "raw " keeps it.
        size_t a = s.rfind(' ', b - 1);
        lines.push_back({static_cast<int>(indent / 2), s.substr(indent, a - indent), std::stoll(s.substr(a + 1, b - a - 1)),
                         std::stoll(s.substr(b + 1))});
        // An odd indent means the probe's nesting is not two spaces per level, and the depth taken
        // from it would be wrong.
        EXPECT_EQ(indent % 2, 0u) << s;
    }
    return lines;
}

// Plain containers whose children start right after the header.
const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts", "gmhd"};

// The atoms found between `begin` and `end`, descending into plain containers.
void walk(const std::vector<unsigned char>& f, long long begin, long long end, int depth, std::vector<Line>* out) {
    long long at = begin;
    // A header needs at least 8 bytes; fewer trailing bytes inside the range are not taken as an
    // atom.
    while (end - at >= 8) {
        long long size = load_be32(&f[static_cast<size_t>(at)]);
        int header = 8;
        // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes; size 0
        // means the atom runs to the end of the enclosing range.
        if (size == 1) {
            size = static_cast<long long>(load_be64(&f[static_cast<size_t>(at + 8)]));
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        const std::string type = mov::fourcc_text(static_cast<int>(load_be32(&f[static_cast<size_t>(at + 4)])));
        out->push_back({depth, type, at, size});
        // Only plain containers are opened, with their children spanning from just past the header
        // (8 or 16 bytes) to the atom's end.
        if (kContainers.count(type)) walk(f, at + header, at + size, depth + 1, out);
        at += size;
    }
}

TEST(ProbeAtoms, AgreesWithAnIndependentWalk) {
    for (const char* name : {"prores_hq_moov_end.mov", "prores_std_free.mov", "prores_lt_faststart.mov",
                             "prores_proxy_pcm_tc.mov", "mpeg4_aac.mp4", "dnxhd_1080.mov"}) {
        const std::string path = testsupport::fixture(name);
        auto r = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " atoms " +
                                      testsupport::shell_quote(path),
                                  60);
        ASSERT_EQ(r.status, 0) << name;
        const std::vector<Line> probed = parse_probe(r.out);
        const auto bytes = testsupport::read_file(path);
        std::vector<Line> walked;
        walk(bytes, 0, static_cast<long long>(bytes.size()), 0, &walked);

        // Every atom of the independent walk is printed, in order, at its depth;
        // the probe may show more (children of atoms the walk does not open).
        size_t j = 0;
        for (const Line& w : walked) {
            while (j < probed.size() && !(probed[j].offset == w.offset && probed[j].depth == w.depth)) ++j;
            ASSERT_LT(j, probed.size()) << name << ": " << w.type << " at " << w.offset << " not printed";
            EXPECT_EQ(probed[j].type, w.type) << name << " at " << w.offset;
            EXPECT_EQ(probed[j].size, w.size) << name << " at " << w.offset;
        }
        // Every printed atom has that header in the file, lies inside its
        // parent, and follows its previous sibling without a gap.
        std::vector<const Line*> stack;
        // For each depth, the offset where the next atom at that depth must start; -1 means no
        // sibling has been seen yet under the current parent. Depths up to 63 fit.
        std::vector<long long> next_sibling(64, -1);
        for (const Line& p : probed) {
            // A line can be at most one level deeper than the line before it; cutting the stack to
            // the depth leaves exactly its ancestors.
            ASSERT_LE(p.depth, static_cast<int>(stack.size())) << name;
            stack.resize(static_cast<size_t>(p.depth));
            ASSERT_LE(p.offset + 8, static_cast<long long>(bytes.size()));
            EXPECT_EQ(mov::fourcc_text(static_cast<int>(load_be32(&bytes[static_cast<size_t>(p.offset + 4)]))), p.type);
            if (!stack.empty()) {
                // The child must start strictly after its parent's offset, because the parent's
                // header comes first.
                EXPECT_GT(p.offset, stack.back()->offset) << name << " " << p.type;
                EXPECT_LE(p.offset + p.size, stack.back()->offset + stack.back()->size) << name << " " << p.type;
            }
            long long& expect_at = next_sibling[static_cast<size_t>(p.depth)];
            if (expect_at >= 0) {
                EXPECT_EQ(p.offset, expect_at) << name << " " << p.type;
            }
            expect_at = p.offset + p.size;
            // Deeper levels are reset, so the first child of the next container is not held to the
            // end of an earlier container's last child.
            for (size_t d = static_cast<size_t>(p.depth) + 1; d < next_sibling.size(); ++d) next_sibling[d] = -1;
            // Pointers into probed stay valid because the vector is not changed during the loop.
            stack.push_back(&p);
        }
    }
}

// A malformed file exits with status 1 and a message, a missing file also with 1, and a missing
// file argument with 2.
TEST(ProbeAtoms, FailsCleanlyOnBadInput) {
    const std::string dir = testsupport::scratch_dir("mov_probe_bad");
    const std::string bad = dir + "/bad.mov";
    // The first atom's size field is 3, below the 8-byte header minimum.
    ASSERT_TRUE(testsupport::write_file(bad, {0, 0, 0, 3, 'm', 'o', 'o', 'v', 0, 0, 0, 0}));
    const std::string probe = testsupport::shell_quote(testsupport::probe_path());
    // The error message goes to stderr, so it is redirected into the captured output.
    auto r = testsupport::run(probe + " atoms " + testsupport::shell_quote(bad) + " 2>&1", 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("size 3 below 8"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::run(probe + " atoms " + testsupport::shell_quote(dir + "/missing.mov") + " 2>/dev/null", 60).status, 1);
    EXPECT_EQ(testsupport::run(probe + " atoms 2>/dev/null", 60).status, 2);
}

}  // namespace
