// Reading child atoms: the one place where sizes read from a file are
// checked before anything is created or allocated from them.
#include "mov/atom.h"

#include "mov/atom_factory.h"
#include "mov/field_codec.h"
#include "mov/filler_atoms.h"
#include "mov/fourcc.h"
#include "mov/mdat_atom.h"
#include "mov/moov_atom.h"
#include "mov/noprop_atom.h"
#include "mov/reader.h"

#include <cstdint>
#include <limits>
#include <typeinfo>

namespace {

// Each thread keeps its own message. atom_read_fail only stores a message while this is empty, so
// the first failure is kept, usually the innermost one. The outer callers that fail after it
// cannot overwrite it. clear_atom_read_error must run before a new read, or a stale message blocks
// the new one.
thread_local std::string g_read_error;

// Classes whose read and write take a 16-byte header into account.
bool takes_large_header(const MOVAtom& atom) {
    // Matches the exact dynamic type, so a class derived from one of these does not qualify. For a
    // child with a 16-byte header whose class fails this test, read_child replaces it with a plain
    // MOVAtom.
    const std::type_info& t = typeid(atom);
    return t == typeid(MOVAtom) || t == typeid(NOPROPAtom) || t == typeid(MOOVAtom) || t == typeid(MDATAtom) ||
           t == typeid(FREEAtom) || t == typeid(SKIPAtom) || t == typeid(WIDEAtom);
}

// These are the FourCCs whose declared size may run past the bytes left, and read_child_header
// allows that only at top level.
bool may_overrun_file(int id) {
    using namespace mov::atom_id;
    return id == mdat || id == free_ || id == skip || id == wide;
}

}  // namespace

const std::string& atom_read_error() { return g_read_error; }
void clear_atom_read_error() { g_read_error.clear(); }

// Always returns false, so callers can write `return atom_read_fail(...)`. The message reads like
// "atom 'xyz ' at 120: size 3 below 8".
bool atom_read_fail(int id, long long position, const std::string& what) {
    if (g_read_error.empty())
        g_read_error = "atom '" + mov::fourcc_text(id) + "' at " + std::to_string(position) + ": " + what;
    return false;
}

bool atom_read_fail(const MOVAtom* atom, const std::string& what) {
    return atom_read_fail(atom->id(), atom->position(), what);
}

// Emits the four bytes of id, most significant first. Bytes 0x20..0x7E appear as characters, and
// any other byte becomes \x with two lowercase hex digits. For example, bytes 'a','b','c',0x01
// give "abc\x01".
std::string mov::fourcc_text(int id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned c = (static_cast<unsigned>(id) >> shift) & 0xFF;
        if (c >= 0x20 && c < 0x7F) {
            s.push_back(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789abcdef";
            s += "\\x";
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
    }
    return s;
}

bool MOVAtom::read_child_header(Reader* reader, long long end, AtomHeader* h, bool top_level) const {
    h->start = reader->position();
    // Bytes left before the parent's end. Every size below is judged against this.
    const long long left = end - h->start;
    if (left < 8) return atom_read_fail(this, "child header at " + std::to_string(h->start) + " cut short");
    const uint32_t size32 = read_be32(reader);
    h->id = static_cast<int>(read_be32(reader));
    h->header_size = 8;
    h->zero_fill = false;
    // The reader did not advance a full 8 bytes, which means the file ended inside the header.
    if (reader->position() != h->start + 8) return atom_read_fail(h->id, h->start, "header truncated");

    // A 32-bit size of 1 means a 64-bit size follows. The header then takes 16 bytes.
    if (size32 == 1) {
        const uint64_t size64 = read_be64(reader);
        if (reader->position() != h->start + 16) return atom_read_fail(h->id, h->start, "64-bit size truncated");
        // The size must cover its own 16-byte header and fit a signed long long, since all later
        // arithmetic uses long long.
        if (size64 < 16 || size64 > static_cast<uint64_t>(std::numeric_limits<long long>::max()))
            return atom_read_fail(h->id, h->start, "64-bit size " + std::to_string(size64) + " is invalid");
        h->size = static_cast<long long>(size64);
        h->header_size = 16;
    } else if (size32 == 0 && h->id == 0) {
        // An all-zero header: an atom of FourCC 0 filling the rest of its parent.
        h->size = left;
        // read_child copies this into zero_header_.
        h->zero_fill = true;
    } else if (size32 == 0) {
        // Size 0 is accepted only for top-level atoms.
        if (!top_level) return atom_read_fail(h->id, h->start, "size 0 inside a container");
        // Runs to the end of the file. The media-data atom keeps the 0 and
        // measures itself; any other atom takes its real size.
        h->size = h->id == mov::atom_id::mdat ? 0 : left;
    } else if (size32 < 8) {
        // Sizes 2 to 7 cannot even hold the 8-byte header.
        return atom_read_fail(h->id, h->start, "size " + std::to_string(size32) + " below 8");
    } else {
        h->size = size32;
    }

    // Example: with 100 bytes left, a size of 120 fails inside a container but passes for a
    // top-level mdat. A stored mdat size of 0 always passes, since 0 <= left.
    if (h->size > left && !(top_level && may_overrun_file(h->id)))
        return atom_read_fail(h->id, h->start,
                              "size " + std::to_string(h->size) + " larger than the " + std::to_string(left) +
                                  " bytes left in its parent");
    return true;
}

std::shared_ptr<MOVAtom> MOVAtom::read_child(Reader* reader, const AtomHeader& h, AtomCreateFn create) {
    int depth = 0;
    // Counts this atom and its ancestors. The loop stops as soon as the count exceeds kMaxDepth,
    // so it never walks more than kMaxDepth+1 links.
    for (const MOVAtom* a = this; a && depth <= kMaxDepth; a = a->parent_) ++depth;
    if (depth > kMaxDepth) {
        atom_read_fail(h.id, h.start, "nested more than " + std::to_string(kMaxDepth) + " levels deep");
        return nullptr;
    }
    if (!create) create = &create_atom;
    // A null result is reported as out of memory.
    std::shared_ptr<MOVAtom> child = create(h.id, h.start, h.size, this);
    if (!child) {
        atom_read_fail(h.id, h.start, "out of memory");
        return nullptr;
    }
    if (h.header_size != 8 && !takes_large_header(*child)) {
        // Typed layouts assume the 8-byte header; keep such an atom raw.
        child = MOVAtom::create(h.id, h.start, h.size, this);
        if (!child) {
            atom_read_fail(h.id, h.start, "out of memory");
            return nullptr;
        }
    }
    // These must be set before read(), because the child's read and write depend on its header
    // size, its zero header and the qt_ flag copied from this parent.
    child->header_size_ = h.header_size;
    child->zero_header_ = h.zero_fill;
    child->qt_ = qt_;
    if (!child->read(reader)) {
        atom_read_fail(child.get(), "cannot be read");
        return nullptr;
    }
    // A size of 0 (a top-level mdat measuring itself) skips this check. Otherwise the read must
    // stop exactly at the end. Example: start 100 and size 40 require position 140.
    if (h.size != 0 && reader->position() != h.start + h.size) {
        atom_read_fail(child.get(), "content does not match its size");
        return nullptr;
    }
    return child;
}

// A null child is ignored. The raw pointer is taken before the move so it can still be registered,
// and child_edits_ counts every append.
void MOVAtom::adopt(std::shared_ptr<MOVAtom> child, bool register_child_in_map) {
    if (!child) return;
    MOVAtom* raw = child.get();
    children_.push_back(std::move(child));
    ++child_edits_;
    if (register_child_in_map) register_child(raw);
}

namespace {

// Walks the tree depth first and stops at the first atom whose size cannot be stored in its
// header. The root (id root, no header, no parent) is exempt. A 16-byte header needs at least 16.
// An 8-byte header needs 8 to 0xFFFFFFFF, so a total of 5000000000 fails. An MDATAtom is measured
// by total_size().
bool writable(const MOVAtom* atom, std::string* problem) {
    const bool root = atom->id() == mov::atom_id::root && atom->header_size() == 0 && !atom->get_parent();
    if (!root) {
        long long total = atom->size();
        if (auto* mdat = dynamic_cast<const MDATAtom*>(atom)) total = mdat->total_size();
        const bool fits = atom->header_size() == 16 ? total >= 16 : (total >= 8 && total <= 0xFFFFFFFFll);
        if (!fits) {
            if (problem)
                *problem = "atom '" + mov::fourcc_text(atom->id()) + "' at " + std::to_string(atom->position()) +
                           ": size " + std::to_string(total) + " does not fit its header";
            return false;
        }
    }
    for (const auto& child : atom->children())
        if (!writable(child.get(), problem)) return false;
    return true;
}

}  // namespace

bool atom_tree_writable(const MOVAtom* root, std::string* problem) {
    // A null root returns false and leaves problem untouched.
    if (!root) return false;
    return writable(root, problem);
}
