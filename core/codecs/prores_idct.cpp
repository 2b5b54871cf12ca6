/*
 * Plain C reference of the ProRes inverse transform, with cosine tables built once on first use.
 * Each block is dequantised, put through a 32-bit row pass and a saturating 16-bit column pass,
 * and scaled to 12-bit samples. The put forms write each block into a picture and clear it. The
 * macroblock forms send luma, then Cb and Cr, through the plain or SSE4.1 put kernel.
 */
#include "codecs/prores_idct.h"


#include <cmath>
#include <cstring>

namespace {

ProresIdctTables build_tables() {
    ProresIdctTables t{};
    const double pi = 3.14159265358979323846;
    // Column prescale by vertical frequency: the column pass's butterflies
    // leave out these factors.
    const double c4 = std::cos(4 * pi / 16);
    const double f[8] = {c4, std::cos(pi / 16), std::cos(2 * pi / 16), std::cos(3 * pi / 16),
                         c4, std::cos(3 * pi / 16), std::cos(2 * pi / 16), std::cos(pi / 16)};
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            const double a = k == 0 ? c4 : 1.0;
            for (int n = 0; n < 8; ++n) {
                // Q15 weight. The largest, f[1] at k 1 and n 0, is cos²(π/16) × 32768 ≈ 31521, so
                // every entry fits int16.
                t.row[r][k][n] =
                    static_cast<int16_t>(std::lround(32768.0 * f[r] * a * std::cos((2 * n + 1) * k * pi / 16)));
            }
        }
    }
    // Row 0 reaches every output with weight one, so its rounding is left
    // to the final (y + 2) >> 2; rounding it here as well would add half a
    // step of y to every sample.
    for (int r = 0; r < 8; ++r) t.rounder[r] = r == 0 ? 0 : 8192;
    return t;
}

inline int16_t sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
inline int16_t adds(int16_t a, int16_t b) { return sat16(int32_t(a) + b); }
inline int16_t subs(int16_t a, int16_t b) { return sat16(int32_t(a) - b); }
// Rounding Q15 multiply, as pmulhrsw.
inline int16_t mulhi(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t(a) * b + 16384) >> 15); }

// Dequantises one block, runs the row pass into a temporary, then runs the column pass back into
// blk, leaving samples 0..4095.
void idct_block_c(int16_t* blk, const uint16_t* qmat, const ProresIdctTables& t) {
    int16_t x[64];
    for (int i = 0; i < 64; ++i) {
        // Only the low 16 bits of coefficient × matrix entry are kept, then halved by an
        // arithmetic shift: coefficient 64 with entry 4 gives 128.
        const int16_t product = static_cast<int16_t>(static_cast<uint16_t>(uint32_t(uint16_t(blk[i])) * qmat[i]));
        x[i] = static_cast<int16_t>(product >> 1);
    }
    // Row pass: even and odd halves summed separately, in wrapping 32-bit
    // arithmetic as the vector multiply-add does it.
    int16_t rows[64];
    for (int r = 0; r < 8; ++r) {
        const int16_t* in = x + 8 * r;
        for (int n = 0; n < 4; ++n) {
            const auto w = [&](int k, int col) { return int32_t(in[k]) * t.row[r][k][col]; };
            uint32_t even = uint32_t(w(0, n) + w(2, n)) + uint32_t(w(4, n) + w(6, n)) + uint32_t(t.rounder[r]);
            uint32_t odd = uint32_t(w(1, n) + w(3, n)) + uint32_t(w(5, n) + w(7, n));
            // Output 7 - n reuses column n's weights with the odd frequencies negated, since
            // cos((15 - 2n)kπ/16) = (-1)^k cos((2n + 1)kπ/16). The rounder 8192 is half the step
            // of the shift by 14.
            rows[8 * r + n] = sat16(int32_t(even + odd) >> 14);
            rows[8 * r + 7 - n] = sat16(int32_t(even - odd) >> 14);
        }
    }
    // Column pass.
    for (int c = 0; c < 8; ++c) {
        const auto R = [&](int r) { return rows[8 * r + c]; };
        // mulhi(R(6), tan2) is R6·tan(π/8): for 1000, (13573000 + 16384) >> 15 = 414.
        const int16_t p = adds(R(2), mulhi(R(6), prores_idct_tan2));
        const int16_t q = subs(mulhi(R(2), prores_idct_tan2), R(6));
        const int16_t e0 = adds(R(0), R(4));
        const int16_t e1 = subs(R(0), R(4));
        const int16_t E0 = adds(e0, p), E3 = subs(e0, p), E1 = adds(e1, q), E2 = subs(e1, q);

        const int16_t a = adds(R(1), mulhi(R(7), prores_idct_tan1));
        const int16_t b = subs(mulhi(R(1), prores_idct_tan1), R(7));
        // R5 plus R5·(tan(3π/16) - 1) is R5·tan(3π/16), and likewise for R3 in d.
        const int16_t cc = adds(R(3), adds(R(5), mulhi(R(5), prores_idct_tan3m1)));
        const int16_t d = subs(adds(R(3), mulhi(R(3), prores_idct_tan3m1)), R(5));
        const int16_t O0 = adds(a, cc), O3 = subs(b, d);
        const int16_t u = subs(a, cc), v = adds(b, d);
        const int16_t s1 = adds(u, v), s2 = subs(u, v);
        // s1 plus s1·(cos(π/4) - 1) scales the sum by cos(π/4).
        const int16_t O1 = adds(s1, mulhi(s1, prores_idct_c4m1));
        const int16_t O2 = adds(s2, mulhi(s2, prores_idct_c4m1));

        const int16_t y[8] = {adds(E0, O0), adds(E1, O1), adds(E2, O2), adds(E3, O3),
                              subs(E3, O3), subs(E2, O2), subs(E1, O1), subs(E0, O0)};
        // Flat block: with only x[0] = 128, row 0 gives 128 in every column (weight 16384, rounder
        // 0). The column pass hands R(0) to all eight y, so every sample is ((128 + 2) >> 2) +
        // 2048 = 2080.
        for (int r = 0; r < 8; ++r) blk[8 * r + c] = static_cast<int16_t>(prores_sample_from_idct(y[r]));
    }
}

}  // namespace

const ProresIdctTables& prores_idct_tables() {
    // Built on the first call; C++ runs this initialisation once, even when first calls race.
    static const ProresIdctTables tables = build_tables();
    return tables;
}

void prores_idct_c(int16_t* blocks, const uint16_t* qmat, int count) {
    const ProresIdctTables& t = prores_idct_tables();
    for (int i = 0; i < count; ++i) idct_block_c(blocks + 64 * i, qmat, t);
}

void prores_idct_put_c(int16_t* blocks, const uint16_t* qmat, int count, int columns, uint8_t* dst,
                       ptrdiff_t pitch) {
    const ProresIdctTables& t = prores_idct_tables();
    for (int i = 0; i < count; ++i) {
        int16_t* blk = blocks + 64 * i;
        idct_block_c(blk, qmat, t);
        // Samples are 16-bit, so one block row is 16 bytes: with columns 2, block 3 starts 16
        // bytes right and 8 rows down.
        uint8_t* d = dst + (i % columns) * 16 + (i / columns) * 8 * pitch;
        for (int r = 0; r < 8; ++r) std::memcpy(d + r * pitch, blk + 8 * r, 16);
        // Clears the block's 64 values so the area starts zero for the next slice.
        std::memset(blk, 0, 128);
    }
}

namespace {

template <ProresIdctPutFn put>
void put_mb(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks, uint8_t* const* dst,
            const ptrdiff_t* pitches) {
    put(mb, luma_q, 4, 2, dst[0], pitches[0]);
    // Four chroma blocks sit two by two like luma; two sit one above the other in a single column.
    const int columns = chroma_blocks == 4 ? 2 : 1;
    // Cb and Cr start at values 256 and 512 whatever chroma_blocks is, past luma's four 64-value
    // blocks.
    put(mb + 256, chroma_q, chroma_blocks, columns, dst[1], pitches[1]);
    put(mb + 512, chroma_q, chroma_blocks, columns, dst[2], pitches[2]);
}

}  // namespace

void prores_idct_put_mb_c(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                          uint8_t* const* dst, const ptrdiff_t* pitches) {
    put_mb<prores_idct_put_c>(mb, luma_q, chroma_q, chroma_blocks, dst, pitches);
}

void prores_idct_put_mb_sse41(int16_t* mb, const uint16_t* luma_q, const uint16_t* chroma_q, int chroma_blocks,
                              uint8_t* const* dst, const ptrdiff_t* pitches) {
    put_mb<prores_idct_put_sse41>(mb, luma_q, chroma_q, chroma_blocks, dst, pitches);
}
