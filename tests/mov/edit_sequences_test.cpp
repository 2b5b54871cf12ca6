// Whatever sequence of metadata edits and saves a user makes, a save either
// writes a file whose media data sits where it was, byte for byte, and whose
// top-level atoms still tile it, or refuses and leaves the file as it was.
// Seeded random sequences over the small built layouts search for the
// sequence the hand-written cases missed.
#include "file_test_util.h"

#include "mov/fourcc.h"
#include "mov/mov_atom_types.h"
#include "mov/mov_reader.h"
#include "support/test_support.h"

#include <cstring>
#include <functional>
#include <random>

using movfile::Built;
using movfile::Bytes;
using movfile::FileShape;
using mov::fourcc;

namespace {

struct Media {
    long long at;
    Bytes payload;  // as first written; a save may only append behind it
};

// Collects each top-level mdat in turn with its payload. It reads only the 32-bit size and assumes
// an 8-byte header, so the payload is the bytes from at + 8 to at + size.
std::vector<Media> media_of(const Bytes& bytes) {
    std::vector<Media> out;
    for (int n = 0;; ++n) {
        long long at = movfile::atom_offset(bytes, "mdat", n);
        if (at < 0) break;
        uint32_t size = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
                        bytes[at + 3];
        out.push_back({at, Bytes(bytes.begin() + at + 8, bytes.begin() + at + size)});
    }
    return out;
}

int save_to(MOVReader& r, const std::string& path) { return r.save(path.c_str()); }

// Holds the return code of each metadata getter, one for each atom kind that the operations add or
// remove.
struct Present {
    int nclc, fiel, gama, pasp, clli, mdcv, clap;
    bool operator==(const Present& o) const {
        return nclc == o.nclc && fiel == o.fiel && gama == o.gama && pasp == o.pasp && clli == o.clli &&
               mdcv == o.mdcv && clap == o.clap;
    }
};

Present present(const MOVReader& r) {
    // The values are written to throwaway variables, and only the return codes are kept and
    // compared.
    unsigned a = 0, b = 0, c = 0;
    uint16_t p6[6], w2[2];
    uint32_t l2[2];
    int ap[8];
    return {r.get_nclc(&a, &b, &c), r.get_fiel(&a, &b),       r.get_gama(&a),   r.get_pasp(&a, &b),
            r.get_clli(&a, &b),     r.get_mdcv(p6, w2, l2), r.get_clap(ap)};
}

using Op = std::pair<const char*, std::function<void(MOVReader&, std::mt19937&)>>;

const std::vector<Op>& operations() {
    // The last entry, "save", has no function. The test does the save itself and checks it, and
    // the final step uses ops.back() to always end on it.
    static const std::vector<Op> ops = {
        {"add colr", [](MOVReader& r, std::mt19937&) { r.add_nclc(); }},
        {"add fiel", [](MOVReader& r, std::mt19937&) { r.add_fiel(); }},
        {"add gama", [](MOVReader& r, std::mt19937&) { r.add_gamma(); }},
        {"add pasp", [](MOVReader& r, std::mt19937&) { r.add_pasp(); }},
        {"add clli", [](MOVReader& r, std::mt19937&) { r.add_clli(); }},
        {"add mdcv", [](MOVReader& r, std::mt19937&) { r.add_mdcv(); }},
        {"add clap", [](MOVReader& r, std::mt19937&) { r.add_clap(64, 32); }},
        {"remove colr", [](MOVReader& r, std::mt19937&) { r.remove_atom(fourcc("colr")); }},
        {"remove fiel", [](MOVReader& r, std::mt19937&) { r.remove_atom(fourcc("fiel")); }},
        {"remove gama", [](MOVReader& r, std::mt19937&) { r.remove_atom(fourcc("gama")); }},
        {"remove mdcv", [](MOVReader& r, std::mt19937&) { r.remove_atom(fourcc("mdcv")); }},
        {"remove clap", [](MOVReader& r, std::mt19937&) { r.remove_atom(fourcc("clap")); }},
        {"add reel", [](MOVReader& r, std::mt19937&) { r.add_reel(); }},
        {"remove reel", [](MOVReader& r, std::mt19937&) { r.remove_reel(); }},
        {"set reel",
         [](MOVReader& r, std::mt19937& g) {
             // The reel name has between 0 and 23 'R' characters.
             const std::string text(g() % 24, 'R');
             r.update_reel(text.data(), text.size());
         }},
        {"add timecode track", [](MOVReader& r, std::mt19937&) { r.add_timecode(); }},
        {"move moov", [](MOVReader& r, std::mt19937&) { r.move_moov_to_the_end(); }},
        {"save", nullptr},
    };
    return ops;
}

// The top-level atom list handed to movfile::build, whether a timecode track and reel are built,
// and extra children placed in the sample-description entry.
struct Layout {
    const char* name;
    std::vector<std::string> atoms;
    bool timecode;
    std::vector<Bytes> entry;
};

}  // namespace

TEST(MovEditSequences, EverySaveKeepsTheMediaDataOrRefusesUntouched) {
    const std::vector<Layout> layouts = {
        {"moov in front, no free", {"ftyp", "moov", "mdat"}, false, {}},
        {"moov in front, small free", {"ftyp", "moov", "free:30", "mdat"}, true, {movfile::gama_atom(0x10000)}},
        {"moov in front, roomy free", {"ftyp", "moov", "free:600", "mdat"}, true, {}},
        {"filler all around", {"ftyp", "free:20", "moov", "skip:10", "mdat", "free:16"}, false,
         {movfile::colr_atom(1, 1, 1)}},
        {"moov behind", {"ftyp", "mdat", "moov"}, true, {movfile::fiel_atom(2, 9)}},
        {"moov behind with filler", {"ftyp", "free:16", "mdat", "moov", "free:40"}, false, {}},
        {"two media-data atoms", {"ftyp", "moov", "free:40", "mdat", "free:24", "mdat:50"}, true, {}},
        {"wide in front", {"ftyp", "wide", "moov", "free:12", "mdat"}, false, {}},
    };
    const auto& ops = operations();
    for (const Layout& layout : layouts) {
        FileShape shape;
        shape.layout = layout.atoms;
        shape.timecode = layout.timecode;
        // The reel atom is only set when the layout asks for a timecode track.
        if (layout.timecode) shape.reel = movfile::name_atom("REEL01");
        shape.entry_children = layout.entry;
        const Built built = movfile::build(shape);
        const std::vector<Media> media = media_of(built.bytes);
        ASSERT_FALSE(media.empty());
        const std::string path = testsupport::scratch_dir("mov_sequences") + "/f.mov";
        // For each layout, 40 seeds each run 14 steps from a freshly written copy of the built
        // file. The trail names every operation, so a failure shows the exact sequence.
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 g(seed);
            ASSERT_TRUE(testsupport::write_file(path, built.bytes));
            MOVReader r;
            ASSERT_TRUE(r.open(path.c_str())) << layout.name;
            // Called right after open, here and on the reopened reader, so both are prepared the
            // same way before they are compared.
            r.adjust_free_space();
            std::string trail = std::string(layout.name) + ", seed " + std::to_string(seed) + ":";
            for (int step = 0; step < 14; ++step) {
                // Every sequence ends with a save.
                const Op& op = step == 13 ? ops.back() : ops[g() % ops.size()];
                trail += std::string(" ") + op.first;
                if (op.second) {
                    op.second(r, g);
                    continue;
                }
                SCOPED_TRACE(trail);
                const Bytes before = testsupport::read_file(path);
                // Worked out before the save, which may change the counter. A refusal is allowed
                // only when moov is in front and the counter is negative.
                const bool may_fail = r.moov_in_front() && r.free_counter() < 0;
                const int result = save_to(r, path);
                const Bytes after = testsupport::read_file(path);
                if (result != 0) {
                    EXPECT_TRUE(may_fail) << "refused with a counter of " << r.free_counter();
                    ASSERT_EQ(after, before) << "a refused save changed the file";
                    continue;
                }
                EXPECT_FALSE(may_fail) << "saved with a negative counter in front of the media data";
                // Media data in place and unchanged.
                for (const Media& m : media) {
                    // Each media payload must still be wholly inside the file, at the same offset,
                    // behind an "mdat" type.
                    ASSERT_LE(m.at + 8 + static_cast<long long>(m.payload.size()), static_cast<long long>(after.size()));
                    ASSERT_EQ(0, std::memcmp(&after[m.at + 4], "mdat", 4)) << "media-data header moved from " << m.at;
                    ASSERT_TRUE(std::equal(m.payload.begin(), m.payload.end(), after.begin() + m.at + 8))
                        << "media payload at " << m.at << " changed";
                }
                // Top-level atoms tile the file.
                for (const std::string& a : movfile::top_level(after))
                    ASSERT_NE(a.substr(0, 5), "tail:") << "bytes behind the last atom";
                MOVReader again;
                ASSERT_TRUE(again.open(path.c_str())) << "saved file does not open";
                again.adjust_free_space();
                EXPECT_EQ(again.tracks_count(), r.tracks_count());
                // Every frame must still point into the original payload, at mdat_payload + 100 ×
                // f, and be 100 bytes.
                for (unsigned long f = 0; f < shape.frames; ++f) {
                    EXPECT_EQ(again.sample_offset(0, f, 1), static_cast<uint64_t>(built.mdat_payload + f * 100));
                    EXPECT_EQ(again.sample_size(0, f), 100u);
                }
                // The reopened file must report the same present-or-absent state for each atom as
                // the edited reader, and the same reel name.
                EXPECT_TRUE(present(again) == present(r)) << "saved metadata differs from what was edited";
                EXPECT_EQ(again.get_timecode_info(1).name, r.get_timecode_info(1).name);
            }
        }
    }
}
