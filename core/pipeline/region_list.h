// The regions given to a frame editor, kept as frame intervals: a region
// over millions of frames costs one entry. On a frame that several cover,
// the region given first holds.
#pragma once

#include "runtime/orvex.h"

#include <cstdint>
#include <utility>
#include <vector>

class RegionList {
public:
    // A region whose first frame is after its last adds nothing.
    void add(const rect_of_interest& region);
    // The region of a frame; null when none covers it.
    const rect_of_interest* find(uint32_t frame) const;
    // Frames in [begin, end) that some region covers.
    uint64_t count(uint32_t begin, uint32_t end) const;
    // The same frames as runs [first, end), in order and not overlapping.
    std::vector<std::pair<uint64_t, uint64_t>> spans(uint32_t begin, uint32_t end) const;
    bool empty() const { return regions_.empty(); }

private:
    std::vector<rect_of_interest> regions_;
};
