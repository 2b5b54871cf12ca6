// Free space in front of the media data of a QuickTime file model. Every
// byte in front of the media data stays where it was read: when the movie
// atom in front of it grows or shrinks, one free atom right behind it
// shrinks or grows by as much. The counter says how many bytes edits may
// still add (negative: the tree can no longer be saved in place); with the
// movie atom behind the media data it is unlimited.
#pragma once

#include <cstdint>
#include <memory>

class MOVAtom;

class MOVFreeSpace {
public:
    // Starts the bookkeeping of a new tree (or of none).
    void reset(MOVAtom* root);
    // Once per tree: gathers the filler of the movie atom's gap and inside
    // it into one free atom right behind it, and drops filler behind the
    // last movie or media-data atom. False, with the counter at 0, when
    // the tree lacks a movie atom or media data.
    bool set_up();
    bool done() const { return done_; }
    int64_t counter() const { return counter_; }
    // Whether the movie atom lies in front of media data.
    bool moov_in_front() const;
    // Whether a change of the movie atom's size by `change` bytes leaves
    // a layout that the free atom (or a new one) can make whole.
    bool absorbable(long long change) const;
    // After an edit changed the movie atom's size by `growth` bytes: the
    // free atom takes up the difference and the counter follows.
    void finish(long long growth);
    // Puts the movie atom behind everything, a free atom of its on-disk
    // size where it was; false when it is not in front or cannot move.
    bool move_moov_to_the_end();
    // Whether an edit moved atoms away from where they were read.
    bool sizes_changed() const { return sizes_changed_; }

private:
    MOVAtom* next_mdat_after_moov() const;
    // How far the atoms in front of the media data now end past where the
    // media data starts (negative: short of it).
    long long front_delta() const;
    // Gives bytes to, or takes them from, the free atom so that the atoms
    // in front of the media data keep their on-disk total. False when the
    // movie atom shrank by fewer than 8 bytes with nothing to absorb it.
    bool rebalance();

    MOVAtom* root_ = nullptr;
    std::shared_ptr<MOVAtom> free_atom_;
    bool done_ = false;
    int64_t counter_ = 0;
    bool unlimited_ = false;      // movie atom behind the media data
    bool sizes_changed_ = false;
};
