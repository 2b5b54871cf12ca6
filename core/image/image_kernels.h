// The kernel tables of the image area (see runtime/kernel_table.h): colour
// conversion and the blur's eight-line passes. The default argument is the
// current level.
#pragma once

#include "image/box_pass8.h"
#include "image/csc.h"
#include "runtime/instruction_set.h"

// Members of a conversion context: the plain ones convert any width; at a
// vector level they convert groups of 8 pixels and hand each row's rest
// to the plain ones.
struct CscKernels {
    csc_member yuv444_to_rgb;
    csc_member yuv422_to_rgb;
    csc_member rgb_to_yuv444;
    csc_member rgb_to_yuv422;
};
const CscKernels& csc_kernels(KernelLevel level);
const CscKernels& csc_kernels();

struct BlurKernels {
    box_pass8_fn pass8;
    box_transpose8_fn gather8;
    box_transpose8_fn scatter8;
};
const BlurKernels& blur_kernels(KernelLevel level);
const BlurKernels& blur_kernels();
