#include "mov/mov_free_space.h"

#include "mov/mov_atom_types.h"

#include <algorithm>
#include <vector>

using namespace mov::atom_id;

namespace {

bool is_filler(int id) { return id == free_ || id == skip; }

}  // namespace

void MOVFreeSpace::reset(MOVAtom* root) {
    root_ = root;
    free_atom_.reset();
    done_ = false;
    counter_ = 0;
    unlimited_ = false;
    sizes_changed_ = false;
}

MOVAtom* MOVFreeSpace::next_mdat_after_moov() const {
    if (!root_) return nullptr;
    bool seen_moov = false;
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        if (child->id() == moov) seen_moov = true;
        else if (seen_moov && child->id() == mdat) return child;
    }
    return nullptr;
}

bool MOVFreeSpace::moov_in_front() const {
    if (done_ && unlimited_) return false;
    return next_mdat_after_moov() != nullptr;
}

long long MOVFreeSpace::front_delta() const {
    MOVAtom* media = next_mdat_after_moov();
    if (!media) return 0;
    long long end = 0;
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        if (child == media) break;
        end += current_length(child);
    }
    return end - media->position();
}

bool MOVFreeSpace::set_up() {
    done_ = true;
    if (!root_) return false;
    MOVAtom* movie = root_->get_child(moov);
    if (!root_->get_child(mdat) || !movie) return false;

    // Filler behind the last movie or media-data atom holds nothing; a save
    // covers whatever the written atoms leave of it.
    for (unsigned i = root_->childs(); i-- > 0;) {
        MOVAtom* child = root_->get_child(i);
        if (child->id() == moov || child->id() == mdat) break;
        if (is_filler(child->id())) root_->erase(child);
    }

    MOVAtom* next = next_mdat_after_moov();
    if (next) {
        // Merge the filler of the movie atom's own gap (between the media
        // data before it, if any, and the media data after it) and the
        // filler inside it into one atom right behind it. Filler elsewhere
        // stays where it is, so no other media-data atom moves.
        unsigned first = 0, moov_index = 0;
        for (unsigned i = 0; i < root_->childs(); ++i) {
            MOVAtom* child = root_->get_child(i);
            if (child == movie) { moov_index = i; break; }
            if (child->id() == mdat) first = i + 1;
        }
        long long free_total = 0, skip_total = 0;
        std::vector<MOVAtom*> top;
        for (unsigned i = first; i < root_->childs(); ++i) {
            MOVAtom* child = root_->get_child(i);
            if (child == next) break;
            if (i == moov_index) continue;
            if (is_filler(child->id())) top.push_back(child);
        }
        for (MOVAtom* child : top) {
            (child->id() == free_ ? free_total : skip_total) += child->size();
            root_->erase(child);
        }
        if (auto removed = movie->erase(free_, true)) free_total += removed->size();
        if (auto removed = movie->erase(skip, true)) skip_total += removed->size();
        long long total = free_total + skip_total;
        if (total > 0) {
            sizes_changed_ = true;
            free_atom_ = create_atom(free_total > 0 ? free_ : skip, 0, total, root_);
            if (free_atom_) root_->insert_after(free_atom_, moov);
        }
        counter_ = free_atom_ ? free_atom_->size() - 8 : 0;
    } else {
        unlimited_ = true;
        counter_ = orvex_mov_free_unlimited;
    }
    return true;
}

bool MOVFreeSpace::absorbable(long long change) const {
    if (!moov_in_front()) return true;
    long long after = front_delta() + change;
    return after >= 0 || free_atom_ || -after >= 8;
}

bool MOVFreeSpace::rebalance() {
    long long delta = front_delta();
    if (delta > 0) {
        // Growth is taken from the free atom only when it keeps a header.
        if (free_atom_ && free_atom_->size() - delta >= 8) free_atom_->grow(-delta, false);
    } else if (delta < 0) {
        if (free_atom_) {
            free_atom_->grow(-delta, false);
        } else if (-delta >= 8) {
            free_atom_ = create_atom(free_, 0, -delta, root_);
            if (!free_atom_) return false;
            root_->insert_after(free_atom_, moov);
        } else {
            return false;
        }
    }
    return true;
}

void MOVFreeSpace::finish(long long growth) {
    sizes_changed_ = true;
    if (!moov_in_front()) {
        counter_ -= growth;
        return;
    }
    rebalance();
    long long payload = free_atom_ ? free_atom_->size() - 8 : 0;
    counter_ = payload - std::max(front_delta(), 0LL);
}

bool MOVFreeSpace::move_moov_to_the_end() {
    // Only a movie atom in front of media data can move; elsewhere the
    // placeholder would shift the media data.
    if (!moov_in_front()) return false;
    MOVAtom* movie = root_->get_child(moov);
    // The placeholder covers what the atoms in front of the media data
    // must add up to without the movie atom: its on-disk footprint, not
    // the size it has grown to in memory.
    long long gap = movie->size() - front_delta();
    if (gap < 8) return false;
    std::shared_ptr<MOVAtom> placeholder = create_atom(free_, 0, gap, root_);
    if (!placeholder) return false;
    root_->insert_after(placeholder, moov);
    std::shared_ptr<MOVAtom> moved = root_->erase(movie);
    if (!moved) return false;
    root_->push_back(moved, false);
    sizes_changed_ = true;
    free_atom_.reset();
    unlimited_ = true;
    counter_ = orvex_mov_free_unlimited;
    return true;
}
