/*
 * Probes the CPU once for SSSE3, SSE4.1, SSE4.2, AVX and AVX2 and hands out the feature set capped
 * at a chosen kernel level. The probe fills one view per level, with features above that level
 * cleared; get returns the view for the lower of the cap and the machine's level, so forcing a
 * level above the machine changes nothing.
 */
#include "instruction_set.h"

#include <atomic>
#include <mutex>

namespace {
// views[L]: the probed features without those above level L.
InstructionSet views[kKernelLevels];
KernelLevel probed_level = KernelLevel::plain;
std::once_flag once;
// Starts at avx2 so that, until force_level runs, get returns the machine's own level.
std::atomic<int> cap{static_cast<int>(KernelLevel::avx2)};

void probe() {
    __builtin_cpu_init();
    InstructionSet probed;
    probed.ssse3 = __builtin_cpu_supports("ssse3");
    probed.sse41 = __builtin_cpu_supports("sse4.1");
    probed.sse42 = __builtin_cpu_supports("sse4.2");
    probed.avx = __builtin_cpu_supports("avx");
    probed.avx2 = __builtin_cpu_supports("avx2");
    probed_level = probed.level();
    for (int l = 0; l < kKernelLevels; ++l) {
        InstructionSet v = probed;
        // At the sse41 level this clears AVX and AVX2 but keeps the three SSE bits.
        if (l < static_cast<int>(KernelLevel::avx2)) v.avx2 = v.avx = false;
        if (l < static_cast<int>(KernelLevel::sse41)) v.ssse3 = v.sse41 = v.sse42 = false;
        views[l] = v;
    }
}
}  // namespace

KernelLevel InstructionSet::level() const {
    // A CPU with AVX but not AVX2 still counts as sse41.
    if (!ssse3 || !sse41) return KernelLevel::plain;
    return avx2 ? KernelLevel::avx2 : KernelLevel::sse41;
}

const InstructionSet& InstructionSet::get() {
    std::call_once(once, probe);
    const int forced = cap.load(std::memory_order_relaxed);
    const int l = forced < static_cast<int>(probed_level) ? forced : static_cast<int>(probed_level);
    return views[l];
}

KernelLevel InstructionSet::machine_level() {
    std::call_once(once, probe);
    return probed_level;
}

void InstructionSet::force_level(KernelLevel level) {
    std::call_once(once, probe);
    cap.store(static_cast<int>(level), std::memory_order_relaxed);
}

void InstructionSet::force_no_avx2(bool off) { force_level(off ? KernelLevel::sse41 : KernelLevel::avx2); }
