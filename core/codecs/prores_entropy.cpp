/*
 * Builds the code table of the ten codebooks from the Rice/exp-Golomb rule at program start, and
 * serves plain lookups over code entries. Each entry is a value plus its row's offset of row ×
 * 32768.
 */
#include "codecs/prores_entropy.h"

#include <array>


namespace ProRes {

Codeword rice_exp_code(uint32_t n, uint8_t codebook) {
    const uint32_t r = codebook >> 5;
    const uint32_t e = (codebook >> 2) & 7;
    const uint32_t s = codebook & 3;
    const uint32_t rice_limit = (s + 1) << r;
    if (n < rice_limit) {
        const uint32_t zeros = n >> r;
        return {(1u << r) | (n & ((1u << r) - 1)), zeros + 1 + r};
    }
    // For 0x04 (r 0, e 1, s 0) and n 3: limit 1, m = 4, lg 2, so 5 bits, code 00100.
    const uint32_t m = n - rice_limit + (1u << e);
    const uint32_t lg = 31 - static_cast<uint32_t>(__builtin_clz(m));
    return {m, s + 2 - e + 2 * lg};
}

const uint8_t codewords_rows[kCodebookRows] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};

namespace {

struct CodewordTable {
    std::array<uint32_t, kCodebookRows * kMaxCodeValue> v;
    CodewordTable() {
        for (int row = 0; row < kCodebookRows; ++row)
            for (uint32_t n = 0; n < kMaxCodeValue; ++n) {
                const Codeword c = rice_exp_code(n, codewords_rows[row]);
                v[row * kMaxCodeValue + n] = (c.length << 16) | (c.bits & 0xFFFF);
            }
    }
};
const CodewordTable kCodewords;

}  // namespace

const uint32_t* const codewords_lut = kCodewords.v.data();

uint32_t estimate_entries(const uint32_t* entries, size_t count) {
    uint32_t sum = 0;
    // The mask clears bits 30 and 31, where collected pairs carry the sign, so only the value and
    // row offset index the table.
    for (size_t i = 0; i < count; ++i) sum += codewords_lut[entries[i] & 0x3FFFFFFF] >> 16;
    return sum;
}

void encode_entries(const uint32_t* entries, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = codewords_lut[entries[i] & 0x3FFFFFFF];
}

}  // namespace ProRes
