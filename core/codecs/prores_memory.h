// 64-byte-aligned allocations of the ProRes codec classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ProRes {

// n bytes at a multiple of 64; null when the allocation fails.
void* mem_alloc(size_t n);
// Ignores null.
void mem_free(void* p);

// A mem_alloc block owned by a shared pointer (mem_free as deleter).
std::shared_ptr<uint8_t> mem_shared(size_t n);

}  // namespace ProRes
