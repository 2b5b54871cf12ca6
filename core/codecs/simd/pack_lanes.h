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

#include <immintrin.h>

namespace prores_simd {

// A component's non-zero levels (as stored: magnitude in the high bits,
// sign in bit 0) with their scan indices, packed to the front eight lanes
// at a time without a branch per value. Two slots lead: index -1 (the
// first pair's run counts from there) and one before it that makes the
// first pair's previous run `first_run`; the value slot before the first
// pair holds `first_level` likewise. Pair p then finds its predecessor's
// at p - 1, so the codebooks of eight pairs come out at once, without a
// chain through the pairs. The count is the caller's, so it stays in a
// register.
struct NonZeroLevels {
    static constexpr int kMax = 32 * 63;  // 32 blocks of 63 AC levels
    alignas(32) int32_t index[kMax + 16];
    alignas(32) uint32_t value[kMax + 16];

    NonZeroLevels(uint32_t first_run, uint32_t first_level) {
        index[0] = -2 - int32_t(first_run);
        index[1] = -1;
        value[1] = first_level << 1;
    }

    // Eight 16-bit levels of scan index j on; returns the new count.
    __attribute__((always_inline)) int pack(int n, __m128i levels8, int j) {
        const __m256i v = _mm256_cvtepu16_epi32(levels8);
        const uint32_t mask =
            ~static_cast<uint32_t>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256())))) &
            0xFFu;
        const __m256i pick = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(pack_table[mask])));
        const __m256i at = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + 2 + n), _mm256_permutevar8x32_epi32(at, pick));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + 2 + n), _mm256_permutevar8x32_epi32(v, pick));
        return n + __builtin_popcount(mask);
    }

    int add(int n, int j, int16_t level) {
        if (!level) return n;
        index[2 + n] = j;
        value[2 + n] = static_cast<uint16_t>(level);
        return n + 1;
    }

    // Zeros after the last pair: a group of eight past it reads no garbage.
    void close(int n) {
        for (int k = 0; k < 8; ++k) {
            index[2 + n + k] = 0;
            value[2 + n + k] = 0;
        }
    }

    // Pairs p..p+7: each one's run and stored level, and its predecessor's.
    struct Group {
        __m256i run, previous_run, value, previous_value;
    };
    __attribute__((always_inline)) Group group(int p) const {
        const auto load = [](const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); };
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i here = load(index + 2 + p), before = load(index + 1 + p), before2 = load(index + p);
        return {_mm256_sub_epi32(_mm256_sub_epi32(here, before), one),
                _mm256_sub_epi32(_mm256_sub_epi32(before, before2), one), load(value + 2 + p), load(value + 1 + p)};
    }
};

}  // namespace prores_simd
