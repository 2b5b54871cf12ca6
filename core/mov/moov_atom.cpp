/*
 * Parses the movie atom's children one by one and keeps the track atoms in a separate ordered list
 * beside the child list; write emits the header and then every child in list order. An erase
 * elsewhere can drop a track from the children, so track lookups go through a cached filter that
 * is rebuilt whenever child_edits_ has moved on.
 */
#include "mov/moov_atom.h"

#include "mov/fourcc.h"
#include "mov/reader.h"

#include <algorithm>
#include <new>

MOOVAtom::MOOVAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::moov, position, size, parent) {}

std::shared_ptr<MOVAtom> MOOVAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MOOVAtom(position, size, parent));
}

bool MOOVAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    const long long end = position_ + size_;
    // 8 bytes is the smallest atom header, so fewer remaining bytes cannot start a child and are
    // caught after the loop.
    while (end - reader->position() >= 8) {
        AtomHeader h;
        if (!read_child_header(reader, end, &h, false)) return false;
        std::shared_ptr<MOVAtom> child = read_child(reader, h);
        if (!child) return false;
        const bool track = h.id == mov::atom_id::trak;
        if (track) tracks_.push_back(child.get());
        // The false flag for tracks matches the rule that tracks stay out of the child map.
        adopt(child, !track);
        // Seeking to the header's end keeps the walk in step even when a child's read consumed
        // fewer bytes than its size.
        if (reader->seek(h.start + h.size) != 0) return atom_read_fail(this, "cannot seek");
    }
    if (reader->position() != end) return atom_read_fail(this, "ends with bytes that cannot hold an atom");
    return true;
}

void MOOVAtom::write(FILE* stream) {
    write_header(stream);
    for (auto& child : children_) child->write(stream);
}

const std::vector<MOVAtom*>& MOOVAtom::live_tracks() const {
    // Cache hit when no child edit happened since the last rebuild; live_edits_ starts at ~0, so
    // the first call rebuilds unless child_edits_ already holds that value.
    if (live_edits_ == child_edits_) return live_;
    live_.clear();
    for (MOVAtom* t : tracks_) {
        bool present = std::any_of(children_.begin(), children_.end(),
                                   [t](const std::shared_ptr<MOVAtom>& c) { return c.get() == t; });
        if (present) live_.push_back(t);
    }
    live_edits_ = child_edits_;
    return live_;
}

MOVAtom* MOOVAtom::get_track(unsigned long index) const {
    if (index >= tracks_.size()) return nullptr;
    const std::vector<MOVAtom*>& live = live_tracks();
    return index < live.size() ? live[index] : nullptr;
}

unsigned long MOOVAtom::tracks_count() const { return live_tracks().size(); }

void MOOVAtom::add_track(std::shared_ptr<MOVAtom> trak) {
    if (!trak) return;
    // Pruning first drops tracks erased elsewhere, so the insertion point is found among live
    // children; with no tracks the new one goes at the end of the children.
    tracks_ = live_tracks();
    MOVAtom* raw = trak.get();
    auto it = children_.end();
    if (!tracks_.empty()) {
        MOVAtom* last = tracks_.back();
        it = std::find_if(children_.begin(), children_.end(),
                          [last](const std::shared_ptr<MOVAtom>& c) { return c.get() == last; });
        if (it != children_.end()) ++it;
    }
    children_.insert(it, std::move(trak));
    ++child_edits_;
    tracks_.push_back(raw);
    grow(raw->size(), true);
}
