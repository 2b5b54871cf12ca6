// Region blur per frame on 1080p HQ: the editor's whole frame step (decode
// of the slices that meet the region, blur, re-encode to the slot, merge)
// for a 64x64 region against the whole picture. Frames come from memory and
// go to memory, so the figures are the editor's work, not the disk's.
// Time per frame = 1 / items_per_second; touched = the share of the frame's
// pixels that lie in the slices decoded.
#include "memory_clip.h"

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "image/image_factories.h"
#include "pipeline/linear_editor.h"
#include "runtime/job_listener.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A 1080p HQ frame of our own encoder: ramps with fine noise, so every
// slice carries detail.
const Frame& stored_frame() {
    static const Frame frame = [] {
        const int w = 1920, h = 1080;
        std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(w) * h),
                                           std::vector<uint16_t>(size_t(w) * h / 2),
                                           std::vector<uint16_t>(size_t(w) * h / 2)};
        uint32_t noise = 1;
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < planes[p].size(); ++i) {
                noise = noise * 1103515245u + 12345u;
                planes[p][i] = uint16_t(1024 + (i % 1500) + ((noise >> 16) & 63));
            }
        void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        int pitches[3] = {2 * w, w, w};
        ORVEXPREcnoder enc;
        Frame f;
        if (!enc.init(w, h, 4, 2, 0)) return f;
        const int32_t size = enc.encode(ptrs, pitches, 3, true);
        if (size <= 0) return f;
        f.resize(size_t(size) + 64);
        f.resize(enc.read(f.data()));
        return f;
    }();
    return frame;
}

ORVEXThreadPool& pool() {
    static ORVEXThreadPool p(orvex_hardware_threads());
    return p;
}

void blur_region(benchmark::State& state) {
    const uint32_t x = uint32_t(state.range(0)), y = uint32_t(state.range(1));
    const uint32_t w = uint32_t(state.range(2)), h = uint32_t(state.range(3));
    const unsigned int frames = 8;
    if (stored_frame().empty()) {
        state.SkipWithError("no frame");
        return;
    }
    ORVEXPRDecoder probe;
    probe.decode_rect(stored_frame().data(), int(stored_frame().size()), int(x), int(y), int(w), int(h));
    state.counters["touched"] = double(probe.w()) * probe.h() / (1920.0 * 1080.0);

    const std::vector<Frame> clip{stored_frame()};
    unsigned int written = 0;
    for (auto _ : state) {
        auto writer = std::make_shared<JobListener>();
        {
            auto editor = std::make_shared<LinearEditor>();
            set_reader(editor.get(), std::make_shared<MemoryReader>(&clip), 128, 0);
            set_thread_pool(editor.get(), &pool());
            set_writer(editor.get(), writer, 128);
            set_filter(editor.get(), create_box_blur_filter(), 128);
            editor->set_in_point(0, 0);
            editor->set_out_point(frames, 0);
            rect_of_interest region{0, frames - 1, x, y, w, h, 0};
            orvex_property p{orvex_prop_region, &region};
            editor->set_property(&p);
            editor->start();
            writer->done.wait(0xFFFFFFFFu, 0);
        }
        written += writer->frames;
    }
    if (written != frames * state.iterations()) state.SkipWithError("frames were not written");
    state.SetItemsProcessed(int64_t(frames) * state.iterations());
}

BENCHMARK(blur_region)
    ->ArgNames({"x", "y", "w", "h"})
    ->Args({928, 508, 64, 64})
    ->Args({0, 0, 1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
