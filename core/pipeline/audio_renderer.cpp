/*
 * Drives playback from the sound output's callbacks. process() sorts samples into a sound list and
 * a picture list. Each buffer the queue hands back is refilled in the callback with one sound
 * sample, and the matching picture then goes to the next filter. mutex_ guards both lists and the
 * parked buffers, while dispose_mutex_ orders dispose, reopen and resume around closing the queue.
 * state_ moves between playing and paused, and once disposing it stays there.
 */
#include "pipeline/audio_renderer.h"

#include "runtime/cadence.h"

#include <algorithm>
#include <cstring>

namespace {
// state_ is initialised to 1, so a renderer starts paused.
enum : unsigned int { kPlaying = 0, kPaused = 1, kDisposing = 2 };
}

unsigned int sound_output_rate(const orvex_audio_info& a) {
    // Only an integral rate from 8000 to 384000 Hz is kept; e.g. 44100/1 stays, while 88200/2 or
    // 4000/1 gives 48000.
    return a.rate_den == 1 && a.rate_num >= kLowestSoundRate && a.rate_num <= kHighestSoundRate ? a.rate_num : 48000;
}

// Starts at 2002 and takes the largest of that and samples_per_frame for f from 0 to 4. This
// happens only when num/den is at least one half; otherwise 2002 stays. One frame is added.
unsigned int output_buffer_frames(unsigned int rate, unsigned int num, unsigned int den) {
    unsigned int largest = 2002;
    if (num && uint64_t(num) * 2 >= den)
        for (unsigned int f = 0; f < 5; ++f) largest = std::max(largest, samples_per_frame(f, rate, 1, num, den));
    // A cadence whose longer pictures come later still fits.
    return largest + 1;
}

AudioRenderer::AudioRenderer(unsigned int bytes_per_sample, unsigned int channels, unsigned int rate,
                             unsigned int frames_per_buffer)
    : frame_bytes_(bytes_per_sample * channels), bytes_per_sample_(bytes_per_sample), channels_(channels),
      rate_(rate), frames_per_buffer_(frames_per_buffer) {
    open_status_ = open_queue(rate, frames_per_buffer);
    // A failed open leaves the renderer disposing, so callbacks and resume do nothing and reopen
    // returns the stored status.
    if (open_status_ != 0) state_ = kDisposing;
}

unsigned int AudioRenderer::open_queue(unsigned int rate, unsigned int frames_per_buffer) {
    const uint64_t size = uint64_t(frame_bytes_) * frames_per_buffer;
    // A size beyond 32 bits becomes 0; the queue refuses that allocation, so the open fails with
    // 18.
    buffer_size_ = size > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(size);
    aout::StreamFormat format{};
    format.sample_rate = rate;
    format.format_id = aout::kFormatLinearPCM;
    format.format_flags = aout::kFlagSignedInteger | aout::kFlagPacked;
    format.bytes_per_packet = frame_bytes_;
    format.frames_per_packet = 1;
    format.bytes_per_frame = frame_bytes_;
    format.channels_per_frame = channels_;
    format.bits_per_channel = bytes_per_sample_ * 8;
    const int32_t rc = aout::queue_new_output(&format, callback, this, &queue_);
    // A refused format leaves no queue to dispose.
    if (rc == aout::kFormatUnsupported) {
        queue_ = nullptr;
        return orvex_error_code::audio_format_unsupported;
    }
    sink_ = aout::sink_name(queue_);
    unsigned int made = 0;
    // Any other error from queue_new_output skips allocation and also ends with 18.
    bool ok = rc == aout::kNoErr;
    for (; ok && made < kBuffers; ++made) {
        if (aout::queue_allocate_buffer(queue_, buffer_size_, &buffers_[made]) != aout::kNoErr) {
            buffers_[made] = nullptr;
            ok = false;
            break;
        }
        // Each buffer starts as silence: last_size_ bytes when that fits, else its full capacity.
        silence(buffers_[made]);
    }
    // The partial queue is disposed together with its buffers, and the pointers are cleared so a
    // later close_queue frees nothing twice.
    if (!ok) {
        if (queue_) aout::queue_dispose(queue_, true);
        queue_ = nullptr;
        for (auto& b : buffers_) b = nullptr;
        return 18;
    }
    // Set only after a successful open, so reopen can fall back to them.
    rate_ = rate;
    frames_per_buffer_ = frames_per_buffer;
    // The queue starts turning at once with five silent buffers; while paused, the callbacks park
    // them.
    for (auto* b : buffers_) aout::queue_enqueue_buffer(queue_, b);
    aout::queue_start(queue_);
    return 0;
}

// After the stop no callback runs, so the buffers can be freed. Parked pointers are dropped
// because their queue is gone.
void AudioRenderer::close_queue() {
    if (!queue_) return;
    // The queue's stop waits for a callback in progress, so no sleep is
    // needed for the buffers in flight.
    aout::queue_stop(queue_, true);
    for (auto& b : buffers_) {
        if (b) aout::queue_free_buffer(queue_, b);
        b = nullptr;
    }
    aout::queue_dispose(queue_, true);
    queue_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    parked_.clear();
}

unsigned int AudioRenderer::reopen(unsigned int rate, unsigned int frames_per_buffer) {
    std::lock_guard<std::mutex> lock(dispose_mutex_);
    // Nothing reopens after dispose or a failed open; the stored failure, or 18, is returned.
    if (state_.load() == kDisposing) return open_status_ ? open_status_ : 18;
    const unsigned int old_rate = rate_, old_frames = frames_per_buffer_;
    close_queue();
    {
        // Sound cut at the former rate has no place at the new one.
        std::lock_guard<std::mutex> list_lock(mutex_);
        audio_.clear();
    }
    // No callback runs now: the last size is of the former rate.
    last_size_ = 0;
    const unsigned int status = open_queue(rate, frames_per_buffer);
    if (status == 0) return 0;
    // If even the former settings fail, the renderer is left disposing with no queue.
    if (open_queue(old_rate, old_frames) != 0) state_ = kDisposing;
    return status;
}

unsigned int AudioRenderer::next_picture(unsigned int fallback) const {
    const uint64_t after = after_last_.load();
    // 0 means no picture has been released since the last flush, because the stored value is the
    // frame plus one.
    return after ? static_cast<unsigned int>(after) : fallback;
}

AudioRenderer::~AudioRenderer() { dispose(); }

void AudioRenderer::dispose() {
    std::lock_guard<std::mutex> lock(dispose_mutex_);
    // Disposing is set first, so a callback that starts before the queue stops returns at once.
    state_ = kDisposing;
    close_queue();
}

int AudioRenderer::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_audio_ended) {
        // Returns without passing this property on to the next filter.
        audio_ended_ = true;
        return 0;
    }
    if (property->id == orvex_prop_pb_state) {
        const auto* v = static_cast<const int*>(property->value);
        // A null or zero value means playing.
        const unsigned int next = v && *v ? kPaused : kPlaying;
        {
            // Under the lock the callback parks its buffer by, so that no
            // buffer is parked after the resume that should take it.
            std::lock_guard<std::mutex> lock(mutex_);
            unsigned int current = state_.load();
            // Never leaves the disposing state.
            while (current != kDisposing && !state_.compare_exchange_weak(current, next)) {
            }
        }
        // Runs outside mutex_, because resume takes dispose_mutex_ and then mutex_ itself.
        if (next == kPlaying) resume();
    }
    if (orvex_filter* next = next_.load()) next->set_property(property);
    return 0;
}

int AudioRenderer::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth && property->value) {
        auto* v = static_cast<orvex_queue_depth_value*>(property->value);
        // The callback thread pops from both lists, so they are read under mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        v->count = static_cast<unsigned int>((v->role & orvex_role_audio) ? audio_.size() : video_.size());
    }
    return 0;
}

int AudioRenderer::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return 0;
    // Pictures wait to be released in step with the sound; one flagged as a target is also passed
    // on at once.
    if (sample->type() & orvex_sample_picture) {
        const bool target = (sample->flags() & orvex_flag_target) != 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            video_.push_back(sample);
        }
        orvex_filter* next = next_.load();
        if (target && next) next->process(sample);
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    audio_.push_back(std::move(sample));
    return 0;
}

int AudioRenderer::flush(int code) {
    if (code != 0) return 0;
    // The lists are swapped out under the lock and their samples released when the locals go out
    // of scope, after mutex_ is let go.
    std::list<std::shared_ptr<orvex_sample>> audio, video;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        audio.swap(audio_);
        video.swap(video_);
        audio_ended_ = false;
        after_last_ = 0;
    }
    return 0;
}

int AudioRenderer::set_next_filter(orvex_filter* next) {
    orvex_filter* none = nullptr;
    // Only a null next filter is replaced.
    next_.compare_exchange_strong(none, next);
    return 0;
}

void AudioRenderer::silence(aout::Buffer* b) {
    // Silence takes the length of the last sound buffer, so a picture released with silence keeps
    // that pace. With no last size, or one larger than capacity, the whole buffer is used.
    const uint32_t n = last_size_ && last_size_ <= b->capacity ? last_size_ : b->capacity;
    std::memset(b->data, 0, n);
    b->byte_size = n;
    b->tag = 0;
}

std::shared_ptr<orvex_sample> AudioRenderer::refill(aout::Buffer* b) {
    std::shared_ptr<orvex_sample> audio, picture;
    bool ended = false;
    // The lists are read only while playing; otherwise the buffer is refilled with silence.
    if (state_.load() == kPlaying) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = audio_ended_.load() && audio_.empty();
        // A picture goes out with a sound sample, or alone with silence once the sound has ended
        // and its list is empty.
        if (!video_.empty() && (!audio_.empty() || ended)) {
            picture = std::move(video_.front());
            video_.pop_front();
            if (!audio_.empty()) {
                audio = std::move(audio_.front());
                audio_.pop_front();
            }
        }
    }
    if (!picture) {
        // Silence of a whole buffer keeps the queue turning while nothing
        // is to be played.
        std::memset(b->data, 0, b->capacity);
        b->byte_size = b->capacity;
        b->tag = 0;
        return nullptr;
    }
    // Sound longer than the buffer is cut to its capacity; a sample of size 0 gives silence.
    const uint32_t n = audio ? std::min(audio->size(0), b->capacity) : 0;
    if (n == 0) {
        silence(b);
    } else {
        std::memcpy(b->data, audio->data(0), n);
        b->byte_size = n;
        last_size_ = n;
    }
    // Tags count released pictures from 1; the silence between them keeps tag 0.
    b->tag = ++released_;
    after_last_ = uint64_t(picture->frame()) + 1;
    return picture;
}

void AudioRenderer::resume() {
    std::lock_guard<std::mutex> dispose_lock(dispose_mutex_);
    std::vector<aout::Buffer*> parked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Does nothing unless playing with a queue, so a pause that came in meanwhile keeps the
        // buffers parked.
        if (state_.load() != kPlaying || !queue_) return;
        parked.swap(parked_);
    }
    // A millisecond of silence each: the queue turns again at once and the
    // next buffers carry the sound.
    const uint32_t n = std::max(1u, rate_ / 1000) * frame_bytes_;
    for (aout::Buffer* b : parked) {
        const uint32_t size = std::min(n, b->capacity);
        std::memset(b->data, 0, size);
        b->byte_size = size;
        b->tag = 0;
        aout::queue_enqueue_buffer(queue_, b);
    }
}

void AudioRenderer::callback(void* user, aout::OutputQueue* queue, aout::Buffer* b) {
    auto* self = static_cast<AudioRenderer*>(user);
    // Checked without the lock so that a disposing renderer does not touch its lists.
    if (self->state_.load() == kDisposing) return;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Checked under mutex_, the lock set_property changes the state under. So a buffer is
        // either parked before resume takes the list, or not parked at all.
        if (self->state_.load() == kPaused) {
            // Paused: nothing is written until playing resumes.
            self->parked_.push_back(b);
            return;
        }
    }
    std::shared_ptr<orvex_sample> picture = self->refill(b);
    // The buffer goes back to the queue before the picture is passed on.
    aout::queue_enqueue_buffer(queue, b);
    // Last: the next filter may release the player, and with it this
    // renderer, from here.
    orvex_filter* next = self->next_.load();
    if (picture && next) next->process(std::move(picture));
}

std::shared_ptr<AudioRenderer> create_audio_renderer(unsigned int bytes_per_sample, unsigned int channels,
                                                     unsigned int rate, unsigned int frames_per_buffer) {
    return std::make_shared<AudioRenderer>(bytes_per_sample, channels, rate, frames_per_buffer);
}
