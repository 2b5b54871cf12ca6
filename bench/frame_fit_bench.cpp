// Frame edits fitted into their slot on 1080p Standard and HQ colour bars
// made by ffmpeg's prores_ks (whose flat slices take a few bytes each):
// a 64x64 box blur and a 400x200 pure-red insertion, on a slice boundary
// and off it. Per frame: decode of the rectangle's slices, the edit, the
// re-encode (widening where the slices cannot hold it) and the merge.
// Counters: edited = slices meeting the rectangle, lent = slices
// re-encoded beyond them for room, scale = the edited slices' scale.
// Needs ffmpeg on PATH to make the frames.
#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "image/image_factories.h"
#include "pipeline/reencode.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One frame of smptehdbars in the profile, as prores_ks stores it.
const std::vector<uint8_t>& bars(int profile) {
    static std::vector<uint8_t> frames[6];
    std::vector<uint8_t>& f = frames[profile];
    if (f.empty()) {
        const std::string path = "/tmp/clipmend_frame_fit_bench_" + std::to_string(profile) + ".prores";
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i smptehdbars=s=1920x1080:r=25 -frames:v 1 "
                                    "-c:v prores_ks -profile:v " +
                                    std::to_string(3 - profile + 2) + " -f rawvideo " + path;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            f.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return f;
}

ORVEXThreadPool& pool() {
    static ORVEXThreadPool p(orvex_usable_threads());
    return p;
}

// range(0): profile (2 HQ, 3 Standard); 1, 2: x, y; 3, 4: w, h; 5: 1 for
// pure red put over the rectangle, 0 for the box blur the editor runs.
void fit_edit(benchmark::State& state) {
    const int profile = int(state.range(0));
    const int x = int(state.range(1)), y = int(state.range(2)), w = int(state.range(3)), h = int(state.range(4));
    const bool red = state.range(5) != 0;
    const std::vector<uint8_t>& frame = bars(profile);
    if (frame.empty()) {
        state.SkipWithError("ffmpeg made no frame");
        return;
    }
    ORVEXSemaphore semaphore(orvex_usable_threads());
    ORVEXPRDecoder decoder;
    ORVEXPREcnoder encoder;
    decoder.set_thread_pool(&pool(), &semaphore);
    encoder.set_thread_pool(&pool(), &semaphore);
    auto blur = create_box_blur_filter();
    ReencodeStats stats;
    for (auto _ : state) {
        std::vector<uint8_t> slot = frame;
        auto stored = create_basic_sample(slot.data(), unsigned(slot.size()), 0, 0);
        rect_of_interest clipped;
        if (decode_region(decoder, *stored, {0, 0, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0}, &clipped) !=
            RegionDecode::decoded) {
            state.SkipWithError("no decode");
            return;
        }
        auto picture = create_planar_sample(6, unsigned(decoder.w()), unsigned(decoder.h()), 0, 0, 0);
        void* planes[3];
        int pitches[3];
        for (unsigned p = 0; p < 3; ++p) {
            planes[p] = picture->data(p);
            pitches[p] = picture->pitch(p);
        }
        decoder.read_rect(planes, pitches, 3, decoder.x(), decoder.y());
        const int rx = x - decoder.x(), ry = y - decoder.y();
        if (red) {
            for (unsigned p = 0; p < 3; ++p) {
                const int sub = p ? 2 : 1;
                const uint16_t value = uint16_t(p == 0 ? 1008 : p == 1 ? 1600 : 3840);
                for (int r = 0; r < h; ++r) {
                    auto* row =
                        reinterpret_cast<uint16_t*>(picture->data(p) + size_t(ry + r) * size_t(picture->pitch(p)));
                    for (int c = rx / sub; c < (rx + w) / sub; ++c) row[c] = value;
                }
            }
        } else {
            orvex_area_size_value area{picture->width(), picture->height()};
            orvex_property size{orvex_prop_area_size, &area};
            rect_of_interest region{0, 0, uint32_t(rx), uint32_t(ry), uint32_t(w), uint32_t(h), 0};
            orvex_property rect{orvex_prop_region, &region};
            blur->set_property(&size);
            blur->set_property(&rect);
            if (blur->process(picture) != 0) {
                state.SkipWithError("no blur");
                return;
            }
        }
        if (reencode_into_slot(encoder, decoder, profile, *picture, *stored, &stats) != 0) {
            state.SkipWithError("did not fit");
            return;
        }
    }
    state.counters["edited"] = stats.edited;
    state.counters["lent"] = stats.lent;
    state.counters["scale"] = stats.scale;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(fit_edit)
    ->ArgNames({"profile", "x", "y", "w", "h", "red"})
    ->Args({2, 1041, 509, 64, 64, 0})
    ->Args({2, 1024, 512, 64, 64, 0})
    ->Args({2, 384, 304, 400, 200, 1})
    ->Args({2, 401, 301, 400, 200, 1})
    ->Args({3, 1041, 509, 64, 64, 0})
    ->Args({3, 1024, 512, 64, 64, 0})
    ->Args({3, 384, 304, 400, 200, 1})
    ->Args({3, 401, 301, 400, 200, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
