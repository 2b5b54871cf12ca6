// Processor features, probed once on first use, and the kernel level they
// allow. Vector kernels are reached only through the kernel tables (see
// kernel_table.h), which follow level(); tests may lower it to compare the
// levels with each other.
#pragma once

// Levels in order; each needs the features of those below it.
enum class KernelLevel : int {
    plain = 0,  // no vector kernels
    sse41 = 1,  // SSSE3 and SSE4.1
    avx2 = 2,   // and AVX2
};
constexpr int kKernelLevels = 3;

struct InstructionSet {
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;

    // The highest level these features allow.
    KernelLevel level() const;

    // The probed features, lowered to the forced level if one is set.
    static const InstructionSet& get();
    // The probed level, whatever is forced.
    static KernelLevel machine_level();
    // For tests and benchmarks: report at most `cap` (never more than the
    // processor has) until force_level(KernelLevel::avx2) lifts it.
    static void force_level(KernelLevel cap);
    // The same as force_level(sse41) (true) or lifting the cap (false).
    static void force_no_avx2(bool off);
};
