// For each mask of eight lanes, the lanes whose bit is set, packed to the
// front (one byte per lane). Built at compile time: a constructor run at
// start-up from an AVX2 file could use AVX2 on a processor without it.
#pragma once

#include <array>
#include <cstdint>

namespace prores_simd {

constexpr std::array<uint64_t, 256> pack_lanes() {
    std::array<uint64_t, 256> table{};
    for (int mask = 0; mask < 256; ++mask) {
        uint64_t packed = 0;
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (mask & (1 << lane)) packed |= uint64_t(lane) << (8 * n++);
        table[size_t(mask)] = packed;
    }
    return table;
}

inline constexpr std::array<uint64_t, 256> pack_table = pack_lanes();

}  // namespace prores_simd
