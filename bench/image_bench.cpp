// Colour conversion and region blur throughput, in megapixels per second.
#include "image/csc.h"
#include "image/image_factories.h"
#include "runtime/sample.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kWidth = 1920, kHeight = 1080;

// kIsIterationInvariantRate multiplies by the iterations and divides by the elapsed time, so
// 2.0736 megapixels per 1080p iteration becomes MP/s.
void megapixels(benchmark::State& state, double pixels_per_iteration) {
    state.counters["MP/s"] =
        benchmark::Counter(pixels_per_iteration / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Fixed seed; samples 256 to 3759 fill every 16-bit word of each plane, row padding included.
std::shared_ptr<orvex_sample> noise_picture(int format, unsigned w, unsigned h) {
    auto s = create_planar_sample(format, w, h, 0, 0, 1);
    std::mt19937 rng(1);
    for (unsigned p = 0; p < s->planes(); ++p) {
        auto* words = reinterpret_cast<uint16_t*>(s->data(p));
        for (unsigned i = 0; i < s->size(p) / 2; ++i) words[i] = uint16_t(256 + rng() % 3504);
    }
    return s;
}

// One 1080p picture to interleaved 16-bit RGB, row by row as the PNG
// writer does. Argument 0: format (5 or 6); argument 1: vector member (1)
// or plain member only (0).
void BM_YuvToRgb(benchmark::State& state) {
    const int format = int(state.range(0));
    auto pic = noise_picture(format, kWidth, kHeight);
    // Height 1 here, against kHeight in BM_RgbToYuv, matches the one-row-per-call conversion
    // below.
    void* ctx = create_csc_context(CSCParams{1, kWidth, 1, unsigned(format), 11, 0});
    // Changed before timing starts, so every row of every iteration takes the same choice.
    if (!state.range(1)) static_cast<CSCContext*>(ctx)->to_rgb[1] = nullptr;
    // One row of three 16-bit samples per pixel is 11520 bytes, matching dst_pitch of kWidth * 6.
    std::vector<uint16_t> row(kWidth * 3);
    for (auto _ : state) {
        // Rebuilt each iteration, so the row walk below starts again at the top.
        const void* planes[3] = {pic->data(0), pic->data(1), pic->data(2)};
        unsigned pitches[3] = {unsigned(pic->pitch(0)), unsigned(pic->pitch(1)), unsigned(pic->pitch(2))};
        void* dst[1] = {row.data()};
        unsigned dst_pitch[1] = {kWidth * 6};
        // Each call overwrites the same row buffer; only the source pointers move down by their
        // pitches.
        for (unsigned r = 0; r < kHeight; ++r) {
            csc_convert(ctx, planes, pitches, dst, dst_pitch, 1);
            for (int p = 0; p < 3; ++p) planes[p] = static_cast<const uint8_t*>(planes[p]) + pitches[p];
        }
        benchmark::DoNotOptimize(row.data());
    }
    destroy_context(ctx);
    megapixels(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_YuvToRgb)->ArgNames({"format", "vector"})->Args({5, 1})->Args({6, 1})->Args({5, 0})->Args({6, 0});

// A 1080p float RGB picture to Y'CbCr in one call, as the insertion editor
// converts its image.
void BM_RgbToYuv(benchmark::State& state) {
    const int format = int(state.range(0));
    auto rgb = create_planar_sample(12, kWidth, kHeight, 0, 0, 1);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Fills each float plane with size(p) / 4 values in [0, 1).
    for (unsigned p = 0; p < 3; ++p) {
        auto* f = reinterpret_cast<float*>(rgb->data(p));
        for (unsigned i = 0; i < rgb->size(p) / 4; ++i) f[i] = unit(rng);
    }
    auto out = create_planar_sample(format, kWidth, kHeight, 0, 0, 1);
    // The context covers the whole picture, which one call converts into three planes.
    void* ctx = create_csc_context(CSCParams{1, kWidth, kHeight, 12, unsigned(format), 0});
    if (!state.range(1)) static_cast<CSCContext*>(ctx)->to_yuv[1] = nullptr;
    for (auto _ : state) {
        const void* planes[3] = {rgb->data(0), rgb->data(1), rgb->data(2)};
        unsigned pitches[3] = {unsigned(rgb->pitch(0)), unsigned(rgb->pitch(1)), unsigned(rgb->pitch(2))};
        void* dst[3] = {out->data(0), out->data(1), out->data(2)};
        unsigned dst_pitch[3] = {unsigned(out->pitch(0)), unsigned(out->pitch(1)), unsigned(out->pitch(2))};
        csc_convert(ctx, planes, pitches, dst, dst_pitch, 3);
        benchmark::DoNotOptimize(out->data(0));
    }
    destroy_context(ctx);
    megapixels(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_RgbToYuv)->ArgNames({"format", "vector"})->Args({5, 1})->Args({6, 1})->Args({5, 0})->Args({6, 0});

// The default blur (radius 16, four passes) over a square region of a 4:2:2
// picture; argument: the region's side.
void BM_BoxBlur(benchmark::State& state) {
    const unsigned side = unsigned(state.range(0));
    // Picture and region are both side by side, so the blur spans the whole picture; a side of
    // 1080 gives 1.1664 megapixels.
    auto pic = noise_picture(6, side, side);
    auto filter = create_box_blur_filter();
    orvex_area_size_value area{side, side};
    orvex_property a{orvex_prop_area_size, &area};
    filter->set_property(&a);
    rect_of_interest roi{0, 0, 0, 0, side, side, 0};
    orvex_property r{orvex_prop_region, &roi};
    filter->set_property(&r);
    for (auto _ : state) {
        // Blurs the same picture in place, so each iteration after the first works on already
        // blurred data.
        filter->process(pic);
        benchmark::DoNotOptimize(pic->data(0));
    }
    megapixels(state, double(side) * side);
}
BENCHMARK(BM_BoxBlur)->ArgName("side")->Arg(256)->Arg(1080)->Unit(benchmark::kMillisecond);

}  // namespace
