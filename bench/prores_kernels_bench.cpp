// Forward DCT and macroblock fetch of the ProRes encoder: vector kernels
// against their plain twins, in blocks per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/fdct.h"
#include "codecs/mb_fetch.h"
#include "codecs/prores_kernels.h"
#include "codecs/prores_entropy.h"

namespace {

// Each kernel pass covers 1024 blocks of 64 int16 values, which is 128 KiB per buffer.
constexpr int kBlocks = 1024;

// Owns kBlocks 8x8 blocks of int16 in one 64-byte aligned buffer, which the destructor frees. The
// fixed seed gives the same input on every run.
struct Blocks {
    int16_t* data;
    // kBlocks * 128 bytes is 64 int16 values per block, and the total is a multiple of 64, as
    // aligned_alloc requires of the size. The 64-byte alignment also covers the 16 bytes that
    // fdct_sse needs.
    Blocks() : data(static_cast<int16_t*>(aligned_alloc(64, kBlocks * 128))) {
        std::mt19937 rng(1);
        // Values fall in -2048..2047, the same range that the fetch's centred 12-bit samples take.
        for (int i = 0; i < kBlocks * 64; ++i) data[i] = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
    }
    ~Blocks() { free(data); }
};

// The transform is a template argument, so each variant is its own benchmark with a direct call.
template <void (*Fdct)(const int16_t*, int16_t*)>
void BM_Fdct(benchmark::State& state) {
    Blocks in;
    // The output goes to a separate buffer, so every iteration transforms the same unchanged
    // input.
    Blocks out;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) Fdct(in.data + 64 * b, out.data + 64 * b);
        benchmark::DoNotOptimize(out.data);
        // DoNotOptimize on the pointer, together with ClobberMemory, keeps the stores into out
        // from being dropped as unused.
        benchmark::ClobberMemory();
    }
    // kIsRate divides the total by the elapsed time. For example, 500 iterations in 0.1 s give 500
    // * 1024 / 0.1 = 5,120,000 blocks/s.
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()) * kBlocks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Fdct<ProRes::fdct_sse>)->Name("fdct/vector");
BENCHMARK(BM_Fdct<ProRes::fdct_ref>)->Name("fdct/plain");

// A 1920-wide, 16-row strip: 120 macroblocks of a picture in `format`.
struct Strip {
    std::vector<uint8_t*> planes;
    int pitches[3];
    int format;
    explicit Strip(int f) : format(f) {
        // Format 7 is packed 4:2:2 in one plane, and 3 and 5 are 4:4:4. The rest are planar 4:2:2.
        const bool packed = f == 7, is444 = f == 3 || f == 5;
        const int bytes = f == 0 || f == 7 ? 1 : 2;
        std::mt19937 rng(2);
        // Sample ceilings are 8-bit for formats 0 and 7, 10-bit for 2 and 3, and 12-bit otherwise.
        // These match the shifts that centre applies in the fetch, so every format reaches 12
        // bits.
        const int max = f == 0 || f == 7 ? 255 : f == 2 || f == 3 ? 1023 : 4095;
        for (int k = 0; k < (packed ? 1 : 3); ++k) {
            // A packed row holds two bytes per pixel, so 1920 pixels take 3840 bytes. The 4:2:2
            // chroma planes are half width.
            const int cols = packed ? 3840 : (k == 0 || is444) ? 1920 : 960;
            // The pitch is rounded up to 64 bytes; for example, 960 one-byte chroma samples give
            // 960, already 15 * 64. The rounding also keeps pitch * 16 a multiple of 64 for
            // aligned_alloc.
            pitches[k] = (cols * bytes + 63) / 64 * 64;
            uint8_t* p = static_cast<uint8_t*>(aligned_alloc(64, pitches[k] * 16));
            // The padding past each row is filled too: pitch * 16 / bytes samples per plane.
            for (int i = 0; i < pitches[k] * 16 / bytes; ++i) {
                const int v = rng() % (max + 1);
                if (bytes == 1) p[i] = static_cast<uint8_t>(v);
                else reinterpret_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(v);
            }
            planes.push_back(p);
        }
    }
    ~Strip() {
        for (auto p : planes) free(p);
    }
};

void BM_Fetch(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const bool vector = state.range(1) != 0;
    Strip strip(format);
    // The vector case asks for the SSE4.1 level, so it measures the SSE kernels, not the AVX2
    // ones.
    const ProRes::MBFetchOps& ops = ProRes::mb_fetch_ops(format, vector ? KernelLevel::sse41 : KernelLevel::plain);
    int16_t* dst = static_cast<int16_t*>(aligned_alloc(64, 120 * ProRes::kMacroblockBytes));
    for (auto _ : state) {
        // 15 slices of 8 macroblocks, as a 1920-wide row is coded.
        for (int x0 = 0; x0 < 1920; x0 += 128)
            ProRes::fetch_slice(ops, strip.planes.data(), strip.pitches, 1920, 16, x0, 0, 8,
                                dst + (x0 / 16) * ProRes::kMacroblockValues);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    // Each macroblock has 4 luma blocks plus two chroma planes: 8 blocks per macroblock for 4:2:2
    // and 12 for 4:4:4.
    const int blocks_per_mb = 4 + 2 * ops.chroma_blocks;
    state.counters["blocks/s"] =
        benchmark::Counter(double(state.iterations()) * 120 * blocks_per_mb, benchmark::Counter::kIsRate);
    free(dst);
}
BENCHMARK(BM_Fetch)
    ->ArgNames({"format", "vector"})
    ->Args({0, 1})->Args({0, 0})
    ->Args({2, 1})->Args({2, 0})
    ->Args({3, 1})->Args({3, 0})
    ->Args({4, 1})->Args({4, 0})
    ->Args({5, 1})->Args({5, 0})
    ->Args({7, 1})->Args({7, 0});

void BM_EstimateCodes(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    std::vector<uint32_t> entries(6144);
    std::mt19937 rng(3);
    for (auto& e : entries) e = ProRes::code_entry(rng() % 64, rng() % 12);
    // The check runs before the timed loop, so a CPU without AVX2 reports an error instead of
    // running the AVX2 path.
    if (vector && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) {
        // Both paths total the same 6144 entries. The sum goes through DoNotOptimize so the work
        // is kept.
        uint32_t bits = vector ? ProRes::avx::estimate(entries.data(), entries.size())
                               : ProRes::estimate_entries(entries.data(), entries.size());
        benchmark::DoNotOptimize(bits);
    }
    state.counters["codes/s"] = benchmark::Counter(double(state.iterations()) * entries.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EstimateCodes)->ArgName("avx2")->Arg(1)->Arg(0);

}  // namespace
