/*
 * RegionList keeps the regions as given. A lookup returns the first region covering a frame, and a
 * range query clips each region to the range, then sorts and merges the runs, so frames covered
 * more than once count once.
 */
#include "pipeline/region_list.h"

#include <algorithm>

void RegionList::add(const rect_of_interest& region) {
    if (region.first_frame > region.last_frame) return;
    regions_.push_back(region);
}

const rect_of_interest* RegionList::find(uint32_t frame) const {
    for (const auto& r : regions_)
        if (frame >= r.first_frame && frame <= r.last_frame) return &r;
    return nullptr;
}

std::vector<std::pair<uint64_t, uint64_t>> RegionList::spans(uint32_t begin, uint32_t end) const {
    std::vector<std::pair<uint64_t, uint64_t>> covered;
    for (const auto& r : regions_) {
        const uint64_t a = std::max<uint64_t>(r.first_frame, begin);
        // The sum is taken in 64 bits so that a last frame of UINT32_MAX does not wrap to 0.
        const uint64_t b = std::min<uint64_t>(uint64_t(r.last_frame) + 1, end);
        if (a < b) covered.emplace_back(a, b);
    }
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& span : covered) {
        // Touching runs merge as well: over [0,20), regions 5–9 and 10–12 give [5,13).
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

uint64_t RegionList::count(uint32_t begin, uint32_t end) const {
    uint64_t total = 0;
    for (const auto& [a, b] : spans(begin, end)) total += b - a;
    return total;
}
