// ProRes file-to-file speed on 1080p HQ frames held in memory: the copy
// road (frames that fit, no decoding), the full road (4444 frames
// re-encoded whole into 4:2:2 HQ slots) and the partial road (a 64x64
// rectangle re-encoded into each target frame). Reported as frames per
// second (items_per_second) of a run of frames through F2FProcessor.
#include "codecs/prores_encoder.h"
#include "pipeline/f2f_processor.h"
#include "runtime/end_filter.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"
#include "support/stored_frames.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Frame = StoredFrame;

// clip() stores four frames (n runs 0 to 3), fewer than kFrames, so the writer's slot sizes below
// repeat every four frame numbers.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 12;

// A moving gradient with grain, coded by our encoder (format 4: 4:2:2,
// format 5: 4:4:4), one frame per shift.
std::vector<Frame> clip(int format, int profile) {
    // Chroma planes are half width for format 4 (960 samples a row at 1920) and full width
    // otherwise.
    const int cw = format == 4 ? kWidth / 2 : kWidth;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(kWidth) * kHeight),
                                       std::vector<uint16_t>(size_t(cw) * kHeight),
                                       std::vector<uint16_t>(size_t(cw) * kHeight)};
    ORVEXPREcnoder enc;
    std::vector<Frame> frames;
    // A failed init returns an empty clip, which run() reports as "no frames" instead of timing
    // anything.
    if (!enc.init(kWidth, kHeight, format, profile, 0)) return frames;
    // Fixed seed, so every process codes the same frames.
    uint32_t noise = 1;
    for (int n = 0; n < 4; ++n) {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? cw : kWidth;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < w; ++x) {
                    // Linear congruential step; bits 16 to 20 of the result give grain of 0 to 31
                    // added to each sample.
                    noise = noise * 1103515245u + 12345u;
                    // The gradient moves 7 samples per frame and steepens per plane; values stay
                    // within 512 to 3342, e.g. x 0, y 0, frame 0 gives 512 plus grain.
                    planes[p][size_t(y) * w + x] = uint16_t(512 + ((x + 7 * n) * 3 + y * (p + 1)) % 2800 + ((noise >> 16) & 31));
                }
        }
        Frame f = encode_frame(enc, planes, kWidth, cw);
        // One failed frame empties the whole clip, so no benchmark runs on a partial set.
        if (f.empty()) return {};
        frames.push_back(std::move(f));
    }
    return frames;
}

// Takes every frame that fits; the slot is the target frame's size.
struct NullWriter : EndFilter {
    // Must point at the target frames before the processor asks for a slot size.
    const std::vector<Frame>* target = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    bool flushed = false;
    const char* name() override { return "null writer"; }
    int get_property(orvex_property* p) override {
        // Only slot-size queries are answered; any other property returns 0 with nothing filled
        // in.
        if (p && p->id == orvex_prop_slot_size) {
            auto* v = static_cast<orvex_slot_size_value*>(p->value);
            // Frame numbers past the stored count wrap: frame 5 with four stored frames gets the
            // size of frame 1.
            v->size = unsigned((*target)[v->frame % target->size()].size());
            v->zero = 0;
        }
        return 0;
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        // Keeps the compiler from discarding the sample's data pointer.
        benchmark::DoNotOptimize(s->data(0));
        ++written;
        return 0;
    }
    int written = 0;
    // Sets the flag under the mutex, so run's predicate wait sees it even when flush comes before
    // the wait starts.
    int flush(int) override {
        std::lock_guard<std::mutex> lock(mutex);
        flushed = true;
        done.notify_all();
        return 0;
    }
};

// One video track of kFrames frames, coded as `fourcc`.
struct OneTrackInfo : orvex_media_info {
    // track_info hands this out by pointer, so it lives as long as this object.
    orvex_video_info video{};
    explicit OneTrackInfo(uint32_t fourcc) {
        video.width = kWidth;
        video.height = kHeight;
        video.frame_count = kFrames;
        video.codec = 1;
        video.fourcc = fourcc;
    }
    const char* name() override { return "one track"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    unsigned int tracks() override { return 1; }
    int track_info(unsigned int i, orvex_track_info* t) override {
        // Only track 0 exists; any other index gets a non-zero return.
        if (i) return 6;
        t->kind = 128;
        t->info = &video;
        return 0;
    }
};

// One pool for all benchmarks, created on first use with orvex_usable_threads() threads.
ORVEXThreadPool& pool() {
    static ORVEXThreadPool p(orvex_usable_threads());
    return p;
}

void run(benchmark::State& state, const std::vector<Frame>& source, const std::vector<Frame>& target,
         uint32_t source_fourcc, const rect_of_interest* rect) {
    // The source side takes the caller's fourcc, while the target side is fixed.
    OneTrackInfo source_info(source_fourcc), target_info(0x61706368);  // apch
    if (source.empty() || target.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        // Readers and writer are made anew each iteration, so no run starts from another run's
        // objects.
        MemoryClipReader src(&source), dst(&target);
        auto writer = std::make_shared<NullWriter>();
        writer->target = &target;
        {
            // The inner block drops this reference to the processor before src and dst, which it
            // reaches through non-owning pointers, go out of scope.
            auto p = std::make_shared<F2FProcessor>();
            set_info(p.get(), &source_info, 1);
            set_info(p.get(), &target_info, 0);
            // No-op deleters because src and dst are stack objects the shared pointers must not
            // delete; index 1 is the source and 0 the target, as in the set_info calls.
            set_reader(p.get(), std::shared_ptr<orvex_reader>(&src, [](orvex_reader*) {}), 128, 1);
            set_reader(p.get(), std::shared_ptr<orvex_reader>(&dst, [](orvex_reader*) {}), 128, 0);
            set_thread_pool(p.get(), &pool());
            set_writer(p.get(), writer, 128);
            // prop points at the copy r, so changing r.selector between the calls sends the same
            // rectangle once with selector 1 and once with selector 0.
            if (rect) {
                rect_of_interest r = *rect;
                orvex_property prop{orvex_prop_region, &r};
                r.selector = 1;
                p->set_property(&prop);
                r.selector = 0;
                p->set_property(&prop);
            }
            // Frames 0 to kFrames - 1 on both sides make 12 frames a run, matching the items
            // counted below.
            p->set_in_point(0, 1);
            p->set_out_point(kFrames - 1, 1);
            p->set_in_point(0, 0);
            p->set_out_point(kFrames - 1, 0);
            p->start();
            // The lock is taken after start, so the predicate also covers a flush that has already
            // happened.
            std::unique_lock<std::mutex> lock(writer->mutex);
            writer->done.wait(lock, [&] { return writer->flushed; });
        }
        // Only the last iteration's count is kept.
        written = writer->written;
    }
    // kFrames items per iteration turn items_per_second into a frame rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // Frames that reached the writer in the last run: all of them, or the
    // figure measures failures.
    state.counters["written"] = written;
}

// Built once on the first call and shared by every benchmark that asks; format 4 gives 4:2:2
// frames.
const std::vector<Frame>& hq() {
    static const std::vector<Frame> frames = clip(4, 2);
    return frames;
}
const std::vector<Frame>& p4444() {
    static const std::vector<Frame> frames = clip(5, 1);
    return frames;
}

// Identical source and target frames, and no region.
void BM_CopyRoad(benchmark::State& state) { run(state, hq(), hq(), 0x61706368, nullptr); }
// 4:4:4 source frames into 4:2:2 target slots.
void BM_FullRoad4444IntoHq(benchmark::State& state) { run(state, p4444(), hq(), 0x61703468, nullptr); }  // ap4h
void BM_PartialRoad64x64(benchmark::State& state) {
    // Two leading zeros, then x, y, w, h, as frame_fit_bench builds its regions: a 64 by 64 square
    // at 928, 508.
    const rect_of_interest rect{0, 0, 928, 508, 64, 64, 0};
    run(state, hq(), hq(), 0x61706368, &rect);
}

}  // namespace

// Real time is used because the work runs on pool threads while this thread only waits for the
// writer's flush.
BENCHMARK(BM_CopyRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullRoad4444IntoHq)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartialRoad64x64)->Unit(benchmark::kMillisecond)->UseRealTime();
