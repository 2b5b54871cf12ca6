#include "pipeline/audio_out/sink.h"

#ifdef CLIPMEND_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <cerrno>

namespace aout {

namespace {

// The library reports a missing device on standard error; the fallback to
// the clock sink must stay quiet.
void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink final : public Sink {
public:
    AlsaSink(snd_pcm_t* pcm, uint32_t frame_bytes) : pcm_(pcm), frame_bytes_(frame_bytes) {}
    ~AlsaSink() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    void start() override { snd_pcm_prepare(pcm_); }

    bool play(const void* data, uint32_t bytes, uint64_t, bool, const std::atomic<bool>& cancel) override {
        const char* p = static_cast<const char*>(data);
        snd_pcm_uframes_t left = bytes / frame_bytes_;
        while (left > 0) {
            if (cancel.load()) {
                snd_pcm_drop(pcm_);
                return false;
            }
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, left);
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm_, 20);
                continue;
            }
            if (n < 0) {
                // An underrun or a suspended device: start it again, and
                // give up on this buffer if it does not come back.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return true;
                continue;
            }
            p += size_t(n) * frame_bytes_;
            left -= snd_pcm_uframes_t(n);
        }
        return true;
    }

    // play() looks at its cancel flag at least every 20 ms.
    void interrupt() override {}

private:
    snd_pcm_t* pcm_;
    uint32_t frame_bytes_;
};

snd_pcm_format_t format_of(const PcmLayout& l) {
    switch (l.bits) {
        case 8: return SND_PCM_FORMAT_S8;
        case 16: return l.big_endian ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_S16_LE;
        case 24: return l.big_endian ? SND_PCM_FORMAT_S24_3BE : SND_PCM_FORMAT_S24_3LE;
        case 32: return l.big_endian ? SND_PCM_FORMAT_S32_BE : SND_PCM_FORMAT_S32_LE;
        default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

}  // namespace

std::unique_ptr<Sink> open_alsa_sink(const PcmLayout& layout) {
    const snd_pcm_format_t format = format_of(layout);
    if (format == SND_PCM_FORMAT_UNKNOWN) return nullptr;
    snd_lib_error_set_handler(quiet);
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a busy or missing device answers at once.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, layout.channels, layout.rate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaSink>(pcm, layout.channels * (layout.bits / 8));
}

}  // namespace aout

#else

namespace aout {
std::unique_ptr<Sink> open_alsa_sink(const PcmLayout&) { return nullptr; }
}  // namespace aout

#endif
