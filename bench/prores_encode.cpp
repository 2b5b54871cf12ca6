// ProRes encoding speed: whole frames from 12-bit planes in memory, one
// thread or all hardware threads. prores_encode_vs_ffmpeg.sh runs it on a
// clip made by ffmpeg and compares with ffmpeg's encoders; on its own it
// encodes a synthetic picture.
//
// Environment (all optional): PRORES_BENCH_INPUT raw planes (Y', Cb, Cr,
// 16-bit little-endian, frames back to back), PRORES_BENCH_SIZE "WxH",
// PRORES_BENCH_FORMAT 422|444, PRORES_BENCH_PROFILE 0..5,
// PRORES_BENCH_FRAMES, PRORES_BENCH_OUTDIR (writes f%04d.prores once),
// PRORES_BENCH_NO_AVX2 (the plain coding path).
#include "codecs/prores_encoder.h"
#include "runtime/instruction_set.h"
#include "runtime/thread_pool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds every picture of the clip as one vector of 16-bit words, the Y', Cb and Cr planes back to
// back; the defaults give a 1920x1080 4:2:2 clip at profile 2.
struct Clip {
    int width = 1920;
    int height = 1080;
    bool is444 = false;
    int profile = 2;
    std::vector<std::vector<uint16_t>> frames;
    size_t luma() const { return size_t(width) * height; }
    // For 4:2:2 the chroma width rounds up, so a width of 1919 gives 960 chroma columns, as does
    // 1920.
    size_t chroma_width() const { return is444 ? size_t(width) : (size_t(width) + 1) / 2; }
    size_t chroma() const { return chroma_width() * height; }
};

const char* env(const char* name) { return std::getenv(name); }

Clip& clip() {
    // Built once, on the first call, from the environment; every later call returns the same clip.
    static Clip c = [] {
        Clip k;
        if (const char* s = env("PRORES_BENCH_SIZE")) std::sscanf(s, "%dx%d", &k.width, &k.height);
        if (const char* f = env("PRORES_BENCH_FORMAT")) k.is444 = std::string(f) == "444";
        if (const char* p = env("PRORES_BENCH_PROFILE")) k.profile = std::atoi(p);
        int frames = 50;
        if (const char* n = env("PRORES_BENCH_FRAMES")) frames = std::atoi(n);
        // Words per picture: for 1920x1080 4:2:2 that is 2073600 + 2 × 960 × 1080 = 4147200.
        const size_t words = k.luma() + 2 * k.chroma();
        if (const char* in = env("PRORES_BENCH_INPUT")) {
            FILE* f = std::fopen(in, "rb");
            // Reads at most the requested number of pictures; a short read ends the loop and drops
            // that partial picture, and a file that cannot be opened reads nothing.
            while (f && int(k.frames.size()) < frames) {
                std::vector<uint16_t> frame(words);
                if (std::fread(frame.data(), 2, words, f) != words) break;
                k.frames.push_back(std::move(frame));
            }
            if (f) std::fclose(f);
        }
        // With no pictures read, one synthetic picture stands in for the whole clip.
        if (k.frames.empty()) {
            std::vector<uint16_t> frame(words);
            uint32_t noise = 12345;
            for (size_t i = 0; i < words; ++i) {
                // A linear congruential generator; its high bits add 0..63 of noise to a ramp, so
                // each word lies between 1024 and 1024 + 1919 + 63 = 3006, inside the 12-bit
                // range.
                noise = noise * 1103515245u + 12345u;
                frame[i] = uint16_t(1024 + (i % 1920) + ((noise >> 16) & 63));
            }
            k.frames.push_back(std::move(frame));
        }
        return k;
    }();
    return c;
}

// An encoder for the clip's pictures on `threads` threads.
struct ClipEncoder {
    Clip& c;
    ORVEXThreadPool pool;
    ORVEXSemaphore semaphore;
    ORVEXPREcnoder encoder;
    int pitches[3];
    // Pitches are in bytes, two per 16-bit sample.
    ClipEncoder(Clip& clip, unsigned threads)
        : c(clip),
          pool(threads),
          semaphore(threads),
          pitches{2 * c.width, int(2 * c.chroma_width()), int(2 * c.chroma_width())} {
        encoder.set_thread_pool(&pool, &semaphore);
        encoder.init(c.width, c.height, c.is444 ? 5 : 4, c.profile, 0);
    }
    // Returns the encoder's coded size, negative on failure; the coded bytes stay in the encoder
    // until read.
    int32_t encode(size_t frame) {
        std::vector<uint16_t>& f = c.frames[frame];
        void* planes[3] = {f.data(), f.data() + c.luma(), f.data() + c.luma() + c.chroma()};
        return encoder.encode(planes, pitches, 3, true);
    }
};

void encode_frames(benchmark::State& state) {
    Clip& c = clip();
    const unsigned threads = state.range(0) ? orvex_usable_threads() : 1;
    ClipEncoder e(c, threads);
    // The output buffer holds 16 MiB; a larger coded frame counts as a failure rather than being
    // read into it.
    std::vector<unsigned char> out(16u << 20);
    size_t frames = 0, bytes = 0, index = 0;
    for (auto _ : state) {
        // Cycles through the clip's pictures, so a one-picture clip encodes the same picture every
        // iteration.
        const int32_t size = e.encode(index++ % c.frames.size());
        if (size < 0 || size_t(size) > out.size()) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes += e.encoder.read(out.data());
        ++frames;
    }
    // The fps counter is a rate over the frames encoded, and bytes_per_frame is their mean coded
    // size.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = frames ? double(bytes) / double(frames) : 0;
    state.counters["threads"] = threads;
}

// Writes every frame of the clip once, for the script's PSNR.
void write_frames() {
    const char* dir = env("PRORES_BENCH_OUTDIR");
    if (!dir) return;
    Clip& c = clip();
    ClipEncoder e(c, orvex_usable_threads());
    std::vector<unsigned char> out(16u << 20);
    for (size_t i = 0; i < c.frames.size(); ++i) {
        if (e.encode(i) < 0) continue;
        const uint32_t size = e.encoder.read(out.data());
        char name[64];
        std::snprintf(name, sizeof name, "/f%04zu.prores", i + 1);
        if (FILE* file = std::fopen((std::string(dir) + name).c_str(), "wb")) {
            std::fwrite(out.data(), 1, size, file);
            std::fclose(file);
        }
    }
}

// Argument 0 runs on one thread, 1 on every usable hardware thread.
BENCHMARK(encode_frames)->ArgName("all_threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct WriteOnce {
    WriteOnce() { write_frames(); }
};

}  // namespace

int main(int argc, char** argv) {
    // Any non-empty value whose first character is not '0' forces the plain path; it is set first
    // so that the written frames and the timed runs both use it.
    if (const char* plain = env("PRORES_BENCH_NO_AVX2"))
        if (*plain && *plain != '0') InstructionSet::force_no_avx2(true);
    // Writes the frames before benchmark initialisation, so they are written once per process
    // whichever benchmarks are selected.
    WriteOnce once;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
