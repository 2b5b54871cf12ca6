// The last sound stage of the player and the clock of playback: an output
// queue of five buffers; each buffer that comes back while playing takes
// one sound sample and one picture, passes the picture on and plays the
// sound, so pictures go out in step with the sound.
#pragma once

#include "pipeline/audio_out/output_queue.h"
#include "runtime/orvex.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

// Private to the player and the output: the sound stream has ended (value
// {int role}, role 64); each picture still waiting is then released with
// silence of the last buffer's length. A flush with 0 clears it.
constexpr uint32_t orvex_prop_audio_ended = 0x30001;

class AudioRenderer final : public orvex_filter {
public:
    static constexpr unsigned int kBuffers = 5;

    AudioRenderer(unsigned int bytes_per_sample, unsigned int channels, unsigned int rate);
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

private:
    static void callback(void* user, aout::OutputQueue* queue, aout::Buffer* buffer);
    // Fills the buffer; the picture to release with it, if any.
    std::shared_ptr<orvex_sample> refill(aout::Buffer* buffer);
    void silence(aout::Buffer* buffer);

    aout::OutputQueue* queue_ = nullptr;
    aout::Buffer* buffers_[kBuffers] = {};
    std::list<std::shared_ptr<orvex_sample>> audio_;
    std::list<std::shared_ptr<orvex_sample>> video_;
    unsigned int buffer_size_;
    unsigned int open_status_ = 0;
    std::atomic<unsigned int> state_{1};
    std::atomic<bool> audio_ended_{false};
    std::mutex mutex_;
    std::mutex dispose_mutex_;
    std::atomic<orvex_filter*> next_{nullptr};
    const char* sink_ = "clock";
    // Touched by the callback thread only.
    uint64_t released_ = 0;
    uint32_t last_size_ = 0;
};

std::shared_ptr<AudioRenderer> create_audio_renderer(unsigned int bytes_per_sample, unsigned int channels,
                                                     unsigned int rate);
