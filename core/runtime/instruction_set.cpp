#include "instruction_set.h"

#include <atomic>
#include <mutex>

namespace {
InstructionSet probed;
InstructionSet without_avx2;
std::once_flag once;
std::atomic<bool> forced_off{false};

void probe() {
    __builtin_cpu_init();
    probed.ssse3 = __builtin_cpu_supports("ssse3");
    probed.sse41 = __builtin_cpu_supports("sse4.1");
    probed.sse42 = __builtin_cpu_supports("sse4.2");
    probed.avx = __builtin_cpu_supports("avx");
    probed.avx2 = __builtin_cpu_supports("avx2");
    without_avx2 = probed;
    without_avx2.avx2 = false;
}
}  // namespace

const InstructionSet& InstructionSet::get() {
    std::call_once(once, probe);
    return forced_off.load(std::memory_order_relaxed) ? without_avx2 : probed;
}

void InstructionSet::force_no_avx2(bool off) {
    std::call_once(once, probe);
    forced_off.store(off, std::memory_order_relaxed);
}
