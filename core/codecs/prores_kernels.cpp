/*
 * Builds one kernel table per level for the transform, quantise and entropy areas. Each fill
 * function starts from the plain kernels and overwrites entries with the vector kernels that the
 * level reaches. The accessors return the table for a named level or for the current one.
 */
#include "codecs/prores_kernels.h"

#include "codecs/fdct.h"
#include "codecs/prores_entropy.h"
#include "codecs/prores_quantise.h"
#include "runtime/kernel_table.h"

namespace ProRes {

namespace {

TransformKernels fill_transform(KernelLevel level) {
    TransformKernels t{prores_idct_c, fdct_ref, prores_idct_put_c, prores_idct_put_mb_c};
    // From SSE4.1 up, the whole table switches to vector kernels.
    if (level >= KernelLevel::sse41)
        t = {prores_idct_sse41, fdct_sse, prores_idct_put_sse41, prores_idct_put_mb_sse41};
    // AVX2 replaces only the two put kernels, so idct and fdct stay the SSE4.1 ones.
    if (level >= KernelLevel::avx2) {
        t.idct_put = prores_idct_put_avx2;
        t.idct_put_mb = prores_idct_put_mb_avx2;
    }
    return t;
}

QuantiseKernels fill_quantise(KernelLevel level) {
    QuantiseKernels t{quantise_component_ref, nullptr};
    // At SSE4.1 the quantiser takes the ssse3 kernel, and ac_bits stays null until AVX2.
    if (level >= KernelLevel::sse41) t.component = ssse3::quantise_component;
    if (level >= KernelLevel::avx2) t = {avx2::quantise_component, avx2::ac_bits};
    return t;
}

EntropyKernels fill_entropy(KernelLevel level) {
    EntropyKernels t{estimate_entries, encode_entries, nullptr};
    // The vector entropy kernels switch in only as a full set.
    if (level >= KernelLevel::avx2) t = {avx::estimate, avx::encode, avx::collect_pairs};
    return t;
}

}  // namespace

const TransformKernels& transform_kernels(KernelLevel level) { return kernel_tables<fill_transform>().at(level); }
const TransformKernels& transform_kernels() { return kernel_tables<fill_transform>().current(); }
const QuantiseKernels& quantise_kernels(KernelLevel level) { return kernel_tables<fill_quantise>().at(level); }
const QuantiseKernels& quantise_kernels() { return kernel_tables<fill_quantise>().current(); }
const EntropyKernels& entropy_kernels(KernelLevel level) { return kernel_tables<fill_entropy>().at(level); }
const EntropyKernels& entropy_kernels() { return kernel_tables<fill_entropy>().current(); }

}  // namespace ProRes
