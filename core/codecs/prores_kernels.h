// The ProRes kernel tables: one per area, each level's table filled once
// with the plain kernels first and then the vector kernels that level
// allows (runtime/kernel_table.h). Every vector kernel of the codec is
// reached through these; the default argument is the current level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mb_fetch.h"
#include "codecs/prores_idct.h"
#include "runtime/instruction_set.h"

namespace ProRes {

// Transforms: the decoder's dequantise + inverse transform (in place, and
// written straight into a picture), and the encoder's forward transform
// (fdct.h).
struct TransformKernels {
    ProresIdctFn idct;
    void (*fdct)(const int16_t* src, int16_t* dst);
    ProresIdctPutFn idct_put;
    ProresIdctPutMbFn idct_put_mb;
};
const TransformKernels& transform_kernels(KernelLevel level);
const TransformKernels& transform_kernels();

// The encoder's quantiser (prores_quantise.h); `ac_bits` (null below
// AVX2) sizes a component's AC codes at a trial scale without the levels.
struct QuantiseKernels {
    void (*component)(const int16_t* coefficients, const uint16_t* recip_scan, int blocks, int16_t* levels);
    uint32_t (*ac_bits)(const int16_t* coefficients, const uint16_t* recip_scan, int blocks);
};
const QuantiseKernels& quantise_kernels(KernelLevel level);
const QuantiseKernels& quantise_kernels();

// The encoder's code lists (prores_entropy.h). Without `collect_pairs`
// (plain level) the slice coder walks the levels and looks each code up
// as it goes instead of building lists.
struct EntropyKernels {
    uint32_t (*estimate)(const uint32_t* entries, size_t count);
    void (*encode)(const uint32_t* entries, uint32_t* out, size_t count);
    int (*collect_pairs)(const int16_t* ac, int count, const uint32_t* run_rows, const uint32_t* level_rows,
                         uint32_t first_run, uint32_t first_level, uint32_t* out);
};
const EntropyKernels& entropy_kernels(KernelLevel level);
const EntropyKernels& entropy_kernels();

// The encoder's macroblock fetch, one kernel set per source format
// (mb_fetch.h; formats other than 0, 2, 3, 4, 5 get the packed set).
const MBFetchOps& mb_fetch_ops(int format, KernelLevel level);
const MBFetchOps& mb_fetch_ops(int format);

}  // namespace ProRes
