// The player: a video loop and a sound loop on the core's pool, each driven
// by its own command queue, feeding the two chains that meet in the audio
// output, which paces the pictures by the sound.
#pragma once

#include "runtime/orvex.h"
#include "runtime/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class Player final : public orvex_player {
public:
    // Commands of the loops' queues.
    enum : int { kPause = 0, kPlay = 1, kExit = 2, kShowFrame = 4 };

    // A player destroyed from inside one of its own loops is deleted on a
    // thread of its own, so that it never waits for itself.
    static std::shared_ptr<Player> create();
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const char* name() override { return "Player"; }
    int set_property(const orvex_property* property) override;
    // orvex_prop_sound_output fills its value; other records are ignored.
    int get_property(orvex_property* property) override;

    int seek(unsigned int frame) override;
    int play() override;
    // Returns once both loops are at rest with nothing queued. From inside a
    // loop it only posts the pause (it cannot wait for itself).
    int pause() override;
    int pause_async() override;
    int set_in_point(unsigned int frame) override;
    int set_out_point(unsigned int frame) override;
    // 15 unless both loops are at rest.
    int show_frame(unsigned int frame) override;
    // A track of another sample rate reopens the output at its rate and
    // starts pictures and sound again at the next picture (playing again if
    // it was); 15 when called from inside a loop.
    int set_audio_track(unsigned int index) override;

    // Ends both loops and waits for them; the player does nothing more.
    // The core calls it for players still alive when it shuts down.
    void end_loops();
    // False once both loops are at rest with nothing queued (paused, or
    // stopped by themselves at the end).
    bool busy() { return !at_rest(video_loop_) || !at_rest(audio_loop_); }
    unsigned int current_frame() const { return current_frame_; }
    unsigned int out_point() const { return out_point_; }

private:
    struct Loop {
        std::list<int> commands;
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<unsigned int> state{0};
        Event paused{1};
        ORVEXSemaphore semaphore{1};
        std::atomic<std::thread::id> thread{std::thread::id()};
        bool started = false;
    };

    Player() = default;
    static void video_entry(void* self);
    static void audio_entry(void* self);
    void run(Loop& loop, bool video);
    void post(Loop& loop, int command);
    void pause_loop(Loop& loop);
    bool at_rest(Loop& loop);
    bool on_own_thread() const;

    void come_to_rest(Loop& loop, bool video);
    void play_step(bool video, unsigned int previous);
    void show_frame_step();
    void send_pb_state(bool video, int paused);
    unsigned int queue_depth(bool video);
    std::vector<orvex_filter*> chain(bool video);
    void mark_preroll(orvex_sample& sample);
    void audio_has_ended();
    void feed_silence();
    // The cutter follows the cadence from this picture on.
    void start_cadence_at(unsigned int frame);

    unsigned int audio_track_index_ = 0;
    std::atomic<unsigned int> current_frame_{0};
    std::atomic<unsigned int> in_point_{0};
    std::atomic<unsigned int> out_point_{1000};
    Loop audio_loop_;
    Loop video_loop_;
    std::shared_ptr<orvex_reader> video_reader_;
    std::shared_ptr<orvex_reader> audio_reader_;
    // Guards the sound reader: the sound loop reads, the video loop's
    // show-frame step and set_audio_track reposition it.
    std::mutex audio_reader_mutex_;
    unsigned int video_track_number_ = 0;
    // The first video track's picture rate.
    unsigned int picture_num_ = 0, picture_den_ = 1;
    bool have_video_track_ = false;
    std::vector<unsigned int> audio_track_numbers_;
    // The layout of each sound track, in the order of their numbers.
    std::vector<orvex_audio_info> audio_track_infos_;
    orvex_logger* logger_ = nullptr;
    std::unordered_map<int, std::vector<std::shared_ptr<orvex_filter>>> audio_filters_;
    std::vector<orvex_filter*> video_filters_;
    std::vector<std::shared_ptr<orvex_filter>> owned_video_filters_;
    ORVEXThreadPool* pool_ = nullptr;
    // The video stream has ended and the output has released every picture;
    // the sound loop then comes to rest too.
    std::atomic<bool> video_done_{false};
    // The sound stream has ended (or failed): pictures go on with silence.
    std::atomic<bool> audio_ended_{false};
    bool audio_failure_logged_ = false;
    // Set once by the assembly, before the player is handed out.
    unsigned int sound_rate_ = 0;
    bool sound_device_ = false;
    bool has_sound_ = false;
};
