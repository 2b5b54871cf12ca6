// Encoding side of PRSlice: fetch + transform, quantisation by reciprocal
// tables, size estimate and entropy coding of one slice, and the slice
// writer shared with the decoding side's kept bytes.
#include "codecs/prores_slice.h"

#include "codecs/mb_fetch.h"
#include "codecs/prores_entropy.h"
#include "codecs/prores_tables.h"
#include "codecs/rate_control.h"
#include "runtime/instruction_set.h"

#include <cstdlib>
#include <cstring>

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
// of pair k is signs[k].
struct ComponentCodes {
    uint32_t entries[kMaxEntries];
    uint8_t signs[kMaxEntries / 2];
    int count = 0;
    int pairs = 0;
};

void collect_codes(const int16_t* levels, int mbs, int first_block, int blocks_per_mb, ComponentCodes& out) {
    int n = 0;
    // DC: the first value of every block, macroblock order then block order.
    bool previous_negative = false;
    uint32_t position = 3;
    int previous = 0;
    bool first = true;
    for (int mb = 0; mb < mbs; ++mb) {
        for (int b = 0; b < blocks_per_mb; ++b) {
            const uint16_t stored = static_cast<uint16_t>(levels[mb * kMacroblockValues + (first_block + b) * kBlockValues]);
            const int v = (stored & 1) ? -(stored >> 1) : (stored >> 1);
            if (first) {
                const uint32_t code = v >= 0 ? 2u * v : 2u * uint32_t(-v) - 1;
                out.entries[n++] = ProRes::code_entry(bounded(code), ProRes::kFirstDcPosition);
                first = false;
            } else {
                const int diff = v - previous;
                const int d = previous_negative ? -diff : diff;
                const uint32_t code = d >= 0 ? 2u * d : 2u * uint32_t(-d) - 1;
                out.entries[n++] = ProRes::code_entry(bounded(code), position);
                const int magnitude = diff < 0 ? -diff : diff;
                position = magnitude < 3 ? uint32_t(magnitude) : 3u;
                previous_negative = diff < 0;
            }
            previous = v;
        }
    }
    // AC: scan positions 1..63, interleaved over the component's blocks.
    int pairs = 0;
    uint32_t run = 0;
    uint32_t previous_run = ProRes::kRunStart;
    uint32_t previous_level = ProRes::kLevelStart;
    for (int pos = 1; pos < kBlockValues; ++pos) {
        for (int mb = 0; mb < mbs; ++mb) {
            const int16_t* p = levels + mb * kMacroblockValues + first_block * kBlockValues + pos;
            for (int b = 0; b < blocks_per_mb; ++b) {
                const uint16_t stored = static_cast<uint16_t>(p[b * kBlockValues]);
                if (!stored) {
                    ++run;
                    continue;
                }
                const uint32_t magnitude = stored >> 1;
                out.entries[n++] = ProRes::code_entry(bounded(run), ProRes::position_for_run(previous_run));
                out.entries[n++] = ProRes::code_entry(bounded(magnitude - 1), ProRes::position_for_level(previous_level));
                out.signs[pairs++] = static_cast<uint8_t>(stored & 1);
                previous_run = run;
                previous_level = magnitude;
                run = 0;
            }
        }
    }
    out.count = n;
    out.pairs = pairs;
}

uint32_t code_bits(const ComponentCodes& codes, bool avx2) {
    const uint32_t lengths = avx2 ? ProRes::avx::estimate(codes.entries, size_t(codes.count))
                                  : ProRes::estimate_entries(codes.entries, size_t(codes.count));
    return lengths + uint32_t(codes.pairs);  // one sign bit per pair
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

size_t write_codes(ComponentCodes& codes, bool avx2, ProRes::BitWriter& writer) {
    static thread_local uint32_t words[kMaxEntries];
    if (avx2)
        ProRes::avx::encode(codes.entries, words, size_t(codes.count));
    else
        ProRes::encode_entries(codes.entries, words, size_t(codes.count));
    const int dc = codes.count - 2 * codes.pairs;
    for (int i = 0; i < dc; ++i) put_code(writer, words[i]);
    for (int k = 0; k < codes.pairs; ++k) {
        put_code(writer, words[dc + 2 * k]);
        put_code(writer, words[dc + 2 * k + 1]);
        writer.put(codes.signs[k], 1);
    }
    return writer.finish();
}

// Quantises one block into scan order: magnitude in bits 15..1, sign in
// bit 0; m = ceil(4 |c| r / 65536), 0 when m < 2.
void quantise_block(const int16_t* coefficients, const uint16_t* recip, const uint8_t* scan, int16_t* out) {
    for (int pos = 0; pos < kBlockValues; ++pos) {
        const int i = scan[pos];
        const int c = coefficients[i];
        const uint32_t magnitude = static_cast<uint32_t>(c < 0 ? -c : c);
        const uint32_t m = (4u * magnitude * recip[i] + 65535u) >> 16;
        out[pos] = m < 2 ? 0 : static_cast<int16_t>(((m >> 1) << 1) | (c < 0 ? 1u : 0u));
    }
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
      fetch_(&ProRes::mb_fetch_ops(format)) {
    InstructionSet::get();
}

void PRSlice::init(void** planes, int* pitches, int count, int field, bool transform) {
    InstructionSet::get();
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
            ops = &ProRes::mb_fetch_ops(format_, false);
        if (count >= needed)
            ProRes::fetch_slice(*ops, reinterpret_cast<const uint8_t* const*>(planes), pitches, width_, height_, x0_,
                                y0_, macroblocks_, coefficients_);
        else
            std::memset(coefficients_, 0, size_t(macroblocks_) * ProRes::kMacroblockBytes);
    }
    quantise();
}

void PRSlice::quantise() {
    const uint16_t* luma = ProRes::quant_recip_row(false, matrix_index_, quant_);
    const uint16_t* chroma = ProRes::quant_recip_row(true, matrix_index_, quant_);
    for (int mb = 0; mb < macroblocks_; ++mb) {
        const int16_t* c = coefficients_ + mb * kMacroblockValues;
        int16_t* l = levels_ + mb * kMacroblockValues;
        for (int b = 0; b < 4; ++b) quantise_block(c + b * kBlockValues, luma, scan_, l + b * kBlockValues);
        for (int component = 0; component < 2; ++component) {
            for (int b = 0; b < chroma_blocks_; ++b) {
                const int block = (kFirstChroma[component] + b) * kBlockValues;
                quantise_block(c + block, chroma, scan_, l + block);
            }
        }
    }
}

void PRSlice::push_size(int size) {
    history_[1] = history_[0];
    history_[0] = size;
    if (history_count_ < 2) ++history_count_;
}

void PRSlice::estimate(int q) {
    q = legal_scale(q);
    if (q != quant_) {
        quant_ = q;
        quantise();
    }
    const bool avx2 = InstructionSet::get().avx2;
    static thread_local ComponentCodes codes;
    int total = 0;
    collect_codes(levels_, macroblocks_, 0, 4, codes);
    total += int((code_bits(codes, avx2) + 7) / 8);
    for (int component = 0; component < 2; ++component) {
        collect_codes(levels_, macroblocks_, kFirstChroma[component], chroma_blocks_, codes);
        total += int((code_bits(codes, avx2) + 7) / 8);
    }
    push_size(total);
    final_ = false;
}

int PRSlice::encode() {
    const int q = legal_scale(encode_quant_);
    if (q != quant_) {
        quant_ = q;
        quantise();
    }
    const bool avx2 = InstructionSet::get().avx2;
    static thread_local ComponentCodes codes;
    size_t offset = 0;
    const size_t capacity = dst_ && dst_capacity_ > 0 ? size_t(dst_capacity_) : 0;
    const int first_blocks[3] = {0, kFirstChroma[0], kFirstChroma[1]};
    const int blocks[3] = {4, chroma_blocks_, chroma_blocks_};
    for (int component = 0; component < 3; ++component) {
        collect_codes(levels_, macroblocks_, first_blocks[component], blocks[component], codes);
        writer_.reset(dst_ ? dst_ + offset : nullptr, capacity - offset);
        const size_t written = write_codes(codes, avx2, writer_);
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
