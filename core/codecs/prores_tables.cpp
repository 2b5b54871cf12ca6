/*
 * Defines the two coefficient scans, the five luma and five chroma quantisation matrices, and the
 * reciprocal tables built from those matrices. The matrices are plain constant arrays, so they are
 * filled before any dynamic initialiser runs. The reciprocal tables are built on first use inside
 * function-local statics. The exported pointers and quant_recip_row both read those same statics.
 * build_reciprocals is the one rule behind both the built-in tables and any matrix a caller passes
 * in.
 */
#include "codecs/prores_tables.h"

#include <algorithm>
#include <array>

namespace ProRes {

const uint8_t progressive_scan[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27,
    4,  5,  12, 20, 13, 6,  7,  14, 21, 28, 29, 22, 15, 23, 30, 31,
    32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50, 43, 36, 37, 44,
    51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const uint8_t interlaced_scan[64] = {
    0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27,
    32, 40, 33, 34, 41, 48, 56, 49, 42, 35, 43, 50, 57, 58, 51, 59,
    4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22, 29, 36, 44, 37,
    30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

#define M1                                                                                        \
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, \
        2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 4, 2, 2, 2, 2, 3, 3, 4, 4
#define M2                                                                                        \
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, \
        4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 6, 4, 4, 4, 4, 5, 5, 6, 7, 4, 4, 4, 4, 5, 6, 7, 7
#define M3                                                                                      \
    4, 4, 5, 5, 6, 7, 7, 9, 4, 4, 5, 6, 7, 7, 9, 9, 5, 5, 6, 7, 7, 9, 9, 10, 5, 5, 6, 7, 7, 9, 9, 10, \
        5, 6, 7, 7, 8, 9, 10, 12, 6, 7, 7, 8, 9, 10, 12, 15, 6, 7, 7, 9, 10, 11, 14, 17, 7, 7, 9, 10, 11, \
        14, 17, 21
#define M4                                                                                            \
    4, 5, 6, 7, 9, 11, 13, 15, 5, 5, 7, 8, 11, 13, 15, 17, 6, 7, 9, 11, 13, 15, 15, 17, 7, 7, 9, 11, 13,  \
        15, 17, 19, 7, 9, 11, 13, 14, 16, 19, 23, 9, 11, 13, 14, 16, 19, 23, 29, 9, 11, 13, 15, 17, 21, 28, \
        35, 11, 13, 16, 17, 21, 28, 35, 41
#define M5_TAIL                                                                                        \
    9, 11, 13, 14, 15, 63, 63, 63, 11, 11, 13, 14, 63, 63, 63, 63, 11, 13, 14, 63, 63, 63, 63, 63, 13, 14, \
        63, 63, 63, 63, 63, 63, 13, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63
// M5 and M6 share M5_TAIL, their last 48 entries, and differ only in their first 16. Entries of 63
// get a reciprocal of 0 in build_reciprocals.
#define M5 4, 7, 9, 11, 13, 14, 15, 63, 7, 7, 11, 12, 14, 15, 63, 63, M5_TAIL
#define M6 4, 7, 9, 11, 13, 14, 63, 63, 7, 7, 11, 12, 14, 63, 63, 63, M5_TAIL

}  // namespace

namespace QuantMatrix {
// Each macro expands to exactly 64 values, which is what keeps set s at byte 64 * s.
const uint8_t Luma[5 * 64] = {M1, M2, M3, M4, M5};
const uint8_t Chroma[5 * 64] = {M2, M2, M3, M4, M6};
// Every offset is a multiple of 64, so each profile lands on the start of a matrix. Profiles 1 and
// 2 share the same set.
const uint32_t index[6] = {0, 64, 64, 128, 192, 256};
}  // namespace QuantMatrix

#undef M1
#undef M2
#undef M3
#undef M4
#undef M5
#undef M6
#undef M5_TAIL

namespace {

// Holds the five sets' reciprocals back to back, with set m at m * kRecipSetStride, the layout
// quant_recip_row indexes. That is 81600 uint16_t per table.
struct RecipTable {
    std::array<uint16_t, 5 * kRecipSetStride> v;
    explicit RecipTable(const uint8_t* matrices) {
        for (int m = 0; m < 5; ++m) build_reciprocals(matrices + 64 * m, v.data() + m * kRecipSetStride);
    }
};

// Initialised on the first call, and concurrent first calls wait for that single initialisation,
// as the language requires for local statics.
const RecipTable& luma_table() {
    static const RecipTable t(QuantMatrix::Luma);
    return t;
}
const RecipTable& chroma_table() {
    static const RecipTable t(QuantMatrix::Chroma);
    return t;
}

}  // namespace

// These call luma_table() and chroma_table() during dynamic initialisation, so both tables are
// built at start-up.
const uint16_t* const quant_recip_luma = luma_table().v.data();
const uint16_t* const quant_recip_chroma = chroma_table().v.data();

void build_reciprocals(const uint8_t* matrix, uint16_t* out) {
    for (int s = 1; s <= kRecipScales; ++s)
        for (int i = 0; i < 64; ++i) {
            // A stored matrix may hold 0, which no decoder can scale by.
            const uint32_t q = std::max<uint32_t>(matrix[i], 1);
            uint32_t r = 0;
            // Doubling after the integer division keeps results even unless clamped. For q = 4, s
            // = 2: 32768 / 8 = 4096, doubled to 8192. Only q * s of 1 or 2 reaches the clamp
            // (65536 or 32768 become 32767). A stored 0 became q = 1 above, so the divisor is
            // never zero.
            if (q != 63) r = std::min<uint32_t>(32767, 2 * (32768 / (q * s)));
            // Scale s fills row s - 1, the (s - 1) * 64 + i layout quant_recip_row relies on.
            out[(s - 1) * 64 + i] = static_cast<uint16_t>(r);
        }
}

const uint16_t* quant_recip_row(bool chroma, int set, int scale) {
    // Out-of-range arguments are clamped, not rejected: set 7 with scale 300 reads set 4, scale
    // 255, and scale 0 reads the scale-1 row.
    set = std::clamp(set, 0, 4);
    scale = std::clamp(scale, 1, kRecipScales);
    // Goes through the table functions rather than the exported pointers, so it works even when
    // called before those pointers' initialisers have run.
    const uint16_t* base = chroma ? chroma_table().v.data() : luma_table().v.data();
    return base + set * kRecipSetStride + (scale - 1) * 64;
}

}  // namespace ProRes
