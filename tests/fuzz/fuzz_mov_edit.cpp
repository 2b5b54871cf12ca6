// QuickTime edit sequences and the in-place save. The first bytes choose
// the edits, the rest is the file. A refused save leaves the file
// byte-identical; a save never changes a byte of a frame that lies inside
// media data, nor the frame index.
#include "fuzz_util.h"

#include "mov/fourcc.h"
#include "mov/mdat_atom.h"
#include "mov/mov_reader.h"

#include <cstring>
#include <utility>

namespace {

// Where a frame's bytes start in the file and how many there are.
struct Frame {
    uint64_t offset, size;
};

// Collects offsets and sizes of at most 256 frames in each of at most 8 tracks, ending a track at
// the first frame whose offset reads 0.
std::vector<std::vector<Frame>> frame_index(const MOVReader& r) {
    std::vector<std::vector<Frame>> out;
    for (uint64_t t = 0; t < r.tracks_count() && t < 8; ++t) {
        out.emplace_back();
        for (unsigned long f = 0; f < 256; ++f) {
            const uint64_t offset = r.sample_offset(t, f, 1);
            if (offset == 0) break;
            out.back().push_back({offset, r.sample_size(t, f)});
        }
    }
    return out;
}

// Payload ranges of the top-level media data as read.
std::vector<std::pair<uint64_t, uint64_t>> media_ranges(const MOVReader& r) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    // Only top-level media data atoms count; each range runs from just after the atom's header to
    // its stored end, as absolute file offsets.
    for (unsigned i = 0; r.root() && i < r.root()->childs(); ++i)
        if (auto* m = dynamic_cast<MDATAtom*>(r.root()->get_child(i)))
            out.emplace_back(uint64_t(m->position() + m->header_size()), uint64_t(m->position() + m->stored_size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first four bytes are the edit codes; the rest, possibly empty, is the file.
    if (size < 4) return 0;
    static const std::string path = fuzz::scratch("edit.mov");
    const uint8_t* ops = data;
    fuzz::write(path, data + 4, size - 4);
    MOVReader r;
    if (!r.open(path.c_str())) return 0;
    // Snapshot of the file as opened, before any edit, for the byte comparisons after the save.
    const auto before = fuzz::read(path);
    const auto index = frame_index(r);
    const auto media = media_ranges(r);
    r.adjust_free_space();
    for (int i = 0; i < 4; ++i) {
        // Each byte picks one of twelve edits by its value mod 12; 0 does nothing, and the same
        // edit may come up more than once.
        switch (ops[i] % 12) {
            case 0: break;
            case 1: r.add_nclc(), r.set_nclc(9, 16, 9); break;
            case 2: r.add_fiel(), r.set_fiel(2, 9); break;
            case 3: r.add_gamma(), r.set_gama(0x26666); break;
            case 4: r.add_pasp(), r.set_pasp(1, 1); break;
            case 5: r.remove_atom(mov::atom_id::colr); break;
            case 6: r.remove_atom(mov::atom_id::gama); break;
            case 7: r.move_moov_to_the_end(); break;
            case 8: r.add_timecode(); break;
            case 9: r.update_reel("A001", 4); break;
            case 10: r.add_clli(), r.set_clli(1000, 400); break;
            case 11: r.add_reel(); break;
        }
    }
    // A nonzero result means the save was refused.
    const int result = r.save(path.c_str());
    const auto after = fuzz::read(path);
    if (result != 0) {
        fuzz::check(after == before, "a refused save changed the file");
        return 0;
    }
    // Frames inside media data keep their bytes.
    for (const auto& track : index)
        for (const Frame& f : track) {
            bool inside = false;
            // A frame counts only if it lies wholly inside one range; the size is compared with
            // end - offset so that offset + size is never formed, and the last test rejects an
            // offset past the end, where that subtraction wraps.
            for (const auto& m : media) inside |= f.offset >= m.first && f.size <= m.second - f.offset && f.offset <= m.second;
            // Frames outside media data, or reaching past the end of the original file, are not
            // compared.
            if (!inside || f.offset + f.size > before.size()) continue;
            fuzz::check(f.offset + f.size <= after.size() &&
                            std::memcmp(before.data() + f.offset, after.data() + f.offset, size_t(f.size)) == 0,
                        "a save changed a frame");
        }
    MOVReader again;
    fuzz::check(again.open(path.c_str()), "a saved file does not open");
    const auto now = frame_index(again);
    // For each track in both indexes, the new index must begin with exactly the old frames; it may
    // list more.
    for (size_t t = 0; t < index.size() && t < now.size(); ++t)
        fuzz::check(now[t].size() >= index[t].size() &&
                        std::equal(index[t].begin(), index[t].end(), now[t].begin(),
                                   [](const Frame& a, const Frame& b) { return a.offset == b.offset && a.size == b.size; }),
                    "a save changed the frame index");
    return 0;
}
