// Helpers for the QuickTime tests: building atoms as bytes, reading trees
// from bytes or files, writing trees back.
#pragma once

#include "mov/atom.h"
#include "mov/filler_atoms.h"
#include "mov/mdat_atom.h"
#include "mov/noprop_atom.h"

#include <algorithm>
#include "mov/reader.h"
#include "support/test_support.h"

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace movtest {

// The committed QuickTime and MP4 fixtures, by file name, sorted.
inline std::vector<std::string> quicktime_fixtures() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture(""))) {
        const std::string ext = e.path().extension().string();
        if (ext == ".mov" || ext == ".mp4") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Bytes = std::vector<unsigned char>;

inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
inline void put64(Bytes& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
}
inline void put4cc(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A complete atom with an 8-byte header.
inline Bytes atom(const char* type, const Bytes& payload) {
    Bytes b;
    b.reserve(payload.size() + 8);
    put32(b, static_cast<uint32_t>(payload.size() + 8));
    put4cc(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// A full atom: version and flags, then the payload.
inline Bytes full_atom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes p;
    put32(p, (uint32_t(version) << 24) | (flags & 0xFFFFFF));
    p.insert(p.end(), payload.begin(), payload.end());
    return atom(type, p);
}
inline Bytes zeros(size_t n) { return Bytes(n, 0); }

// Reads a whole tree; null when the read fails.
inline std::shared_ptr<NOPROPAtom> read_tree(const Bytes& bytes) {
    MemoryReader reader(bytes);
    auto root = NOPROPAtom::create_root(reader.length());
    if (!root->read(&reader)) return nullptr;
    return root;
}
inline std::shared_ptr<NOPROPAtom> read_tree_file(const std::string& path) {
    auto reader = create_file_reader(path.c_str());
    if (!reader) return nullptr;
    auto root = NOPROPAtom::create_root(reader->length());
    if (!root->read(reader.get())) return nullptr;
    return root;
}

// Writes one atom (or a root) into a temporary stream preset with `base`;
// the stream stands at its end. Null when no stream could be made.
inline FILE* write_stream(MOVAtom* atom, const Bytes& base = {}, long long at = 0) {
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    if (!base.empty()) std::fwrite(base.data(), 1, base.size(), f);
    fseeko(f, at, SEEK_SET);
    atom->write(f);
    std::fflush(f);
    fseeko(f, 0, SEEK_END);
    return f;
}

// The whole content of write_stream's stream.
inline Bytes write_over(MOVAtom* atom, const Bytes& base = {}, long long at = 0) {
    FILE* f = write_stream(atom, base, at);
    if (!f) return {};
    long long n = ftello(f);
    Bytes out(static_cast<size_t>(n));
    fseeko(f, 0, SEEK_SET);
    if (n) std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    return out;
}

// The file's bytes with everything outside the media-data and wide payloads (and
// behind the last atom) overwritten, so that a write which skips bytes shows up.
inline Bytes scribble_outside_media(Bytes file, const MOVAtom* root) {
    std::vector<bool> keep(file.size(), false);
    for (const auto& child : root->children()) {
        // Media data and "wide" payloads are passed over by a write.
        long long extent = 0;
        if (auto* mdat = dynamic_cast<const MDATAtom*>(child.get()))
            extent = mdat->stored_size();
        else if (dynamic_cast<const WIDEAtom*>(child.get()))
            extent = child->size();
        else
            continue;
        long long end = std::min<long long>(child->position() + extent, static_cast<long long>(file.size()));
        for (long long i = child->position() + child->header_size(); i < end; ++i) keep[static_cast<size_t>(i)] = true;
    }
    // Bytes behind the last atom are not the tree's either.
    long long tail = 0;
    if (root->childs()) {
        const MOVAtom* last = root->children().back().get();
        tail = last->position() + last->size();
    }
    for (long long i = tail; i < static_cast<long long>(file.size()); ++i) keep[static_cast<size_t>(i)] = true;
    for (size_t i = 0; i < file.size(); ++i)
        if (!keep[i]) file[i] = 0xA5;
    return file;
}

// Writes a tree over the file in place ("rb+"), as a save does.
inline bool save_tree(MOVAtom* root, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb+");
    if (!f) return false;
    root->write(f);
    bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace movtest
