/*
 * Builds small QuickTime files in memory, byte by byte, and reads their top-level atoms back for
 * the tests. The public helpers wrap payloads in atom headers. The builders in the anonymous
 * namespace nest the header, media-header, handler, sample-entry and sample-table atoms into a
 * movie atom. layout then joins the top-level items named in FileShape::layout in order. build
 * calls layout twice: first with zero chunk offsets to measure where the plain "mdat" item starts,
 * then with the real offsets. top_level and atom_offset walk the top-level atom chain of any
 * buffer.
 */
#include "file_test_util.h"

#include <algorithm>
#include <cstring>

namespace movfile {

using movtest::cat;
using movtest::put16;
using movtest::put32;
using movtest::zeros;

Bytes be32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

// The size counts the 8-byte header and is written most significant byte first, so a 4-byte
// payload gives size 12, stored as 00 00 00 0C. Only the low 32 bits of the size are kept, and
// type must point to at least four chars.
Bytes atom(const char* type, const Bytes& payload) {
    const size_t size = payload.size() + 8;
    Bytes b(size);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(size >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(type[i]);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

// Prefixes the payload with the version byte and the low 24 bits of flags, so flags 0xF is stored
// as 00 00 0F.
Bytes full_atom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes p(4 + payload.size());
    p[0] = version;
    for (int i = 0; i < 3; ++i) p[1 + i] = static_cast<unsigned char>(flags >> (16 - 8 * i));
    std::copy(payload.begin(), payload.end(), p.begin() + 4);
    return atom(type, p);
}

Bytes fixed_atom(const char* type, std::initializer_list<uint32_t> words) {
    Bytes p;
    for (uint32_t w : words) put32(p, w);
    return atom(type, p);
}

// The payload is the 'nclc' tag followed by the three 16-bit values in argument order: 10 bytes,
// giving an 18-byte atom.
Bytes colr_atom(uint16_t pr, uint16_t tr, uint16_t mx) {
    Bytes p = {'n', 'c', 'l', 'c'};
    put16(p, pr);
    put16(p, tr);
    put16(p, mx);
    return atom("colr", p);
}

Bytes fiel_atom(uint8_t count, uint8_t dominance) { return atom("fiel", Bytes{count, dominance}); }
Bytes gama_atom(uint32_t gamma) { return fixed_atom("gama", {gamma}); }

// The payload is a 16-bit length, a 16-bit zero, then the text with no terminator; a text longer
// than 65535 bytes has its length cut to 16 bits.
Bytes name_atom(const std::string& text) {
    Bytes p;
    put16(p, static_cast<uint16_t>(text.size()));
    put16(p, 0);
    p.insert(p.end(), text.begin(), text.end());
    return atom("name", p);
}

namespace {

// Version 0 movie header: zero creation and modification times, then timescale and duration, rate
// 1.0 in 16.16 fixed point, volume 1.0 in 8.8, ten reserved bytes, the identity matrix, six zero
// words, and the next track ID.
Bytes mvhd(uint32_t timescale, uint32_t duration, uint32_t next_id) {
    Bytes p;
    put32(p, 0), put32(p, 0), put32(p, timescale), put32(p, duration), put32(p, 0x00010000), put16(p, 0x0100);
    p.resize(p.size() + 10, 0);
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
    for (int i = 0; i < 6; ++i) put32(p, 0);
    put32(p, next_id);
    return full_atom("mvhd", 0, 0, p);
}

// Flags 0xF set the low four track-header flag bits. Width and height are stored in 16.16 fixed
// point, hence the shift by 16.
Bytes tkhd(uint32_t id, uint32_t duration, uint16_t w, uint16_t h) {
    Bytes p;
    put32(p, 0), put32(p, 0), put32(p, id), put32(p, 0), put32(p, duration);
    // Eight reserved bytes, then layer, alternate group, volume and a reserved 16-bit field.
    p.resize(p.size() + 8, 0);
    put16(p, 0), put16(p, 0), put16(p, 0), put16(p, 0);
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(p, m);
    put32(p, uint32_t(w) << 16), put32(p, uint32_t(h) << 16);
    return full_atom("tkhd", 0, 0xF, p);
}

Bytes mdhd(uint32_t timescale, uint32_t duration) {
    Bytes p;
    put32(p, 0), put32(p, 0), put32(p, timescale), put32(p, duration), put16(p, 0), put16(p, 0);
    return full_atom("mdhd", 0, 0, p);
}

// The first four chars of type and subtype form the component type and subtype. Manufacturer,
// flags and flags mask are zero, and no name bytes follow.
Bytes hdlr(const char* type, const char* subtype) {
    Bytes p = {static_cast<unsigned char>(type[0]),    static_cast<unsigned char>(type[1]),
               static_cast<unsigned char>(type[2]),    static_cast<unsigned char>(type[3]),
               static_cast<unsigned char>(subtype[0]), static_cast<unsigned char>(subtype[1]),
               static_cast<unsigned char>(subtype[2]), static_cast<unsigned char>(subtype[3])};
    put32(p, 0), put32(p, 0), put32(p, 0);
    return full_atom("hdlr", 0, 0, p);
}

// Video sample description: after the fixed fields (72 dpi in 16.16, frame count 1, a 32-byte
// all-zero compressor name, depth 24, colour table ID 0xFFFF), the entry_children are appended
// verbatim. The atom type is the first four chars of fourcc.
Bytes video_entry(const FileShape& s) {
    Bytes p(6, 0);
    put16(p, 1), put16(p, 0), put16(p, 0), put32(p, 0), put32(p, 0), put32(p, 0);
    put16(p, s.width), put16(p, s.height), put32(p, 0x00480000), put32(p, 0x00480000), put32(p, 0), put16(p, 1);
    Bytes name(32, 0);
    p.insert(p.end(), name.begin(), name.end());
    put16(p, 24), put16(p, 0xFFFF);
    for (const Bytes& c : s.entry_children) p.insert(p.end(), c.begin(), c.end());
    return atom(s.fourcc.c_str(), p);
}

Bytes timecode_entry(const FileShape& s) {
    Bytes p(6, 0);
    put16(p, 1), put32(p, 0), put32(p, 0), put32(p, s.timescale), put32(p, s.sample_duration);
    // Frames per second, rounded up: 30000 and 1001 give 31000 / 1001 = 30; 25 and 1 give 25. A
    // sample_duration of 0 would divide by zero.
    p.push_back(static_cast<unsigned char>((s.timescale + s.sample_duration - 1) / s.sample_duration));
    p.push_back(0);
    p.insert(p.end(), s.reel.begin(), s.reel.end());
    return atom("tmcd", p);
}

// One sample description, one time-to-sample run of `samples` samples lasting `duration` each, and
// one sample-to-chunk entry putting each sample in its own chunk. The offset table's count comes
// from chunks.size(), not from samples, so the two can differ.
Bytes table(const Bytes& entry, uint32_t samples, uint32_t duration, uint32_t fixed_size, uint32_t listed_size,
            const std::vector<uint64_t>& chunks, bool co64) {
    Bytes stsd_p;
    put32(stsd_p, 1);
    stsd_p.insert(stsd_p.end(), entry.begin(), entry.end());
    Bytes stts_p;
    put32(stts_p, 1), put32(stts_p, samples), put32(stts_p, duration);
    Bytes stsc_p;
    put32(stsc_p, 1), put32(stsc_p, 1), put32(stsc_p, 1), put32(stsc_p, 1);
    Bytes stsz_p;
    put32(stsz_p, fixed_size), put32(stsz_p, samples);
    // A fixed_size of 0 means a per-sample size table follows, with every entry set to
    // listed_size; a nonzero value leaves the table out.
    if (!fixed_size)
        for (uint32_t i = 0; i < samples; ++i) put32(stsz_p, listed_size);
    Bytes stco_p;
    put32(stco_p, static_cast<uint32_t>(chunks.size()));
    // With co64 each offset takes 8 bytes; otherwise it is cut to 32 bits.
    for (uint64_t c : chunks) co64 ? movtest::put64(stco_p, c) : put32(stco_p, static_cast<uint32_t>(c));
    return atom("stbl", cat({full_atom("stsd", 0, 0, stsd_p), full_atom("stts", 0, 0, stts_p),
                             full_atom("stsc", 0, 0, stsc_p), full_atom("stsz", 0, 0, stsz_p),
                             full_atom(co64 ? "co64" : "stco", 0, 0, stco_p)}));
}

// payload is the file offset of the first frame. Each chunk holds one frame, so offsets step by
// frame_size: for a payload of 48 and a frame_size of 100 they are 48, 148, 248. The timecode
// track gets ID 2 and a single 4-byte sample at tc_sample.
Bytes moov(const FileShape& s, long long payload, long long tc_sample) {
    std::vector<uint64_t> chunks;
    uint32_t listed = s.chunks_listed ? s.chunks_listed : s.frames;
    for (uint32_t i = 0; i < listed; ++i) chunks.push_back(uint64_t(payload) + uint64_t(i) * s.frame_size);
    Bytes video = atom("trak", cat({tkhd(1, s.frames, s.width, s.height),
                                    atom("mdia", cat({mdhd(s.timescale, s.frames * s.sample_duration),
                                                      hdlr("mhlr", "vide"),
                                                      atom("minf", table(video_entry(s), s.frames, s.sample_duration,
                                                                         0, s.frame_size, chunks, s.co64))}))}));
    Bytes tracks = video;
    if (s.timecode) {
        Bytes tc = atom("trak", cat({tkhd(2, s.frames, 0, 0),
                                     atom("mdia", cat({mdhd(s.timescale, s.frames * s.sample_duration),
                                                       hdlr("mhlr", "tmcd"),
                                                       atom("minf", table(timecode_entry(s), 1, s.sample_duration, 4,
                                                                          0, {uint64_t(tc_sample)}, s.co64))}))}));
        tracks = cat({tracks, tc});
    }
    // The next track ID is one past the last track ID used: 3 with a timecode track, 2 without.
    Bytes body = cat({mvhd(s.timescale, s.frames, s.timecode ? 3 : 2), tracks});
    for (const Bytes& e : s.moov_extra) body.insert(body.end(), e.begin(), e.end());
    return atom("moov", body);
}

// Byte i of frame f is (f*7 + i) mod 256, so the frames differ. The timecode sample follows the
// last frame, at payload + frames*frame_size, which build relies on.
Bytes media(const FileShape& s) {
    Bytes p;
    for (uint32_t f = 0; f < s.frames; ++f)
        for (uint32_t i = 0; i < s.frame_size; ++i) p.push_back(static_cast<unsigned char>(f * 7 + i));
    if (s.timecode) put32(p, 90000);  // 01:00:00:00 at 25 fps
    return atom("mdat", p);
}

// Each item's type is its first four chars, and N is parsed from index 5 on. "mdat:N" takes N as a
// payload size (atom size N+8), while any other "type:N" makes an atom N bytes long in total:
// "free:100" gives 92 zero payload bytes.
Bytes layout(const FileShape& s, const Bytes& movie) {
    Bytes out;
    for (const std::string& item : s.layout) {
        std::string type = item.substr(0, 4);
        // std::stoll throws if the text after the colon is not a number.
        long long n = item.size() > 5 ? std::stoll(item.substr(5)) : 0;
        if (type == "ftyp") {
            // Major brand 'qt  ', minor version 0x200, one compatible brand 'qt  ': a 20-byte
            // atom.
            const Bytes p = {'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '};
            out = cat({out, atom("ftyp", p)});
        } else if (type == "moov") {
            out = cat({out, movie});
        } else if (type == "mdat" && item.size() == 4) {
            out = cat({out, media(s)});
        } else if (type == "mdat") {
            Bytes p(static_cast<size_t>(n), 0x5A);
            out = cat({out, atom("mdat", p)});
        } else if (type == "wide") {
            out = cat({out, atom("wide", {})});
        } else {
            out = cat({out, atom(type.c_str(), zeros(static_cast<size_t>(n - 8)))});
        }
    }
    return out;
}

}  // namespace

Built build(const FileShape& shape) {
    // Sizes do not depend on the offsets: place the atoms once, then write
    // the chunk offsets of the main media-data atom (the "mdat" item).
    Bytes movie = moov(shape, 0, 0);
    // at sums each item's size as laid out alone. This equals its place in the full layout,
    // because layout only concatenates.
    long long at = 0, mdat_at = 0;
    for (const std::string& item : shape.layout) {
        FileShape one = shape;
        one.layout = {item};
        // Only the plain "mdat" item holds the frames; "mdat:N" items are filler. Without a plain
        // item, mdat_at stays 0.
        if (item == "mdat") mdat_at = at;
        at += static_cast<long long>(layout(one, movie).size());
    }
    Built out;
    // Adding 8 skips the mdat header. With a 20-byte ftyp and an M-byte moov in front, the first
    // frame lands at 28 + M.
    out.mdat_payload = mdat_at + 8;
    // Three 100-byte frames put the timecode sample at mdat_payload + 300.
    out.timecode_sample = out.mdat_payload + static_cast<long long>(shape.frames) * shape.frame_size;
    // Real offsets change only values, never sizes, so every atom stays where the measuring pass
    // put it.
    out.bytes = layout(shape, moov(shape, out.mdat_payload, out.timecode_sample));
    return out;
}

// A size of 1 means a 64-bit size follows the header, and a size of 0 means the atom runs to the
// end of the buffer. Bytes left over after the last whole atom are reported as "tail:N".
std::vector<std::string> top_level(const Bytes& b, bool with_offsets) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = (uint64_t(b[at]) << 24) | (uint64_t(b[at + 1]) << 16) | (uint64_t(b[at + 2]) << 8) | b[at + 3];
        std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        if (size == 1) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | b[at + 8 + i];
        }
        if (size == 0) size = b.size() - at;
        out.push_back(with_offsets ? type + "@" + std::to_string(at) + ":" + std::to_string(size)
                                   : type + ":" + std::to_string(size));
        // A size smaller than the header cannot hold an atom, so the walk stops. The tail entry
        // then counts from that atom's start.
        if (size < 8) break;
        at += size;
    }
    if (at < b.size()) out.push_back("tail:" + std::to_string(b.size() - at));
    return out;
}

// Returns the offset of the nth (0-based) top-level atom of that type, or -1. Only the 32-bit size
// is read, so atoms with size 0 or 1 end the search once their own type has been checked.
long long atom_offset(const Bytes& b, const char* type, int nth) {
    size_t at = 0;
    while (at + 8 <= b.size()) {
        uint64_t size = (uint64_t(b[at]) << 24) | (uint64_t(b[at + 1]) << 16) | (uint64_t(b[at + 2]) << 8) | b[at + 3];
        // Because of &&, nth is decremented only on a type match, so it counts matches and not
        // atoms.
        if (std::memcmp(&b[at + 4], type, 4) == 0 && nth-- == 0) return static_cast<long long>(at);
        if (size < 8) break;
        at += size;
    }
    return -1;
}

}  // namespace movfile
