// The last sound stage of the player and the clock of playback: an output
// queue of five buffers; each buffer that comes back while playing takes
// one sound sample and one picture, passes the picture on and plays the
// sound, so pictures go out in step with the sound. While paused the
// buffers that come back are kept aside rather than refilled with silence,
// so a paused output writes nothing; playing hands them back.
#pragma once

#include "pipeline/audio_out/output_queue.h"
#include "runtime/orvex.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// Private to the player and the output: the sound stream has ended (value
// {int role}, role 64); each picture still waiting is then released with
// silence of the last buffer's length. A flush with 0 clears it.
constexpr uint32_t orvex_prop_audio_ended = 0x30001;

// Private to the player and its callers: what the sound output is (value
// `orvex_sound_output_value`); the assembly sets it, callers read it from
// the player.
constexpr uint32_t orvex_prop_sound_output = 0x30003;

// Rates the output plays; a track outside them plays silence at 48000 Hz.
constexpr unsigned int kLowestSoundRate = 8000, kHighestSoundRate = 384000;
// The rate the output runs at for a sound track: the track's own.
unsigned int sound_output_rate(const orvex_audio_info& track);
// Frames of one output buffer at `rate` for pictures at num/den per
// second: room for the largest sound of one picture.
unsigned int output_buffer_frames(unsigned int rate, unsigned int num, unsigned int den);

struct orvex_sound_output_value {
    unsigned int rate = 0;    // the output's sample rate
    bool device = false;      // a sound device plays; else the clock only keeps time
    bool has_sound = false;   // the file has a sound track
};

class AudioRenderer final : public orvex_filter {
public:
    static constexpr unsigned int kBuffers = 5;

    // Buffers hold `frames_per_buffer` frames: the largest sound of one
    // picture at this rate.
    AudioRenderer(unsigned int bytes_per_sample, unsigned int channels, unsigned int rate,
                  unsigned int frames_per_buffer = 2002);
    ~AudioRenderer() override;
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    const char* name() override { return "audio render win api"; }
    // 9: paused when the value is nonzero. Every property is also passed
    // on to the next filter.
    int set_property(const orvex_property* property) override;
    // 6: the length of the sound list (role bit 6) or of the picture list.
    int get_property(orvex_property* property) override;
    int process(std::shared_ptr<orvex_sample> sample) override;
    // 0 empties both lists; other codes change nothing.
    int flush(int code) override;
    // The first next filter stays.
    int set_next_filter(orvex_filter* next) override;
    int init() override { return 0; }

    // Stops the queue for good; no callback runs once this returns (from
    // inside a callback: that callback is the last).
    void dispose();
    // 0 open; 17 the stream format was refused; 18 a buffer could not be
    // allocated.
    unsigned int open_status() const { return open_status_; }
    // "clock" or "alsa".
    const char* sink() const { return sink_; }
    unsigned int rate() const { return rate_; }
    // Only while paused: the output opens again at `rate` with buffers of
    // `frames_per_buffer` frames; what is waiting to be played is dropped.
    // 0, or the open status of the new rate (the output then runs at its
    // former rate again).
    unsigned int reopen(unsigned int rate, unsigned int frames_per_buffer);
    // The picture to be released next: the one after the last released
    // since the lists were emptied, else `fallback`.
    unsigned int next_picture(unsigned int fallback) const;

private:
    // 0, or the open status; the queue is left closed on failure.
    unsigned int open_queue(unsigned int rate, unsigned int frames_per_buffer);
    // Under dispose_mutex_; no callback runs once this returns.
    void close_queue();
    static void callback(void* user, aout::OutputQueue* queue, aout::Buffer* buffer);
    // Fills the buffer; the picture to release with it, if any.
    std::shared_ptr<orvex_sample> refill(aout::Buffer* buffer);
    void silence(aout::Buffer* buffer);
    // Hands the buffers kept aside while paused back to the queue.
    void resume();

    aout::OutputQueue* queue_ = nullptr;
    aout::Buffer* buffers_[kBuffers] = {};
    std::list<std::shared_ptr<orvex_sample>> audio_;
    std::list<std::shared_ptr<orvex_sample>> video_;
    unsigned int buffer_size_ = 0;
    unsigned int frame_bytes_;
    unsigned int bytes_per_sample_, channels_;
    unsigned int rate_;
    unsigned int frames_per_buffer_;
    unsigned int open_status_ = 0;
    // Buffers come back while paused; guarded by mutex_.
    std::vector<aout::Buffer*> parked_;
    std::atomic<unsigned int> state_{1};
    std::atomic<bool> audio_ended_{false};
    std::mutex mutex_;
    std::mutex dispose_mutex_;
    std::atomic<orvex_filter*> next_{nullptr};
    const char* sink_ = "clock";
    // Touched by the callback thread only.
    uint64_t released_ = 0;
    uint32_t last_size_ = 0;
    // The frame of the last picture released, +1; 0 none since the flush.
    std::atomic<uint64_t> after_last_{0};
};

std::shared_ptr<AudioRenderer> create_audio_renderer(unsigned int bytes_per_sample, unsigned int channels,
                                                     unsigned int rate, unsigned int frames_per_buffer = 2002);
