// Opening an MXF file (partitions, header metadata, the per-frame index)
// and reading its frames back, in frames per second. MXF_BENCH_INPUT names
// the file; the default is the committed 300-frame fixture.
#include "mxf/mxf_info.h"
#include "mxf/mxf_parser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

std::string input() {
    // MXF_BENCH_INPUT wins when set; otherwise the fixture is found from this source file's
    // directory through __FILE__, so that path must exist where the benchmark runs.
    if (const char* env = std::getenv("MXF_BENCH_INPUT")) return env;
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/../tests/fixtures/media/mxf_prores_long.mxf";
}

// Each iteration opens and indexes the whole file anew; the frame count from the last iteration
// feeds the rate.
void BM_OpenAndIndex(benchmark::State& state) {
    const std::string path = input();
    size_t frames = 0;
    for (auto _ : state) {
        // The cast is needed to reach reader(); a null result ends the benchmark with an error.
        auto info = std::static_pointer_cast<MXFInfo>(create_mxf_info(path.c_str(), nullptr));
        if (!info) {
            state.SkipWithError("cannot open the input");
            return;
        }
        frames = info->reader()->frames();
        benchmark::DoNotOptimize(frames);
    }
    // Frames times iterations over elapsed time gives the frames indexed per second.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenAndIndex)->Unit(benchmark::kMillisecond);

// Opening happens once, outside the timed loop.
void BM_ReadFrames(benchmark::State& state) {
    const std::string path = input();
    auto info = create_mxf_info(path.c_str(), nullptr);
    if (!info) {
        state.SkipWithError("cannot open the input");
        return;
    }
    auto reader = create_mxf_reader(path.c_str(), info.get());
    size_t frames = 0;
    for (auto _ : state) {
        // Each iteration rewinds, then reads frames until read returns null, so frames holds one
        // full pass.
        reader->seek(0, 0);
        frames = 0;
        while (auto s = reader->read(0)) ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadFrames)->Unit(benchmark::kMillisecond);

}  // namespace
