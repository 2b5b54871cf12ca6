#include "pipeline/audio_out/sink.h"

#ifdef CLIPMEND_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <cerrno>

namespace aout {

namespace {

// The library reports a missing device on standard error; the fallback to
// the clock sink must stay quiet.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Writes are paced by the steady clock as well as by the device: a device
// that never blocks (a file or a null plugin) would otherwise take sound as
// fast as it is made. The clock lets the writes run ahead of real time by
// the device's own buffer only, which a real device never exceeds.
class AlsaSink final : public Sink {
public:
    AlsaSink(snd_pcm_t* pcm, uint32_t frame_bytes, uint32_t rate, uint64_t ahead_ns)
        : pcm_(pcm), frame_bytes_(frame_bytes), rate_(rate), ahead_ns_(ahead_ns) {}
    ~AlsaSink() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    void start() override {
        snd_pcm_prepare(pcm_);
        restart_ = true;
    }

    bool play(const void* data, uint32_t bytes, uint64_t, bool after_gap, const std::atomic<bool>& cancel) override {
        const uint64_t now = clock_.now_ns();
        // After a gap (a pause, an underrun) the count starts again from now
        // instead of rushing to catch up.
        if (restart_ || (after_gap && now > origin_ + written_ * 1000000000ull / rate_)) {
            origin_ = now;
            written_ = 0;
            restart_ = false;
        }
        const char* p = static_cast<const char*>(data);
        snd_pcm_uframes_t left = bytes / frame_bytes_;
        written_ += left;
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
                restart_ = true;
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return true;
                continue;
            }
            p += size_t(n) * frame_bytes_;
            left -= snd_pcm_uframes_t(n);
        }
        const uint64_t due = origin_ + written_ * 1000000000ull / rate_;
        return clock_.sleep_until(due > ahead_ns_ ? due - ahead_ns_ : 0, cancel);
    }

    // Writes look at their cancel flag at least every 20 ms; the clock's
    // wait is woken.
    void interrupt() override { clock_.wake(); }

private:
    snd_pcm_t* pcm_;
    uint32_t frame_bytes_;
    uint32_t rate_;
    uint64_t ahead_ns_;
    SteadyClock clock_;
    uint64_t origin_ = 0;
    uint64_t written_ = 0;
    bool restart_ = true;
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
    // The device converts the rate itself when it cannot play the track's.
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, layout.channels, layout.rate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    uint64_t ahead = 100000000ull;  // the latency asked for
    if (snd_pcm_get_params(pcm, &buffer, &period) == 0 && buffer > 0 && layout.rate > 0)
        ahead = uint64_t(buffer) * 1000000000ull / layout.rate;
    return std::make_unique<AlsaSink>(pcm, layout.channels * (layout.bits / 8), layout.rate ? layout.rate : 48000,
                                      ahead);
}

}  // namespace aout

#else

namespace aout {
std::unique_ptr<Sink> open_alsa_sink(const PcmLayout&) { return nullptr; }
}  // namespace aout

#endif
