// Paired decoding speed of our ProRes decoder against libavcodec's, in
// memory: both get the same stored frames and the same thread count, write
// nothing and convert nothing (ours decodes and reads out into its 12-bit
// planes as the decoder filter does; libavcodec into its own frames). The
// runs alternate between the two, the order flipping every pair, and each
// pair gives the ratio ffmpeg time / our time (above 1: ours is faster);
// the median of those ratios is the result.
//
// Built only when pkg-config finds libavcodec; the product never links it.
//
// usage: prores_decode_vs_libavcodec STREAM [THREADS [PAIRS [SECONDS]]]
//   STREAM   stored frames back to back ("ffmpeg -c:v copy -f rawvideo")
//   THREADS  1, or 0 for every core this process may run on (taskset)
//            (default 1)
//   PAIRS    alternating pairs (default 9)
//   SECONDS  rough length of each timed run (default 0.5)
// Environment: PAIR_FFMPEG_THREADING=slice|frame|both (default slice:
// like ours, the threads share each frame's slices).
#include "codecs/prores_decoder.h"
#include "runtime/thread_pool.h"
#include "support/stored_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

class Ours {
public:
    Ours(const std::vector<Frame>& frames, unsigned threads) : frames_(frames), pool_(threads), semaphore_(threads) {
        if (threads > 1) decoder_.set_thread_pool(&pool_, &semaphore_);
        ok_ = decoder_.inspect(frames[0].data(), int(frames[0].size())) == 1;
        const int pw = (decoder_.width() + 15) & ~15, ph = (decoder_.height() + 31) & ~31;
        const int cw = decoder_.is_444() ? pw : pw / 2;
        for (int i = 0; i < 3; ++i) planes_[i].resize(size_t(i ? cw : pw) * ph);
        for (int i = 0; i < 3; ++i) {
            ptrs_[i] = planes_[i].data();
            pitches_[i] = 2 * (i ? cw : pw);
        }
    }
    bool ok() const { return ok_; }
    // Decodes every frame once; false on a failure.
    bool run() {
        for (const Frame& f : frames_)
            if (decoder_.decode_read(f.data(), int(f.size()), ptrs_, pitches_, 3) != 1) return false;
        return true;
    }

private:
    const std::vector<Frame>& frames_;
    ORVEXThreadPool pool_;
    ORVEXSemaphore semaphore_;
    ORVEXPRDecoder decoder_;
    std::vector<uint16_t> planes_[3];
    void* ptrs_[3] = {};
    int pitches_[3] = {};
    bool ok_ = false;
};

class Theirs {
public:
    Theirs(const std::vector<Frame>& frames, unsigned threads, int thread_type) : frames_(frames) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
        if (!codec) return;
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return;
        ctx_->thread_count = int(threads);
        ctx_->thread_type = thread_type;
        ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    }
    ~Theirs() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    bool ok() const { return ok_; }
    // Decodes every frame once (draining at the end, so frame threading
    // delivers all of them); false on a failure.
    bool run() {
        int got = 0;
        for (const Frame& f : frames_) {
            packet_->data = const_cast<uint8_t*>(f.data());
            packet_->size = int(f.size());
            if (avcodec_send_packet(ctx_, packet_) < 0) return false;
            got += receive();
        }
        if (avcodec_send_packet(ctx_, nullptr) < 0) return false;
        got += receive();
        avcodec_flush_buffers(ctx_);
        return got == int(frames_.size());
    }

private:
    int receive() {
        int n = 0;
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            ++n;
            av_frame_unref(frame_);
        }
        return n;
    }
    const std::vector<Frame>& frames_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ok_ = false;
};

// Seconds for `reps` runs.
template <class Decoder>
double timed(Decoder& d, int reps, bool& ok) {
    const auto t0 = Clock::now();
    for (int r = 0; r < reps && ok; ++r) ok = d.run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s STREAM [THREADS [PAIRS [SECONDS]]]\n", argv[0]);
        return 2;
    }
    const std::vector<Frame> frames = read_stored_frames(argv[1]);
    if (frames.empty()) {
        std::fprintf(stderr, "no frames in %s\n", argv[1]);
        return 1;
    }
    unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : 1;
    // The cores this process may run on: a run pinned with taskset compares
    // both decoders on those, not on the whole machine.
    if (threads == 0) threads = orvex_usable_threads();
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 0.5;
    int thread_type = FF_THREAD_SLICE;
    const char* threading = std::getenv("PAIR_FFMPEG_THREADING");
    std::string mode = threading ? threading : "slice";
    if (mode == "frame") thread_type = FF_THREAD_FRAME;
    if (mode == "both") thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;

    Ours ours(frames, threads);
    Theirs theirs(frames, threads, thread_type);
    if (!ours.ok() || !theirs.ok()) {
        std::fprintf(stderr, "cannot decode with %s\n", ours.ok() ? "libavcodec" : "ours");
        return 1;
    }
    // Warm-up, and the repetitions that make a run last about `seconds`.
    bool ok = true;
    const double one = std::max(timed(ours, 1, ok), timed(theirs, 1, ok));
    if (!ok) {
        std::fprintf(stderr, "a warm-up decode failed\n");
        return 1;
    }
    const int reps = std::max(1, int(seconds / std::max(one, 1e-6)));

    std::vector<double> ratios;
    double best_ours = 1e30, best_theirs = 1e30;
    std::printf("%zu frames x %d per run, %u thread(s), ffmpeg threading %s\n", frames.size(), reps, threads,
                mode.c_str());
    for (int p = 0; p < pairs; ++p) {
        double t_ours, t_theirs;
        if (p % 2 == 0) {
            t_ours = timed(ours, reps, ok);
            t_theirs = timed(theirs, reps, ok);
        } else {
            t_theirs = timed(theirs, reps, ok);
            t_ours = timed(ours, reps, ok);
        }
        if (!ok) {
            std::fprintf(stderr, "a decode failed\n");
            return 1;
        }
        const double n = double(frames.size()) * reps;
        ratios.push_back(t_theirs / t_ours);
        best_ours = std::min(best_ours, t_ours / n);
        best_theirs = std::min(best_theirs, t_theirs / n);
        std::printf("pair %2d  ours %8.1f fps  ffmpeg %8.1f fps  ratio %.3f\n", p + 1, n / t_ours, n / t_theirs,
                    ratios.back());
    }
    std::printf("median ratio %.3f  (best ours %.1f fps, best ffmpeg %.1f fps)\n", median(ratios), 1 / best_ours,
                1 / best_theirs);
    return 0;
}
