// Damaged movie atoms through the whole QuickTime road, not only the atom
// tree: open the media information, read every track record, every frame
// and every sound chunk, write frames in place, run metadata commands and
// save. Each step may refuse; none may crash, hang, touch memory it does not
// own (the sanitizer build runs this too) or write outside the media data.
#include "file_test_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_meta.h"
#include "support/slot_fill.h"
#include "support/test_support.h"

#include <random>

using movfile::Bytes;

namespace {

uint32_t be32_at(const Bytes& b, size_t at) {
    // Reads a big-endian 32-bit value. The caller must make sure four bytes exist at at.
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Payload ranges of the top-level media-data atoms of a file.
std::vector<std::pair<size_t, size_t>> media_payloads(const Bytes& b) {
    // Walks the top-level atoms from offset 0. Example: an 8-byte-header mdat at 100 with size 50
    // gives {108, 150}. The walk stops at a size smaller than its header, and after an atom that
    // runs past the file. The last payload end is clamped to the file size.
    std::vector<std::pair<size_t, size_t>> out;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = be32_at(b, at);
        size_t header = 8;
        // If size is 1 but fewer than 16 bytes remain, size stays 1. That is below the 8-byte
        // header, so the walk stops.
        if (size == 1 && at + 16 <= b.size()) {
            size = (uint64_t(be32_at(b, at + 8)) << 32) | be32_at(b, at + 12);
            header = 16;
        }
        if (size == 0) size = b.size() - at;
        if (size < header) break;
        if (std::equal(b.begin() + at + 4, b.begin() + at + 8, "mdat"))
            out.push_back({at + header, static_cast<size_t>(std::min<uint64_t>(at + size, b.size()))});
        if (size > b.size() - at) break;
        at += size;
    }
    return out;
}

// Frames written in place at their slot size change only media payload.
void write_frames(const std::string& path, orvex_media_info& info, const std::string& what) {
    // Returns without checking when no writer can be made for the damaged file. Every byte that
    // differs afterwards must lie in a payload range taken from the file before writing.
    const Bytes before = testsupport::read_file(path);
    auto writer = create_mov_inplace_writer(path.c_str(), &info);
    if (!writer) return;
    testsupport::fill_slots(*writer, 4);
    // The writer is released before the file is read back, so the comparison sees the file after
    // it is gone.
    writer.reset();
    const Bytes after = testsupport::read_file(path);
    ASSERT_EQ(after.size(), before.size()) << what << ": the writer changed the file's length";
    const auto payloads = media_payloads(before);
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        bool inside = false;
        for (const auto& p : payloads) inside = inside || (i >= p.first && i < p.second);
        ASSERT_TRUE(inside) << what << ": the writer changed byte " << i << " outside the media data";
    }
}

// Reads until the reader ends; false when it does not end.
bool read_to_the_end(orvex_reader& reader) {
    // The cap of 20000 reads turns a reader that never ends into a failure instead of a hang.
    for (unsigned n = 0; n < 20000; ++n)
        if (!reader.read(0)) return true;
    return false;
}

// True when the damaged file still opened.
bool exercise(const std::string& path, const std::string& what) {
    // Returns false only when the first open fails. Every later call may refuse, and its result is
    // ignored except for the read loops ending. Audio tracks are collected first, so each can be
    // selected and read from position 0 after the video reads.
    auto info = create_mov_info(path.c_str(), nullptr);
    if (!info) return false;
    const unsigned tracks = info->tracks();
    std::vector<unsigned> sound;
    for (unsigned t = 0; t < tracks; ++t) {
        orvex_track_info ti{};
        if (info->track_info(t, &ti) == 0 && ti.kind == orvex_track_audio) sound.push_back(t);
    }
    orvex_mov_meta meta{};
    orvex_property get{orvex_prop_mov_meta, &meta};
    info->get_property(&get);
    if (auto reader = create_mov_reader(path.c_str(), info.get())) {
        EXPECT_TRUE(read_to_the_end(*reader)) << what << ": video reads never end";
        for (unsigned t : sound) {
            orvex_audio_track_value select{orvex_role_audio, t};
            orvex_property p{orvex_prop_audio_track, &select};
            reader->set_property(&p);
            reader->seek(0, 0);
            EXPECT_TRUE(read_to_the_end(*reader)) << what << ": sound reads never end";
        }
    }
    // Frames are written before any metadata command, while the file is still the one that opened.
    write_frames(path, *info, what);
    meta.nclc = {1, 9, 16, 9};
    meta.fiel = {1, 2, 9};
    orvex_property set{orvex_prop_mov_meta, &meta};
    // Each command runs once on the damaged file. Only that each call returns is checked, not its
    // result.
    for (uint32_t id : {uint32_t(orvex_mov_add_colr), uint32_t(orvex_mov_add_fiel), uint32_t(orvex_mov_add_mdcv),
                        uint32_t(orvex_mov_remove_gama), uint32_t(orvex_mov_add_reel),
                        uint32_t(orvex_mov_add_timecode_track)}) {
        orvex_property command{id, &meta};
        info->set_property(&command);
    }
    info->set_property(&set);
    orvex_property save{orvex_mov_save, nullptr};
    info->set_property(&save);
    orvex_property move{orvex_mov_move_moov, &meta};
    info->set_property(&move);
    // Whatever was saved opens again, or is refused cleanly.
    if (auto again = create_mov_info(path.c_str(), nullptr)) {
        // The reopened file's track records are read only to make sure that reading them ends.
        for (unsigned t = 0; t < again->tracks(); ++t) {
            orvex_track_info ti{};
            again->track_info(t, &ti);
        }
    }
    return true;
}

}  // namespace

TEST(MovDamagedFiles, EveryStepOnADamagedMovieAtomEndsCleanly) {
    const char* names[] = {"prores_proxy_pcm_tc.mov", "prores_std_free.mov", "prores_hq_moov_end.mov",
                           "mpeg4_aac.mp4",           "audio_s24le.mov",     "dnxhr_lb.mov"};
    // A fixed seed makes every round repeat exactly, so a failing round can be rerun.
    std::mt19937 rng(1210);
    const std::string dir = testsupport::scratch_dir("mov_damaged");
    const std::string path = dir + "/f.mov";
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Bytes file = testsupport::read_file(testsupport::fixture(name));
        const long long moov = movfile::atom_offset(file, "moov");
        ASSERT_GE(moov, 0);
        // Only the 32-bit size is read, so pick covers moov from its first byte to its last.
        const size_t moov_size = be32_at(file, static_cast<size_t>(moov));
        std::uniform_int_distribution<size_t> pick(static_cast<size_t>(moov), static_cast<size_t>(moov) + moov_size - 1);
        std::uniform_int_distribution<int> value(0, 255), count(1, 3);
        static const unsigned char nasty[] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x10, 0x7F, 0x80, 0xFF};
        int opened = 0;
        for (int round = 0; round < 60; ++round) {
            Bytes bad = file;
            // Each round changes 1 to 3 bytes inside moov. Odd rounds pick from the nasty values
            // and even rounds pick any byte.
            for (int k = count(rng); k > 0; --k) {
                const size_t at = pick(rng);
                bad[at] = (round & 1) ? nasty[static_cast<size_t>(value(rng)) % sizeof nasty]
                                      : static_cast<unsigned char>(value(rng));
            }
            ASSERT_TRUE(testsupport::write_file(path, bad));
            opened += exercise(path, std::string(name) + " round " + std::to_string(round));
            // A fatal assertion inside a helper returns only from that helper, so the test stops
            // here instead of going on with another damaged file.
            if (HasFatalFailure()) return;
        }
        // At least 11 of the 60 damaged files must open, or the later steps are barely run.
        EXPECT_GT(opened, 10) << "too few damaged files opened to exercise the later steps";
    }
}
