// Playback speed: pictures per second that the player releases from a
// ten-second ProRes HQ file with PCM sound (1080p and 2160p at 60 fps, made
// by ffmpeg on first use) when the clock sink runs far faster than real
// time, so the reading, decoding and sound chain set the pace. Real-time
// 2160p60 needs 60 pictures per second.
//
// Each iteration opens the clip, plays all 600 pictures and closes it, the
// same run that bench/player_vs_ffmpeg.sh times ffmpeg decoding in one
// process: opening, the pipeline's fill, the first picture's latency and the
// teardown are paid once per 600 pictures on both sides, as a user playing
// the clip meets them.
//
// Environment (optional): PLAYER_BENCH_DIR, where the clips are kept
// (default /tmp/clipmend_player_bench).
#include "pipeline/audio_out/output_queue.h"
#include "pipeline/core_impl.h"
#include "runtime/end_filter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kSeconds = 10;
constexpr int kFrames = 60 * kSeconds;

std::string clip(int width, int height) {
    const char* env = std::getenv("PLAYER_BENCH_DIR");
    const std::string dir = env ? env : "/tmp/clipmend_player_bench";
    const std::string path = dir + "/hq_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                             std::to_string(kSeconds) + "s.mov";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    const std::string cmd = "mkdir -p '" + dir + "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" +
                            std::to_string(width) + "x" + std::to_string(height) +
                            ":r=60 -f lavfi -i sine=f=440:r=48000 -t " + std::to_string(kSeconds) + " -c:v prores -profile:v 3 -ac 2 -c:a pcm_s16le -f mov '" +
                            path + ".part' && mv '" + path + ".part' '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

struct Counter : EndFilter {
    std::mutex mutex;
    std::condition_variable cv;
    int pictures = 0;
    const char* name() override { return "counter"; }
    int process(std::shared_ptr<orvex_sample>) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
        cv.notify_all();
        return 0;
    }
    int flush(int) override { return 0; }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        pictures = 0;
    }
    // The count once it reaches n; -1 when playback stalls for a minute.
    int wait_for(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return pictures >= n; }) ? pictures : -1;
    }
};

// The clock sink far faster than real time while a benchmark runs, so the
// reading, decoding and sound chain set the pace.
struct FastClock {
    FastClock() {
        aout::SinkChoice choice;
        choice.kind = aout::SinkChoice::clock_sink;
        choice.speed = 1000.0;
        aout::set_sink_choice(choice);
    }
    ~FastClock() { aout::set_sink_choice(aout::SinkChoice()); }
};

void play_clip(benchmark::State& state, int width, int height) {
    const std::string path = clip(width, height);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    FastClock fast;
    auto core = create_core("/dev/null");
    Counter counter;
    int total = 0;
    for (auto _ : state) {
        counter.reset();
        auto info = core->create_media_info(path.c_str());
        auto player = core->create_player(path.c_str(), info.get(), &counter);
        if (!player) {
            state.SkipWithError("no player");
            break;
        }
        player->play();
        const int shown = counter.wait_for(kFrames);
        if (shown < 0) {
            state.SkipWithError("playback stalled");
            break;
        }
        total += shown;
        player->pause();
    }
    state.counters["pictures_per_second"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
}

// How long a seek and play take to the first picture shown: the wait a user
// meets at each jump, which the rate above pays once per clip.
void seek_clip(benchmark::State& state, int width, int height) {
    const std::string path = clip(width, height);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    FastClock fast;
    auto core = create_core("/dev/null");
    auto info = core->create_media_info(path.c_str());
    Counter counter;
    auto player = core->create_player(path.c_str(), info.get(), &counter);
    if (!player) {
        state.SkipWithError("no player");
        return;
    }
    unsigned int frame = 0;
    for (auto _ : state) {
        player->seek(frame);
        frame = (frame + 97) % kFrames;
        counter.reset();
        player->play();
        if (counter.wait_for(1) < 0) {
            state.SkipWithError("playback stalled");
            break;
        }
    }
    player->pause();
}

void BM_Play1080pHQ(benchmark::State& state) { play_clip(state, 1920, 1080); }
void BM_Play2160pHQ(benchmark::State& state) { play_clip(state, 3840, 2160); }

void BM_Seek1080pHQ(benchmark::State& state) { seek_clip(state, 1920, 1080); }
void BM_Seek2160pHQ(benchmark::State& state) { seek_clip(state, 3840, 2160); }

BENCHMARK(BM_Seek1080pHQ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Seek2160pHQ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Play1080pHQ)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Play2160pHQ)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
