// Encoding side of PRSlice: fetch + transform, quantisation by reciprocal
// tables, size estimate and entropy coding of one slice, and the slice
// writer shared with the decoding side's kept bytes.
#include "codecs/prores_slice.h"

#include "codecs/mb_fetch.h"
#include "codecs/prores_entropy.h"
#include "codecs/prores_kernels.h"
#include "codecs/prores_quantise.h"
#include "codecs/prores_tables.h"
#include "codecs/rate_control.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr int kBlockValues = 64;
constexpr int kMacroblockValues = 768;  // 12 blocks
constexpr int kFirstChroma[2] = {4, 8};  // Cb, Cr block index inside a macroblock

// At most 8 macroblocks x 4 blocks per component: a DC code per block and
// a run and a level code for each of the other 63 values.
constexpr int kMaxBlocks = 32;
constexpr int kMaxEntries = kMaxBlocks + 2 * kMaxBlocks * 63;

// Scales the header can carry and the reciprocal table covers.
int legal_scale(int q) {
    if (q < 1) q = 1;
    if (q > 255) q = 255;
    return ProRes::representable_scale(q);
}

uint32_t bounded(uint32_t value) { return value < ProRes::kMaxCodeValue ? value : ProRes::kMaxCodeValue - 1; }

// One component's codes as codewords_lut indices: the DC codes of its
// blocks first, then a (run, level) pair per non-zero AC value; the sign
// of a level rides in bit 30 of its entry, which the table lookups mask
// off.
struct ComponentCodes {
    // Room for the AVX2 collector's last group of eight pairs.
    uint32_t entries[kMaxEntries + 16];
    int count = 0;
    int pairs = 0;
};

// codewords_lut row offsets for the codebook that follows a run (0..15,
// longer runs share the last) and a level (1..9, larger share the last).
struct RowOffsets {
    uint32_t run[16];
    uint32_t level[10];
    RowOffsets() {
        for (uint32_t r = 0; r < 16; ++r) run[r] = ProRes::code_entry(0, ProRes::position_for_run(r));
        for (uint32_t l = 0; l < 10; ++l) level[l] = ProRes::code_entry(0, ProRes::position_for_level(l));
    }
};
const RowOffsets& row_offsets() {
    static const RowOffsets offsets;
    return offsets;
}

// The component's levels in coding order: the DC of each block first
// (macroblock order, then block order), then scan positions 1..63, each
// over all of the component's blocks.
template <class Sink>
void walk_dc(const int16_t* levels, int blocks, Sink& out) {
    bool previous_negative = false;
    uint32_t position = 3;
    int previous = 0;
    for (int b = 0; b < blocks; ++b) {
        const uint16_t stored = static_cast<uint16_t>(levels[b]);
        const int v = (stored & 1) ? -(stored >> 1) : (stored >> 1);
        if (b == 0) {
            const uint32_t code = v >= 0 ? 2u * v : 2u * uint32_t(-v) - 1;
            out.code(ProRes::code_entry(bounded(code), ProRes::kFirstDcPosition));
        } else {
            const int diff = v - previous;
            const int d = previous_negative ? -diff : diff;
            const uint32_t code = d >= 0 ? 2u * d : 2u * uint32_t(-d) - 1;
            out.code(ProRes::code_entry(bounded(code), position));
            const int magnitude = diff < 0 ? -diff : diff;
            position = magnitude < 3 ? uint32_t(magnitude) : 3u;
            previous_negative = diff < 0;
        }
        previous = v;
    }
}

template <class Sink>
void walk_codes(const int16_t* levels, int blocks, Sink& out) {
    walk_dc(levels, blocks, out);
    // AC: a run of zeros and a level for each non-zero value; trailing
    // zeros are not coded. Zeros are skipped sixteen at a time.
    const int16_t* ac = levels + blocks;
    const int count = 63 * blocks;
    int last = -1;
    const RowOffsets& rows = row_offsets();
    uint32_t run_row = rows.run[ProRes::kRunStart];
    uint32_t level_row = rows.level[ProRes::kLevelStart];
    auto emit = [&](int index) {
        const uint16_t stored = static_cast<uint16_t>(ac[index]);
        // A run is below 2048 and a magnitude below 32768: both in range.
        const uint32_t run = uint32_t(index - last - 1);
        const uint32_t magnitude = stored >> 1;
        out.pair(run + run_row, (magnitude - 1) + level_row, stored & 1);
        run_row = rows.run[run < 15 ? run : 15];
        level_row = rows.level[magnitude < 9 ? magnitude : 9];
        last = index;
    };
    const __m128i zero = _mm_setzero_si128();
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ac + j + 8));
        uint32_t nonzero =
            ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)))) &
            0xFFFFu;
        while (nonzero) {
            emit(j + __builtin_ctz(nonzero));
            nonzero &= nonzero - 1;
        }
    }
    for (; j < count; ++j)
        if (ac[j]) emit(j);
}

// The codes as a list of codewords_lut indices, the form the vector
// kernels take; only levels with a pair collector build it.
struct ListSink {
    ComponentCodes& codes;
    void code(uint32_t entry) { codes.entries[codes.count++] = entry; }
    void pair(uint32_t run, uint32_t level, uint32_t sign) {
        codes.entries[codes.count] = run;
        codes.entries[codes.count + 1] = level | (sign << 30);
        codes.count += 2;
        ++codes.pairs;
    }
};

void collect_codes(const ProRes::EntropyKernels& k, const int16_t* levels, int blocks, ComponentCodes& out) {
    out.count = 0;
    out.pairs = 0;
    ListSink sink{out};
    walk_dc(levels, blocks, sink);
    const RowOffsets& rows = row_offsets();
    out.pairs = k.collect_pairs(levels + blocks, 63 * blocks, rows.run, rows.level, ProRes::kRunStart,
                                           ProRes::kLevelStart, out.entries + out.count);
    out.count += 2 * out.pairs;
}

// Code lengths looked up one by one, without a list.
struct LengthSink {
    uint32_t bits = 0;
    void code(uint32_t entry) { bits += ProRes::codewords_lut[entry] >> 16; }
    void pair(uint32_t run, uint32_t level, uint32_t) {
        bits += (ProRes::codewords_lut[run] >> 16) + (ProRes::codewords_lut[level] >> 16) + 1;
    }
};

// Length of value n's code by the codebook rule (prores_entropy.h).
inline uint32_t rule_length(uint32_t n, uint8_t codebook) {
    const uint32_t r = codebook >> 5, e = (codebook >> 2) & 7, s = codebook & 3;
    const uint32_t limit = (s + 1) << r;
    if (n < limit) return (n >> r) + 1 + r;
    const uint32_t m = n - limit + (1u << e);
    return 2 * (31 - uint32_t(__builtin_clz(m))) + s + 2 - e;
}

// Bits of a component's DC codes at reciprocal r, as walk_dc codes them,
// from the unquantised DC values: lengths by the rule, since the few DC
// codes of a trial size would each touch a cold line of the large table.
uint32_t dc_bits(const int16_t* dc, uint32_t r, int blocks) {
    auto level = [&](int b) {
        const int c = dc[b];
        const int magnitude = int(((4u * uint32_t(c < 0 ? -c : c) * r + 65535u) >> 16) >> 1);
        return c < 0 ? -magnitude : magnitude;
    };
    int previous = level(0);
    const uint32_t first = previous >= 0 ? 2u * uint32_t(previous) : 2u * uint32_t(-previous) - 1;
    uint32_t bits = rule_length(bounded(first), ProRes::codebook_lut[ProRes::kFirstDcPosition]);
    uint32_t position = 3;
    bool previous_negative = false;
    for (int b = 1; b < blocks; ++b) {
        const int v = level(b);
        const int diff = v - previous;
        const int d = previous_negative ? -diff : diff;
        const uint32_t code = d >= 0 ? 2u * uint32_t(d) : 2u * uint32_t(-d) - 1;
        bits += rule_length(bounded(code), ProRes::codebook_lut[position]);
        const int magnitude = diff < 0 ? -diff : diff;
        position = magnitude < 3 ? uint32_t(magnitude) : 3u;
        previous_negative = diff < 0;
        previous = v;
    }
    return bits;
}

// Packs the codes; a code longer than the writer's 32-bit limit is all
// leading zeros above its 16 value bits.
void put_code(ProRes::BitWriter& writer, uint32_t word) {
    const uint32_t length = word >> 16;
    const uint32_t bits = word & 0xFFFF;
    if (length > 32) {
        writer.put(0, length - 16);
        writer.put(bits, 16);
    } else {
        writer.put(bits, length);
    }
}

// Codes looked up one by one and written straight away.
struct WriterSink {
    ProRes::BitWriter& writer;
    void code(uint32_t entry) { put_code(writer, ProRes::codewords_lut[entry]); }
    void pair(uint32_t run, uint32_t level, uint32_t sign) {
        put_code(writer, ProRes::codewords_lut[run]);
        put_code(writer, ProRes::codewords_lut[level]);
        writer.put(sign, 1);
    }
};

uint32_t count_bits(const int16_t* levels, int blocks) {
    LengthSink sink;
    walk_codes(levels, blocks, sink);
    return sink.bits;
}

uint32_t code_bits(const ProRes::EntropyKernels& k, const ComponentCodes& codes) {
    const uint32_t lengths = k.estimate(codes.entries, size_t(codes.count));
    return lengths + uint32_t(codes.pairs);  // one sign bit per pair
}

size_t write_codes(const ProRes::EntropyKernels& k, ComponentCodes& codes, ProRes::BitWriter& writer) {
    static thread_local uint32_t words[kMaxEntries];
    k.encode(codes.entries, words, size_t(codes.count));
    const int dc = codes.count - 2 * codes.pairs;
    for (int i = 0; i < dc; ++i) put_code(writer, words[i]);
    for (int k = 0; k < codes.pairs; ++k) {
        const uint32_t run = words[dc + 2 * k], level = words[dc + 2 * k + 1];
        const uint32_t sign = (codes.entries[dc + 2 * k + 1] >> 30) & 1;
        const uint32_t run_length = run >> 16, level_length = level >> 16;
        // Most pairs fit one 32-bit put: run code, level code, sign.
        if (run_length + level_length < 32) {
            writer.put(((run & 0xFFFF) << (level_length + 1)) | ((level & 0xFFFF) << 1) | sign,
                       run_length + level_length + 1);
            continue;
        }
        put_code(writer, run);
        put_code(writer, level);
        writer.put(sign, 1);
    }
    return writer.finish();
}

// Values i..i+7 of eight blocks, transposed: out[8 j + k] = block[k][i + j].
inline void transpose8(const int16_t* const* block, int i, int16_t* out) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block[k] + i));
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_store_si128(o + 0, _mm_unpacklo_epi64(b0, b4));
    _mm_store_si128(o + 1, _mm_unpackhi_epi64(b0, b4));
    _mm_store_si128(o + 2, _mm_unpacklo_epi64(b1, b5));
    _mm_store_si128(o + 3, _mm_unpackhi_epi64(b1, b5));
    _mm_store_si128(o + 4, _mm_unpacklo_epi64(b2, b6));
    _mm_store_si128(o + 5, _mm_unpackhi_epi64(b2, b6));
    _mm_store_si128(o + 6, _mm_unpacklo_epi64(b3, b7));
    _mm_store_si128(o + 7, _mm_unpackhi_epi64(b3, b7));
}

bool aligned_planes(void** planes, const int* pitches, int count) {
    for (int i = 0; i < count; ++i)
        if ((reinterpret_cast<uintptr_t>(planes[i]) | static_cast<uintptr_t>(pitches[i])) & 15) return false;
    return true;
}

}  // namespace

PRSlice::PRSlice(int macroblocks, int width, int height, int x, int y, int quant, int profile, int format,
                 int16_t* coefficients, int16_t* levels)
    : macroblocks_(macroblocks),
      width_(width),
      height_(height),
      x0_(x),
      y0_(y),
      coefficients_(coefficients),
      scan_(ProRes::scan_for(0)),
      chroma_blocks_(is_444_input(format) ? 4 : 2),
      format_(format),
      matrix_index_(RateControl::get_index(profile)),
      quant_(legal_scale(quant)),
      encode_quant_(legal_scale(quant)),
      start_quant_(legal_scale(quant)),
      levels_(levels),
      fetch_(&ProRes::mb_fetch_ops(format)) {}

void PRSlice::init(void** planes, int* pitches, int count, int field, bool transform) {
    interlaced_ = field;
    scan_ = ProRes::scan_for(field);
    quant_ = encode_quant_ = start_quant_;
    final_ = false;
    history_count_ = 0;
    if (transform && planes && pitches) {
        // The whole-macroblock kernels load 16 bytes at a time from aligned
        // rows; other layouts take the plain twins, which give the same
        // coefficients.
        const int needed = fetch_->planes;
        const ProRes::MBFetchOps* ops = fetch_;
        if (count < needed || !aligned_planes(planes, pitches, needed))
            ops = &ProRes::mb_fetch_ops(format_, KernelLevel::plain);
        if (count >= needed)
            ProRes::fetch_slice(*ops, reinterpret_cast<const uint8_t* const*>(planes), pitches, width_, height_, x0_,
                                y0_, macroblocks_, coefficients_);
        else
            std::memset(coefficients_, 0, size_t(macroblocks_) * ProRes::kMacroblockBytes);
        reorder_coefficients();
    }
    levels_scale_ = 0;
}

void PRSlice::scan_reciprocals(int q, uint16_t (&out)[2][64]) const {
    const uint16_t* rows[2] = {ProRes::quant_recip_row(false, matrix_index_, q),
                               ProRes::quant_recip_row(true, matrix_index_, q)};
    if (recip_luma_ && recip_chroma_) {
        rows[0] = recip_luma_ + (q - 1) * 64;
        rows[1] = recip_chroma_ + (q - 1) * 64;
    }
    for (int pos = 0; pos < 64; ++pos) {
        out[0][pos] = rows[0][scan_[pos]];
        out[1][pos] = rows[1][scan_[pos]];
    }
}

void PRSlice::quantise() {
    uint16_t recip_scan[2][64];
    scan_reciprocals(quant_, recip_scan);
    levels_scale_ = quant_;
    const auto quantise_component = ProRes::quantise_kernels().component;
    int offset = 0;
    for (int component = 0; component < 3; ++component) {
        const int blocks = macroblocks_ * (component ? chroma_blocks_ : 4);
        quantise_component(coefficients_ + offset, recip_scan[component ? 1 : 0], blocks,
                                          levels_ + offset);
        offset += 64 * blocks;
    }
}

// The fetch leaves each macroblock as twelve raster-order blocks; the
// quantiser and the coder want each component in coding order (see
// prores_quantise.h), which stays valid for every later re-quantisation.
void PRSlice::reorder_coefficients() {
    alignas(16) int16_t coded[PRSlice::kAreaBytes / 2];
    int offset = 0;
    for (int component = 0; component < 3; ++component) {
        const int per_mb = component ? chroma_blocks_ : 4;
        const int first = component ? kFirstChroma[component - 1] : 0;
        const int blocks = macroblocks_ * per_mb;
        if (blocks % 8 == 0) {
            // Eight blocks at a time: transposed so that each raster
            // position holds the eight blocks' values side by side, a scan
            // position is then one 16-byte copy.
            alignas(16) int16_t side_by_side[64 * 8];
            for (int group = 0; group < blocks; group += 8) {
                const int16_t* block[8];
                for (int k = 0; k < 8; ++k) {
                    const int b = group + k;
                    block[k] = coefficients_ + (b / per_mb) * kMacroblockValues + (first + b % per_mb) * kBlockValues;
                }
                for (int i = 0; i < 64; i += 8) transpose8(block, i, side_by_side + i * 8);
                for (int pos = 0; pos < kBlockValues; ++pos)
                    _mm_store_si128(reinterpret_cast<__m128i*>(coded + offset + pos * blocks + group),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(side_by_side + scan_[pos] * 8)));
            }
            offset += 64 * blocks;
            continue;
        }
        for (int mb = 0; mb < macroblocks_; ++mb)
            for (int b = 0; b < per_mb; ++b) {
                const int16_t* block = coefficients_ + mb * kMacroblockValues + (first + b) * kBlockValues;
                int16_t* out = coded + offset + mb * per_mb + b;
                for (int pos = 0; pos < kBlockValues; ++pos) out[pos * blocks] = block[scan_[pos]];
            }
        offset += 64 * blocks;
    }
    std::memcpy(coefficients_, coded, sizeof(int16_t) * size_t(offset));
}

void PRSlice::push_size(int size) {
    history_[1] = history_[0];
    history_[0] = size;
    if (history_count_ < 2) ++history_count_;
}

void PRSlice::estimate(int q) {
    q = legal_scale(q);
    quant_ = q;
    if (const auto ac_bits = ProRes::quantise_kernels().ac_bits) {
        // Sized straight from the coefficients: a trial scale's levels are
        // never coded, so they are not stored.
        uint16_t recips[2][64];
        scan_reciprocals(q, recips);
        int total = 0;
        int offset = 0;
        for (int component = 0; component < 3; ++component) {
            const int blocks = macroblocks_ * (component ? chroma_blocks_ : 4);
            const uint16_t* r = recips[component ? 1 : 0];
            const uint32_t bits =
                dc_bits(coefficients_ + offset, r[0], blocks) + ac_bits(coefficients_ + offset, r, blocks);
            total += int((bits + 7) / 8);
            offset += 64 * blocks;
        }
        push_size(total);
        final_ = false;
        return;
    }
    if (levels_scale_ != q) quantise();
    // Code lists where the level has a pair collector, else one walk.
    const ProRes::EntropyKernels& k = ProRes::entropy_kernels();
    static thread_local ComponentCodes codes;
    int total = 0;
    int offset = 0;
    for (int component = 0; component < 3; ++component) {
        const int blocks = macroblocks_ * (component ? chroma_blocks_ : 4);
        uint32_t bits;
        if (k.collect_pairs) {
            collect_codes(k, levels_ + offset, blocks, codes);
            bits = code_bits(k, codes);
        } else {
            bits = count_bits(levels_ + offset, blocks);
        }
        total += int((bits + 7) / 8);
        offset += 64 * blocks;
    }
    push_size(total);
    final_ = false;
}

int PRSlice::encode() {
    quant_ = legal_scale(encode_quant_);
    if (levels_scale_ != quant_) quantise();
    // Code lists where the level has a pair collector, else one walk.
    const ProRes::EntropyKernels& k = ProRes::entropy_kernels();
    static thread_local ComponentCodes codes;
    size_t offset = 0;
    const size_t capacity = dst_ && dst_capacity_ > 0 ? size_t(dst_capacity_) : 0;
    int level_offset = 0;
    overflow_ = false;
    for (int component = 0; component < 3; ++component) {
        const int blocks = macroblocks_ * (component ? chroma_blocks_ : 4);
        writer_.reset(dst_ ? dst_ + offset : nullptr, capacity - offset);
        size_t written;
        if (k.collect_pairs) {
            collect_codes(k, levels_ + level_offset, blocks, codes);
            written = write_codes(k, codes, writer_);
        } else {
            WriterSink sink{writer_};
            walk_codes(levels_ + level_offset, blocks, sink);
            written = writer_.finish();
        }
        level_offset += 64 * blocks;
        if (writer_.overflowed()) overflow_ = true;
        sizes_[component] = int(written);
        offset += written;
    }
    const int total = sizes_[0] + sizes_[1] + sizes_[2];
    push_size(total);
    final_ = true;
    return total + kHeaderBytes;
}

int PRSlice::write_slice(uint8_t* dst) const {
    if (!kept_.empty()) {
        std::memcpy(dst, kept_.data(), kept_.size());
        return int(kept_.size() & 0xFFFF);
    }
    const int data = sizes_[0] + sizes_[1] + sizes_[2];
    dst[0] = 0x30;
    dst[1] = static_cast<uint8_t>(ProRes::qindex_from_scale(quant_));
    dst[2] = static_cast<uint8_t>(sizes_[0] >> 8);
    dst[3] = static_cast<uint8_t>(sizes_[0]);
    dst[4] = static_cast<uint8_t>(sizes_[1] >> 8);
    dst[5] = static_cast<uint8_t>(sizes_[1]);
    if (data > 0 && dst_) std::memcpy(dst + kHeaderBytes, dst_, size_t(data));
    return (data + kHeaderBytes) & 0xFFFF;
}
