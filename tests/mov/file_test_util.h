// Small QuickTime files built byte by byte for the file-model tests: one
// video track (and optionally a timecode track) with a chosen top-level
// layout, so each free-space rule can be shown on the smallest file.
#pragma once

#include "mov_test_util.h"

#include <string>
#include <vector>

namespace movfile {

using movtest::Bytes;

struct FileShape {
    // Top-level atoms in order: "ftyp", "moov", "mdat", "wide", "free:N",
    // "skip:N", "mdat:N" (a further media-data atom of N payload bytes).
    std::vector<std::string> layout = {"ftyp", "moov", "mdat"};
    std::vector<Bytes> entry_children;  // atoms inside the video sample entry
    std::vector<Bytes> moov_extra;      // atoms at the end of the movie atom
    bool timecode = false;
    Bytes reel;  // a "name" atom inside the timecode entry, when not empty
    uint32_t frames = 3;
    uint32_t frame_size = 100;
    uint32_t timescale = 25;
    uint32_t sample_duration = 1;
    uint16_t width = 64, height = 32;
    bool co64 = false;
    uint32_t chunks_listed = 0;  // chunk offsets written; 0: one per frame
    std::string fourcc = "apcn";
};

Bytes be32(uint32_t v);
// A complete atom with an 8-byte header; a full atom adds version and flags.
Bytes atom(const char* type, const Bytes& payload);
Bytes full_atom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload);
Bytes fixed_atom(const char* type, std::initializer_list<uint32_t> words);
Bytes colr_atom(uint16_t p, uint16_t t, uint16_t m);
Bytes fiel_atom(uint8_t count, uint8_t dominance);
Bytes gama_atom(uint32_t gamma);
Bytes name_atom(const std::string& text);

// The file and where its media data lies.
struct Built {
    Bytes bytes;
    long long mdat_payload = 0;  // offset of the first frame
    long long timecode_sample = 0;
};
Built build(const FileShape& shape);

// Top-level atoms of a file as "type:size" (or "type@offset:size").
std::vector<std::string> top_level(const Bytes& bytes, bool with_offsets = false);
long long atom_offset(const Bytes& bytes, const char* type, int nth = 0);

}  // namespace movfile
