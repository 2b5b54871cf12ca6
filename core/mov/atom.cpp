/*
 * Implements the base atom: reading and writing a raw payload and header forms, and editing the
 * child list. Edits keep the ordered children, the FourCC map and the registered set in step.
 * Sizes include headers and children, so adding a child grows this atom by the child's full size,
 * and grow() with propagate climbs the parent_ links. The read helpers check a subclass's size,
 * extent and end position, and record failures through atom_read_fail. child_edits_ counts every
 * addition or removal so that callers can notice a changed child list.
 */
#include "mov/atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <algorithm>
#include <new>

MOVAtom::MOVAtom(int id, long long position, long long size, MOVAtom* parent)
    : id_(id), position_(position), size_(size), parent_(parent) {}

MOVAtom::~MOVAtom() = default;

std::shared_ptr<MOVAtom> MOVAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MOVAtom(id, position, size, parent));
}

// Stores the low 24 bits big-endian and drops higher bits; for example 0x000001 gives bytes 00 00
// 01.
void MOVAtom::set_flags(uint32_t f) {
    flags_[0] = static_cast<uint8_t>(f >> 16);
    flags_[1] = static_cast<uint8_t>(f >> 8);
    flags_[2] = static_cast<uint8_t>(f);
}

// Loads the whole payload behind the header; a 20-byte atom with an 8-byte header yields 12 bytes.
bool MOVAtom::read(Reader* reader) {
    const long long n = payload_size();
    // A negative or oversized payload, or an atom reaching past the end of the file, is refused
    // before anything is allocated.
    if (!check_payload(n) || !check_extent(reader)) return false;
    try {
        data_.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return atom_read_fail(this, "out of memory");
    }
    // kMaxRawPayload keeps n within the unsigned count that read() takes; an empty payload skips
    // the read.
    if (n && reader->read(data_.data(), static_cast<unsigned>(n)) != static_cast<unsigned>(n))
        return atom_read_fail(this, "truncated");
    return true;
}

void MOVAtom::write(FILE* stream) {
    write_header(stream);
    write_data(stream);
}

// A parent's size includes its children, so a change must reach every ancestor for their written
// headers to stay right; with propagate false only this atom changes.
void MOVAtom::grow(long long delta, bool propagate) {
    size_ += delta;
    if (propagate && parent_) parent_->grow(delta, true);
}

// The map holds one atom per FourCC: the child most recently registered with that id.
MOVAtom* MOVAtom::get_child(int id) const {
    auto it = child_map_.find(id);
    return it == child_map_.end() ? nullptr : it->second;
}

MOVAtom* MOVAtom::get_child(unsigned index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

void MOVAtom::register_child(MOVAtom* child) {
    child_map_[child->id()] = child;
    registered_.insert(child);
}

// Pointers never registered with this parent are ignored.
void MOVAtom::unregister_child(MOVAtom* child) {
    auto reg = registered_.find(child);
    if (reg == registered_.end()) return;
    // Drops the map entry of the FourCC even when it names a later sibling.
    child_map_.erase(child->id());
    registered_.erase(reg);
}

// A null child is ignored. For example, pushing a 24-byte child into a 100-byte atom makes it 124,
// and propagate carries the 24 bytes to every ancestor.
void MOVAtom::push_back(std::shared_ptr<MOVAtom> child, bool propagate) {
    if (!child) return;
    MOVAtom* raw = child.get();
    children_.push_back(std::move(child));
    ++child_edits_;
    register_child(raw);
    grow(raw->size(), propagate);
}

// Same as push_back, but the child is placed first in the write order.
void MOVAtom::push_front(std::shared_ptr<MOVAtom> child, bool propagate) {
    if (!child) return;
    MOVAtom* raw = child.get();
    children_.insert(children_.begin(), std::move(child));
    ++child_edits_;
    register_child(raw);
    grow(raw->size(), propagate);
}

// Places the child after the first child with FourCC id, or last when no child has it. Unlike
// push_back it changes no size, so sizes are left to the caller.
void MOVAtom::insert_after(std::shared_ptr<MOVAtom> child, int id) {
    if (!child) return;
    MOVAtom* raw = child.get();
    auto it = std::find_if(children_.begin(), children_.end(),
                           [id](const std::shared_ptr<MOVAtom>& c) { return c->id() == id; });
    if (it == children_.end())
        children_.push_back(std::move(child));
    else
        children_.insert(it + 1, std::move(child));
    ++child_edits_;
    register_child(raw);
}

// Removes every atom with this FourCC at any depth below this one. The first removed atom is
// returned, and each later one is added to its size; for example, removing 40- and 60-byte atoms
// returns the first with size 100.
std::shared_ptr<MOVAtom> MOVAtom::erase(int id, bool shrink) {
    std::shared_ptr<MOVAtom> result;
    auto merge = [&result](const std::shared_ptr<MOVAtom>& removed) {
        if (!result)
            result = removed;
        else
            result->grow(removed->size(), true);
    };
    for (auto it = children_.begin(); it != children_.end();) {
        std::shared_ptr<MOVAtom> child = *it;
        if (child->id() != id) {
            // Descendants are searched with shrink set, so each intermediate child loses the bytes
            // removed beneath it.
            if (auto removed = child->erase(id, true)) merge(removed);
            ++it;
            continue;
        }
        // Detached first, so that growing it while merging does not reach the old parent.
        child->parent_ = nullptr;
        it = children_.erase(it);
        ++child_edits_;
        unregister_child(child.get());
        merge(child);
    }
    // With shrink false this atom keeps its size, although its descendants were still adjusted.
    if (shrink && result) size_ -= result->size();
    return result;
}

// Removes one direct child by pointer and shrinks only this atom, not its ancestors; the child
// keeps its parent link. Returns an empty pointer when the pointer is not a child.
std::shared_ptr<MOVAtom> MOVAtom::erase(MOVAtom* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::shared_ptr<MOVAtom>& c) { return c.get() == child; });
    if (it == children_.end()) return {};
    std::shared_ptr<MOVAtom> removed = *it;
    children_.erase(it);
    ++child_edits_;
    size_ -= removed->size();
    unregister_child(removed.get());
    return removed;
}

// Removes direct children in a single forward scan. The list must follow child order: once its
// front is not found ahead, the scan ends and the rest stay. This atom's size is unchanged.
std::shared_ptr<MOVAtom> MOVAtom::erase(std::list<MOVAtom*> list) {
    std::shared_ptr<MOVAtom> result;
    auto it = children_.begin();
    while (it != children_.end() && !list.empty()) {
        if (it->get() != list.front()) {
            ++it;
            continue;
        }
        std::shared_ptr<MOVAtom> removed = *it;
        it = children_.erase(it);
        ++child_edits_;
        unregister_child(removed.get());
        list.pop_front();
        // Merged without touching the tree: the removed atoms may still
        // point at this parent.
        if (!result)
            result = removed;
        else
            result->grow(removed->size(), false);
    }
    return result;
}

// All four bytes are read before any field is set, so a short read leaves the version and flags
// unchanged.
bool MOVAtom::read_version_and_flags(Reader* reader) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        if (reader->read(&b[i], 1) != 1) return false;
    version_ = b[0];
    flags_[0] = b[1];
    flags_[1] = b[2];
    flags_[2] = b[3];
    return true;
}

// Version 0 must come with narrow_size and version 1 with wide_size; with 20 and 28, a 28-byte
// atom of version 0 is refused.
bool MOVAtom::read_versioned_start(Reader* reader, long long narrow_size, long long wide_size) {
    if (!check_extent(reader)) return false;
    if (size_ != narrow_size && size_ != wide_size)
        return atom_read_fail(this, "size must be " + std::to_string(narrow_size) + " or " + std::to_string(wide_size));
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    if (version_ > 1 || (version_ == 0) != (size_ == narrow_size))
        return atom_read_fail(this, "version " + std::to_string(version_) + " does not match its size");
    return true;
}

uint64_t MOVAtom::read_time_field(Reader* reader) const {
    return version_ == 1 ? read_be64(reader) : read_be32(reader);
}

void MOVAtom::write_time_field(FILE* stream, uint64_t value) const {
    if (version_ == 1)
        write_be64(stream, value);
    else
        write_be32(stream, static_cast<uint32_t>(value));
}

bool MOVAtom::read_fixed_start(Reader* reader, long long fixed_size) const {
    if (size_ != fixed_size) return atom_read_fail(this, "size is not " + std::to_string(fixed_size));
    return check_extent(reader);
}

// 16 bytes are header, version, flags and count, so a 40-byte atom with 8-byte entries allows at
// most (40 - 16) / 8 = 3 entries.
bool MOVAtom::read_table_start(Reader* reader, unsigned entry_size, const char* what, uint32_t* count) {
    if (!check_extent(reader)) return false;
    if (size_ < 16) return atom_read_fail(this, "too small");
    if (!read_version_and_flags(reader)) return false;
    *count = read_be32(reader);
    if (*count > static_cast<uint64_t>(size_ - 16) / entry_size)
        return atom_read_fail(this, std::string(what) + " count larger than the atom");
    return true;
}

void MOVAtom::write_version_and_flags(FILE* stream) {
    write_u8(stream, version_);
    write_bytes(stream, flags_, 3);
}

// Appends up to n more payload bytes, stopping at the reader's end; after a short read, only the
// bytes actually read are kept.
void MOVAtom::read_corrupted(Reader* reader, unsigned n) {
    if (n == 0) return;
    long long left = reader->length() - reader->position();
    if (left <= 0) return;
    // For example, n of 100 with 30 bytes left takes 30.
    unsigned take = static_cast<long long>(n) > left ? static_cast<unsigned>(left) : n;
    size_t old = data_.size();
    data_.resize(old + take);
    unsigned got = reader->read(data_.data() + old, take);
    data_.resize(old + got);
}

// The 16-byte form writes 1 as a size marker, then the FourCC and the 64-bit size; otherwise the
// 32-bit size is written, or 0 for a filler header.
void MOVAtom::write_header(FILE* stream) {
    if (header_size_ == 16) {
        write_be32(stream, 1);
        write_be32(stream, static_cast<uint32_t>(id_));
        write_be64(stream, static_cast<uint64_t>(size_));
        return;
    }
    write_be32(stream, zero_header_ ? 0u : static_cast<uint32_t>(size_));
    write_be32(stream, static_cast<uint32_t>(id_));
}

void MOVAtom::write_data(FILE* stream) { write_bytes(stream, data_.data(), data_.size()); }

bool MOVAtom::check_extent(Reader* reader) const {
    if (position_ < 0 || size_ < 0 || position_ + size_ > reader->length())
        return atom_read_fail(this, "reaches past the end of the file");
    return true;
}

bool MOVAtom::check_payload(long long bytes) const {
    if (bytes < 0) return atom_read_fail(this, "size below its header");
    if (bytes > kMaxRawPayload) return atom_read_fail(this, std::to_string(bytes) + " bytes too large to hold");
    return true;
}

// Typed reads end here, so bytes left unread or read too far are detected.
bool MOVAtom::check_end(Reader* reader) const {
    if (reader->position() != position_ + size_) return atom_read_fail(this, "content does not match its size");
    return true;
}
