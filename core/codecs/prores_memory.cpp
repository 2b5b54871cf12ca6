/*
 * Over-allocates 127 bytes and stores malloc's own pointer just below the aligned block, so that
 * mem_free can find it and free it.
 */
#include "codecs/prores_memory.h"

#include <cstdlib>
#include <cstring>

namespace ProRes {

// The allocation's own address sits in the 8 bytes 64 bytes before the
// returned block.
void* mem_alloc(size_t n) {
    // Keeps n + 127 from wrapping around.
    if (n > SIZE_MAX - 127) return nullptr;
    void* raw = std::malloc(n + 127);
    if (!raw) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds start + 64 up to 64. For example, 0x1008 gives 0x1080. The result lies 64 to 127
    // bytes past start, so both the stored pointer and the n bytes stay inside the allocation.
    const uintptr_t aligned = (start + 64 + 63) & ~static_cast<uintptr_t>(63);
    std::memcpy(reinterpret_cast<void*>(aligned - 64), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

void mem_free(void* p) {
    if (!p) return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - 64, sizeof raw);
    std::free(raw);
}

std::shared_ptr<uint8_t> mem_shared(size_t n) {
    uint8_t* p = static_cast<uint8_t*>(mem_alloc(n));
    if (!p) return nullptr;
    return std::shared_ptr<uint8_t>(p, [](uint8_t* q) { mem_free(q); });
}

}  // namespace ProRes
