/*
 * Runs an output queue on its own thread. The queue allocates and owns the buffers, enqueue
 * appends them to a FIFO, and loop() takes one at a time and plays it on the sink with the mutex
 * released. It then calls the client's callback unless a stop, dispose or newer generation came in
 * meanwhile. stop() bumps the generation, empties the FIFO and, if a buffer is playing, sets the
 * cancel flag, interrupts the sink and waits for busy_ to clear. A process-wide SinkChoice, read
 * at creation, picks the sink, and self_ keeps the queue alive until dispose.
 */
#include "pipeline/audio_out/output_queue.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace aout {

namespace {

// Guards the process-wide choice; set_sink_choice and sink_choice copy it whole under this lock.
std::mutex choice_mutex;
SinkChoice& choice_storage() {
    static SinkChoice choice;
    return choice;
}

// Accepts only integer linear PCM with one frame per packet: 8, 16, 24 or 32 bits, 1 to 32
// channels, 1000 to 768000 Hz, and byte counts that match. E.g. 16-bit stereo needs
// bytes_per_frame and bytes_per_packet of 4. Without the signed flag only 8 bits pass.
bool usable(const StreamFormat& f) {
    if (f.format_id != kFormatLinearPCM) return false;
    if (f.format_flags & kFlagFloat) return false;
    if (!(f.format_flags & kFlagSignedInteger) && f.bits_per_channel != 8) return false;
    const uint32_t bits = f.bits_per_channel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (f.channels_per_frame == 0 || f.channels_per_frame > 32) return false;
    if (f.frames_per_packet != 1) return false;
    if (f.bytes_per_frame != bits / 8 * f.channels_per_frame || f.bytes_per_packet != f.bytes_per_frame) return false;
    return f.sample_rate >= 1000.0 && f.sample_rate <= 768000.0;
}

// Larger buffers than this are refused: a queue buffer holds a fraction of
// a second.
constexpr uint32_t kMaxBuffer = 16u << 20;

// Keeps the handed-out Buffer with its bytes; since the vector holds unique_ptrs, a Buffer's
// address stays put while other entries are added or erased.
struct OwnedBuffer {
    Buffer buffer{};
    std::unique_ptr<unsigned char[]> bytes;
};

}  // namespace

void set_sink_choice(const SinkChoice& choice) {
    std::lock_guard<std::mutex> lock(choice_mutex);
    choice_storage() = choice;
}

SinkChoice sink_choice() {
    std::lock_guard<std::mutex> lock(choice_mutex);
    return choice_storage();
}

class OutputQueue {
public:
    OutputQueue(const StreamFormat& format, BufferCallback callback, void* user)
        : format_(format), callback_(callback), user_(user) {}

    bool open(const SinkChoice& choice) {
        // Rounds the rate to the nearest hertz, e.g. 44100.4 gives 44100.
        PcmLayout layout{static_cast<uint32_t>(format_.sample_rate + 0.5), format_.channels_per_frame,
                         format_.bits_per_channel, (format_.format_flags & kFlagBigEndian) != 0};
        SinkChoice::Kind kind = choice.kind;
        // Only an automatic choice reads the environment variable; a kind set through
        // set_sink_choice wins over it.
        if (kind == SinkChoice::automatic) {
            const char* env = std::getenv("CLIPMEND_AUDIO_SINK");
            if (env && std::strcmp(env, "clock") == 0) kind = SinkChoice::clock_sink;
            if (env && std::strcmp(env, "alsa") == 0) kind = SinkChoice::alsa_sink;
        }
        // Automatic and ALSA choices both try ALSA first; if ALSA does not open, the clock sink is
        // used.
        if (kind != SinkChoice::clock_sink) {
            sink_ = open_alsa_sink(layout);
            if (sink_) sink_name_ = "alsa";
        }
        if (!sink_) {
            std::shared_ptr<Clock> clock = choice.clock;
            if (!clock) clock = std::make_shared<SteadyClock>(choice.speed);
            sink_ = std::make_unique<ClockSink>(layout, std::move(clock), choice.capture);
            sink_name_ = "clock";
        }
        fail_allocation_after_ = choice.fail_allocation_after;
        // Always true, since the clock sink has no way to fail here.
        return true;
    }

    // Holding the shared_ptr in self_ and in the thread's lambda keeps the queue alive while its
    // thread runs, even after the caller drops its pointer.
    void launch(std::shared_ptr<OutputQueue> self) {
        std::lock_guard<std::mutex> lock(mutex_);
        self_ = self;
        thread_ = std::thread([self] { self->loop(); });
        // Set under mutex_, which loop() takes before anything else, so a callback's stop or
        // dispose compares against the id already set.
        thread_id_ = thread_.get_id();
    }

    int32_t allocate(uint32_t size, Buffer** out) {
        // Checked before taking the lock: 0 bytes or more than 16 MiB is refused.
        if (size == 0 || size > kMaxBuffer) return kInvalidArgument;
        std::lock_guard<std::mutex> lock(mutex_);
        // With fail_allocation_after_ at n >= 0, every allocation after the first n fails; e.g. 3
        // lets three succeed.
        if (fail_allocation_after_ >= 0 && allocations_ >= fail_allocation_after_) return kNoMemory;
        auto owned = std::make_unique<OwnedBuffer>();
        owned->bytes.reset(new (std::nothrow) unsigned char[size]);
        if (!owned->bytes) return kNoMemory;
        owned->buffer.data = owned->bytes.get();
        owned->buffer.capacity = size;
        owned->buffer.byte_size = 0;
        owned->buffer.tag = 0;
        *out = &owned->buffer;
        buffers_.push_back(std::move(owned));
        ++allocations_;
        return kNoErr;
    }

    int32_t enqueue(Buffer* b) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only buffers allocated from this queue pass. Enqueueing is accepted while stopped, but
        // loop() takes buffers only while running_.
        if (!owns(b)) return kInvalidBuffer;
        if (b->byte_size == 0 || b->byte_size > b->capacity) return kInvalidArgument;
        fifo_.push_back(b);
        cv_.notify_all();
        return kNoErr;
    }

    int32_t start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quitting_) return kInvalidArgument;
        // A second start while running leaves the sink's timing alone.
        if (!running_) {
            running_ = true;
            sink_->start();
            cv_.notify_all();
        }
        return kNoErr;
    }

    int32_t stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = false;
        // The generation bump tells a loop that sits between play() and its callback check to drop
        // that buffer's callback, even if start() comes before it looks.
        ++generation_;
        fifo_.clear();
        // With no buffer in the sink there is nothing to cancel.
        if (!busy_) return kNoErr;
        cancel_ = true;
        // The lock is dropped around interrupt() and the wait, so the loop thread can take mutex_
        // again after play() returns and clear busy_.
        lock.unlock();
        sink_->interrupt();
        lock.lock();
        // From inside a callback the callback is ours: it is the last one.
        if (std::this_thread::get_id() != thread_id_) cv_.wait(lock, [&] { return !busy_; });
        // cancel_ is cleared only once the playing buffer is done, so the next play() does not see
        // a stale cancel.
        cancel_ = false;
        return kNoErr;
    }

    int32_t free_buffer(Buffer* b) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The buffer in the sink cannot be freed; a buffer still in the FIFO is taken out of it
        // before its storage goes.
        if (!owns(b) || b == current_) return kInvalidBuffer;
        for (auto it = fifo_.begin(); it != fifo_.end();)
            it = *it == b ? fifo_.erase(it) : it + 1;
        for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
            if (&(*it)->buffer == b) {
                buffers_.erase(it);
                break;
            }
        }
        return kNoErr;
    }

    int32_t dispose() {
        // Stopping first means no callback follows; quitting_ then ends loop() at its next wait.
        stop();
        std::shared_ptr<OutputQueue> self;
        bool own_thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
            cv_.notify_all();
            // self_ is moved out under the lock and released when this function returns, after the
            // join.
            self = std::move(self_);
            own_thread = std::this_thread::get_id() == thread_id_;
        }
        // On the queue's own thread a join would wait on itself, so the thread is detached
        // instead.
        if (own_thread)
            thread_.detach();  // the loop ends once this callback returns
        else if (thread_.joinable())
            thread_.join();
        return kNoErr;
    }

    const char* sink_name() const { return sink_name_; }

private:
    bool owns(const Buffer* b) const {
        for (const auto& owned : buffers_)
            if (&owned->buffer == b) return true;
        return false;
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        bool gap = false;
        for (;;) {
            // A dry FIFO while running marks a gap, which the next play() gets so the clock sink
            // restarts its count instead of rushing.
            if (running_ && fifo_.empty()) gap = true;
            cv_.wait(lock, [&] { return quitting_ || (running_ && !fifo_.empty()); });
            if (quitting_) return;
            Buffer* b = fifo_.front();
            fifo_.pop_front();
            // busy_ and current_ tell stop() and free_buffer() that this buffer is in the sink.
            busy_ = true;
            current_ = b;
            const uint64_t generation = generation_;
            lock.unlock();
            // The sink runs without mutex_, so enqueue, stop and free_buffer are not held up for a
            // buffer's length.
            const bool played = sink_->play(b->data, b->byte_size, b->tag, gap, cancel_);
            gap = false;
            lock.lock();
            current_ = nullptr;
            // No callback follows a cancelled play, quitting, a stopped queue, or a stop during
            // play even if start followed.
            if (played && !quitting_ && running_ && generation == generation_) {
                lock.unlock();
                // Called without mutex_ so the callback can enqueue, stop or dispose on this
                // queue.
                callback_(user_, this, b);
                lock.lock();
            }
            // Cleared and notified only after the callback, so a stop() from another thread
            // returns only once no callback runs.
            busy_ = false;
            cv_.notify_all();
        }
    }

    StreamFormat format_;
    BufferCallback callback_;
    void* user_;
    std::unique_ptr<Sink> sink_;
    const char* sink_name_ = "clock";
    // -1 lets every allocation succeed.
    int fail_allocation_after_ = -1;
    int allocations_ = 0;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Buffer*> fifo_;
    std::vector<std::unique_ptr<OwnedBuffer>> buffers_;
    Buffer* current_ = nullptr;
    bool running_ = false;
    bool quitting_ = false;
    bool busy_ = false;
    uint64_t generation_ = 0;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    std::thread::id thread_id_;
    std::shared_ptr<OutputQueue> self_;
};

// The format is checked before any queue exists. The queue is then held by its thread and self_,
// not by the caller's raw pointer.
int32_t queue_new_output(const StreamFormat* format, BufferCallback callback, void* user, OutputQueue** out) {
    if (!format || !callback || !out) return kInvalidArgument;
    *out = nullptr;
    if (!usable(*format)) return kFormatUnsupported;
    auto queue = std::make_shared<OutputQueue>(*format, callback, user);
    queue->open(sink_choice());
    queue->launch(queue);
    *out = queue.get();
    return kNoErr;
}

int32_t queue_allocate_buffer(OutputQueue* queue, uint32_t size, Buffer** out) {
    if (!queue || !out) return kInvalidArgument;
    return queue->allocate(size, out);
}

int32_t queue_enqueue_buffer(OutputQueue* queue, Buffer* buffer) {
    if (!queue || !buffer) return kInvalidArgument;
    return queue->enqueue(buffer);
}

int32_t queue_start(OutputQueue* queue) { return queue ? queue->start() : kInvalidArgument; }

// The immediate flag is ignored: stop always drops what is queued; dispose likewise.
int32_t queue_stop(OutputQueue* queue, bool) { return queue ? queue->stop() : kInvalidArgument; }

int32_t queue_free_buffer(OutputQueue* queue, Buffer* buffer) {
    if (!queue || !buffer) return kInvalidArgument;
    return queue->free_buffer(buffer);
}

int32_t queue_dispose(OutputQueue* queue, bool) { return queue ? queue->dispose() : kInvalidArgument; }

// A null queue gives an empty string.
const char* sink_name(OutputQueue* queue) { return queue ? queue->sink_name() : ""; }

}  // namespace aout
