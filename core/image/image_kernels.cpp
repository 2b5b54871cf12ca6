/*
 * Builds the colour-conversion and blur member tables for each instruction-set level. Each table
 * starts with the plain members, and the SSE4.1 members replace the whole set at that level or
 * above. Lookups go through kernel_tables, keyed by the fill function.
 */
#include "image/image_kernels.h"

#include "runtime/kernel_table.h"

namespace {

CscKernels fill_csc(KernelLevel level) {
    CscKernels t{yuv444_planar_to_rgb, yuv422_planar_to_rgb, RGB::rgb_to_yuv444, RGB::rgb_to_yuv422};
    if (level >= KernelLevel::sse41)
        t = {yuv444_16bit_planar_to_rgb_sse, yuv422_16bit_planar_to_rgb_sse, RGB::rgb_to_yuv444_16bit_sse,
             RGB::rgb_to_yuv422_16bit_sse_norm_chroma};
    return t;
}

BlurKernels fill_blur(KernelLevel level) {
    BlurKernels t{box_pass8, box_gather8, box_scatter8};
    if (level >= KernelLevel::sse41) t = {box_pass8_sse41, box_gather8_sse41, box_scatter8_sse41};
    return t;
}

}  // namespace

// The overload without a level returns the table for the current level.
const CscKernels& csc_kernels(KernelLevel level) { return kernel_tables<fill_csc>().at(level); }
const CscKernels& csc_kernels() { return kernel_tables<fill_csc>().current(); }
const BlurKernels& blur_kernels(KernelLevel level) { return kernel_tables<fill_blur>().at(level); }
const BlurKernels& blur_kernels() { return kernel_tables<fill_blur>().current(); }
