// ProRes decoding speed: stored frames held in memory decoded and read out
// into 12-bit planes, on one thread or on all hardware threads.
// prores_decode_vs_ffmpeg.sh runs it on clips made by ffmpeg and compares
// with ffmpeg's decoder; on its own it decodes frames of our own encoder.
//
// Environment (optional): PRORES_BENCH_STREAM, stored frames back to back
// as "ffmpeg -c:v copy -f rawvideo" writes them; PRORES_BENCH_THREADS, the
// thread count of the all-threads run.
#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "runtime/thread_pool.h"
#include "support/stored_frames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Frame = StoredFrame;

std::vector<Frame> synthetic() {
    const Frame f = noisy_ramp_frame();
    if (f.empty()) return {};
    return std::vector<Frame>(8, f);
}

const std::vector<Frame>& clip() {
    static const std::vector<Frame> frames = [] {
        if (const char* path = std::getenv("PRORES_BENCH_STREAM")) return read_stored_frames(path);
        return synthetic();
    }();
    return frames;
}

// Argument: 0 one thread, 1 all hardware threads.
void BM_DecodeFrames(benchmark::State& state) {
    const auto& frames = clip();
    if (frames.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    unsigned threads = state.range(0) ? orvex_usable_threads() : 1;
    if (const char* t = std::getenv("PRORES_BENCH_THREADS"); t && state.range(0)) threads = unsigned(std::atoi(t));
    ORVEXThreadPool pool(threads);
    ORVEXSemaphore semaphore(threads);
    ORVEXPRDecoder decoder;
    if (threads > 1) decoder.set_thread_pool(&pool, &semaphore);
    // Planes for the clip's geometry, from its first frame.
    if (decoder.inspect(frames[0].data(), int(frames[0].size())) != 1) {
        state.SkipWithError("not a usable frame");
        return;
    }
    const int pw = (decoder.width() + 15) & ~15, ph = (decoder.height() + 31) & ~31;
    const int cw = decoder.is_444() ? pw : pw / 2;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(pw) * ph), std::vector<uint16_t>(size_t(cw) * ph),
                                       std::vector<uint16_t>(size_t(cw) * ph)};
    void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    const int pitches[3] = {2 * pw, 2 * cw, 2 * cw};
    for (auto _ : state) {
        for (const Frame& f : frames) {
            // As the decoder filter does it: decode and read out in one pass.
            if (decoder.decode_read(f.data(), int(f.size()), ptrs, pitches, 3) != 1) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(planes[0].data());
        }
    }
    state.counters["fps"] = benchmark::Counter(double(frames.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeFrames)->ArgName("all_threads")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
