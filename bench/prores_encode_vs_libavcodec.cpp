// Paired encoding speed of our ProRes encoder against one of libavcodec's
// (prores_ks or prores_aw), in memory: both encode the same pictures (ours
// from 12-bit planes, libavcodec from the same pictures as 10-bit planes,
// its encoders' input; both sets made before timing) into whole coded
// frames in memory, at the same thread count, writing nothing. Each timed
// run makes its encoder, encodes every picture once and, for libavcodec,
// drains its queue: the same work on both sides. The runs alternate, the
// order flipping every pair; each pair gives the ratio ffmpeg time / our
// time (above 1: ours is faster) and the median of those is the result.
// The mean coded bytes per frame of each side are printed beside it: the
// two rate controls do not spend the same bytes.
//
// Built only when pkg-config finds libavcodec; the product never links it.
//
// usage: prores_encode_vs_libavcodec SRC12 SRC10 WxH 422|444 PROFILE ENCODER FF_PROFILE THREADS PAIRS [OUTDIR]
//   SRC12, SRC10  the pictures as raw planar 16-bit little-endian words,
//                 12-bit and 10-bit (yuv4xxp12le and yuv4xxp10le)
//   PROFILE       ours: 0 ap4x, 1 ap4h, 2 apch, 3 apcn, 4 apcs, 5 apco
//   ENCODER       prores_ks or prores_aw, with FF_PROFILE its -profile:v
//   THREADS       threads for both; 0 for every CPU this process may run on
//   OUTDIR        the last run's frames as OUTDIR/ours_NNNN.prores and
//                 OUTDIR/theirs_NNNN.prores, for size and quality checks
#include "codecs/prores_encoder.h"
#include "runtime/thread_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

struct Pictures {
    int width = 0, height = 0;
    bool is444 = false;
    size_t luma = 0, chroma = 0;  // words per plane
    std::vector<uint16_t> words;  // every picture, planes back to back
    size_t count() const { return words.size() / (luma + 2 * chroma); }
    const uint16_t* plane(size_t picture, int p) const {
        const uint16_t* base = words.data() + picture * (luma + 2 * chroma);
        return p == 0 ? base : base + luma + (p - 1) * chroma;
    }
    int plane_width(int p) const { return p && !is444 ? (width + 1) / 2 : width; }
};

bool load(const char* path, int width, int height, bool is444, Pictures& out) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.width = width;
    out.height = height;
    out.is444 = is444;
    out.luma = size_t(width) * height;
    out.chroma = size_t(out.plane_width(1)) * height;
    const size_t picture = 2 * (out.luma + 2 * out.chroma);
    if (bytes.empty() || bytes.size() % picture) return false;
    out.words.resize(bytes.size() / 2);
    std::memcpy(out.words.data(), bytes.data(), bytes.size());
    return true;
}

class Ours {
public:
    Ours(const Pictures& pictures, int profile, unsigned threads)
        : pictures_(pictures), profile_(profile), pool_(threads), semaphore_(threads), threads_(threads) {}
    // Encodes every picture once into `out` (one coded frame each).
    bool run(std::vector<Bytes>& out) {
        ORVEXPREcnoder encoder;
        if (threads_ > 1) encoder.set_thread_pool(&pool_, &semaphore_);
        if (!encoder.init(pictures_.width, pictures_.height, pictures_.is444 ? 5 : 4, profile_, 0)) return false;
        out.resize(pictures_.count());
        for (size_t i = 0; i < pictures_.count(); ++i) {
            void* planes[3];
            int pitches[3];
            for (int p = 0; p < 3; ++p) {
                planes[p] = const_cast<uint16_t*>(pictures_.plane(i, p));
                pitches[p] = 2 * pictures_.plane_width(p);
            }
            const int32_t size = encoder.encode(planes, pitches, 3, true);
            if (size < 0) return false;
            out[i].resize(size_t(size));
            if (encoder.read(out[i].data()) != uint32_t(size)) return false;
        }
        return true;
    }

private:
    const Pictures& pictures_;
    int profile_;
    ORVEXThreadPool pool_;
    ORVEXSemaphore semaphore_;
    unsigned threads_;
};

class Theirs {
public:
    Theirs(const Pictures& pictures, const char* encoder, int profile, unsigned threads)
        : pictures_(pictures), encoder_(encoder), profile_(profile), threads_(threads) {
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) return;
        frame_->width = pictures.width;
        frame_->height = pictures.height;
        frame_->format = pictures.is444 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
        ok_ = avcodec_find_encoder_by_name(encoder) != nullptr;
    }
    ~Theirs() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }
    bool ok() const { return ok_; }
    // Opens the encoder, encodes every picture once into `out` and drains
    // the queue (frame threading holds pictures back until then).
    bool run(std::vector<Bytes>& out) {
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder_);
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx) return false;
        std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> owner(ctx, [](AVCodecContext* c) {
            avcodec_free_context(&c);
        });
        ctx->width = pictures_.width;
        ctx->height = pictures_.height;
        ctx->pix_fmt = AVPixelFormat(frame_->format);
        ctx->time_base = AVRational{1, 25};
        ctx->thread_count = int(threads_);
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // As ffmpeg's -profile:v gives it: the encoder's own option first.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "profile", profile_, 0);
        const int opened = avcodec_open2(ctx, codec, &options);
        av_dict_free(&options);
        if (opened < 0) return false;
        out.clear();
        for (size_t i = 0; i < pictures_.count(); ++i) {
            for (int p = 0; p < 3; ++p) {
                frame_->data[p] = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(pictures_.plane(i, p)));
                frame_->linesize[p] = 2 * pictures_.plane_width(p);
            }
            frame_->pts = int64_t(i);
            if (avcodec_send_frame(ctx, frame_) < 0) return false;
            receive(ctx, out);
        }
        if (avcodec_send_frame(ctx, nullptr) < 0) return false;
        receive(ctx, out);
        return out.size() == pictures_.count();
    }

private:
    void receive(AVCodecContext* ctx, std::vector<Bytes>& out) {
        while (avcodec_receive_packet(ctx, packet_) == 0) {
            out.emplace_back(packet_->data, packet_->data + packet_->size);
            av_packet_unref(packet_);
        }
    }
    const Pictures& pictures_;
    const char* encoder_;
    int profile_;
    unsigned threads_;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ok_ = false;
};

template <class Encoder>
double timed(Encoder& e, std::vector<Bytes>& out, bool& ok) {
    const auto t0 = Clock::now();
    ok = ok && e.run(out);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double mean_bytes(const std::vector<Bytes>& frames) {
    double total = 0;
    for (const Bytes& f : frames) total += double(f.size());
    return frames.empty() ? 0 : total / double(frames.size());
}

bool save(const std::string& dir, const char* side, const std::vector<Bytes>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s_%04zu.prores", side, i + 1);
        std::ofstream out(dir + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(frames[i].data()), std::streamsize(frames[i].size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10) {
        std::fprintf(stderr,
                     "usage: %s SRC12 SRC10 WxH 422|444 PROFILE ENCODER FF_PROFILE THREADS PAIRS [OUTDIR]\n",
                     argv[0]);
        return 2;
    }
    int width = 0, height = 0;
    if (std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
        std::fprintf(stderr, "bad size %s\n", argv[3]);
        return 2;
    }
    const bool is444 = std::strcmp(argv[4], "444") == 0;
    const int profile = std::atoi(argv[5]);
    const char* encoder = argv[6];
    const int ff_profile = std::atoi(argv[7]);
    unsigned threads = unsigned(std::atoi(argv[8]));
    if (threads == 0) threads = orvex_usable_threads();
    const int pairs = std::max(1, std::atoi(argv[9]));
    Pictures twelve, ten;
    if (!load(argv[1], width, height, is444, twelve) || !load(argv[2], width, height, is444, ten) ||
        twelve.count() != ten.count()) {
        std::fprintf(stderr, "cannot read the same pictures from %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    Ours ours(twelve, profile, threads);
    Theirs theirs(ten, encoder, ff_profile, threads);
    if (!theirs.ok()) {
        std::fprintf(stderr, "libavcodec has no %s\n", encoder);
        return 1;
    }
    std::vector<Bytes> ours_out, theirs_out;
    bool ok = true;
    timed(ours, ours_out, ok);  // warm-up
    timed(theirs, theirs_out, ok);
    if (!ok) {
        std::fprintf(stderr, "a warm-up encode failed\n");
        return 1;
    }
    const double n = double(twelve.count());
    std::vector<double> ratios;
    std::printf("%zu pictures per run, %u thread(s), ffmpeg %s\n", twelve.count(), threads, encoder);
    for (int p = 0; p < pairs; ++p) {
        double t_ours, t_theirs;
        if (p % 2 == 0) {
            t_ours = timed(ours, ours_out, ok);
            t_theirs = timed(theirs, theirs_out, ok);
        } else {
            t_theirs = timed(theirs, theirs_out, ok);
            t_ours = timed(ours, ours_out, ok);
        }
        if (!ok) {
            std::fprintf(stderr, "an encode failed\n");
            return 1;
        }
        ratios.push_back(t_theirs / t_ours);
        std::printf("pair %2d  ours %7.1f fps  ffmpeg %7.1f fps  ratio %.3f\n", p + 1, n / t_ours, n / t_theirs,
                    ratios.back());
    }
    std::printf("median ratio %.3f  bytes/frame ours %.0f ffmpeg %.0f\n", median(ratios), mean_bytes(ours_out),
                mean_bytes(theirs_out));
    if (argc > 10 && (!save(argv[10], "ours", ours_out) || !save(argv[10], "theirs", theirs_out))) {
        std::fprintf(stderr, "cannot write the frames into %s\n", argv[10]);
        return 1;
    }
    return 0;
}
