// Region blur per frame on 1080p HQ: the editor's whole frame step (decode
// of the slices that meet the region, blur, re-encode to the slot, merge)
// for a 64x64 region against the whole picture. Frames come from memory and
// go to memory, so the figures are the editor's work, not the disk's.
// Time per frame = 1 / items_per_second; touched = the share of the frame's
// pixels that lie in the slices decoded.
#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "image/image_factories.h"
#include "pipeline/linear_editor.h"
#include "runtime/job_listener.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"
#include "support/stored_frames.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A 1080p HQ frame of our own encoder, every slice carrying detail.
const StoredFrame& stored_frame() {
    static const StoredFrame frame = noisy_ramp_frame();
    return frame;
}

ORVEXThreadPool& pool() {
    static ORVEXThreadPool p(orvex_usable_threads());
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

    const std::vector<StoredFrame> clip{stored_frame()};
    unsigned int written = 0;
    for (auto _ : state) {
        auto writer = std::make_shared<JobListener>();
        {
            auto editor = std::make_shared<LinearEditor>();
            set_reader(editor.get(), std::make_shared<MemoryClipReader>(&clip), 128, 0);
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
