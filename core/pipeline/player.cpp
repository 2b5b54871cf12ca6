/*
 * Runs playback on two loops, one for pictures and one for sound, both started on the pool handed
 * in by the thread-pool property. Each loop takes commands from its own queue under its own mutex
 * and keeps the last command as its state. Outside callers post commands; for pause they also wait
 * on the loop's paused event until the loop is at rest with an empty queue. Calls that must wait
 * return busy when made from a loop thread. In play, each loop reads a sample, marks preroll and
 * hands it to the head of its chain, backing off while the chain already holds more than one
 * sample. The sound loop comes to rest once video_done_ is set, and an ended or failing sound
 * stream is replaced by silence.
 */
#include "pipeline/player.h"

#include "pipeline/audio_renderer.h"
#include "pipeline/fab_filter.h"
#include "pipeline/pre_renderer_filter.h"
#include "runtime/sample.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <chrono>

namespace {
// A short back-off while the chain is full or still draining, so a loop in play does not spin.
void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
}  // namespace

std::shared_ptr<Player> Player::create() {
    return std::shared_ptr<Player>(new Player(), [](Player* p) {
        // end_loops joins both loops, which a loop thread cannot do for itself; the detached
        // thread waits instead while the loop receives its exit command.
        if (p->on_own_thread())
            std::thread([p] { delete p; }).detach();
        else
            delete p;
    });
}

// The loops run on this pointer, so they are ended before the members go away.
Player::~Player() { end_loops(); }

void Player::end_loops() {
    // Both exits are posted before either join, so the two loops wind down together.
    post(audio_loop_, kExit);
    post(video_loop_, kExit);
    // These are the semaphores given to pool_->execute along with each entry point.
    audio_loop_.semaphore.join();
    video_loop_.semaphore.join();
}

bool Player::on_own_thread() const {
    const std::thread::id me = std::this_thread::get_id();
    // Each loop stores its id on entering run and clears it on exit, so this is false before the
    // pool starts the loops and after they end.
    return audio_loop_.thread.load() == me || video_loop_.thread.load() == me;
}

void Player::post(Loop& loop, int command) {
    std::lock_guard<std::mutex> lock(loop.mutex);
    loop.commands.push_back(command);
    // Under the queue's lock, so that a pause never takes a loop with a
    // command still queued for being at rest.
    if (command != kPause) loop.paused.reset();
    // run waits on this condition variable under the same mutex, so it sees the new command.
    loop.cv.notify_all();
}

bool Player::at_rest(Loop& loop) {
    std::lock_guard<std::mutex> lock(loop.mutex);
    // All three are checked under the lock. State kPause alone also holds while a posted play
    // still waits in the queue, and the event tells a loop that has finished its pause step from
    // one that has only taken the command.
    return loop.state.load() == kPause && loop.commands.empty() && loop.paused.check();
}

void Player::pause_loop(Loop& loop) {
    // A loop already at rest is left alone; a posted pause would only wake it.
    if (at_rest(loop)) return;
    post(loop, kPause);
    // The event is set by run only after the pause step, and only with an empty queue.
    loop.paused.wait(0xFFFFFFFFu, 0);
}

int Player::get_property(orvex_property* property) {
    // Only the sound-output record is answered; any other id leaves the value untouched and still
    // returns 0.
    if (property && property->id == orvex_prop_sound_output && property->value) {
        auto* v = static_cast<orvex_sound_output_value*>(property->value);
        v->rate = sound_rate_;
        v->device = sound_device_;
        v->has_sound = has_sound_;
    }
    return 0;
}

int Player::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    // The sound-output record is handled before the id switch.
    if (property->id == orvex_prop_sound_output && property->value) {
        const auto* v = static_cast<const orvex_sound_output_value*>(property->value);
        sound_rate_ = v->rate;
        sound_device_ = v->device;
        has_sound_ = v->has_sound;
        return 0;
    }
    if (property->id > 20) return 0;
    switch (property->id) {
        case orvex_prop_logger:
            // The value points to a logger pointer, not to a logger; a null value clears the
            // logger.
            logger_ = property->value ? *static_cast<orvex_logger**>(property->value) : nullptr;
            break;
        case orvex_prop_filter: {
            const auto* v = static_cast<const orvex_filter_value*>(property->value);
            if (!v || !v->filter) break;
            // A filter that carries both role bits joins both chains.
            if (v->role & orvex_role_video) {
                video_filters_.push_back(v->filter.get());
                // video_filters_ holds raw pointers only, so this list keeps the filters alive.
                owned_video_filters_.push_back(v->filter);
            }
            if (v->role & orvex_role_audio) {
                // Audio filters are grouped by their whole role value, so chain(false) sees only
                // those set with exactly orvex_role_audio.
                auto& list = audio_filters_[v->role];
                if (!list.empty()) list.front()->set_next_filter(v->filter.get());
                list.push_back(v->filter);
            }
            break;
        }
        case orvex_prop_reader: {
            const auto* v = static_cast<const orvex_reader_value*>(property->value);
            if (!v) break;
            // One reader may serve both roles; seek and show_frame_step then reposition it only
            // once.
            if (v->role & orvex_role_video) video_reader_ = v->reader;
            if (v->role & orvex_role_audio) audio_reader_ = v->reader;
            break;
        }
        case orvex_prop_info: {
            const auto* v = static_cast<const orvex_info_value*>(property->value);
            if (!v || !v->info) break;
            for (unsigned int i = 0; i < v->info->tracks(); ++i) {
                orvex_track_info t;
                // A track whose info cannot be read is skipped.
                if (v->info->track_info(i, &t) != 0) continue;
                if (t.kind & orvex_track_video) {
                    // The picture rate is taken only while no video track has been seen yet; a
                    // zero denominator becomes 1, so later divisions by it stay defined.
                    if (!have_video_track_ && t.info) {
                        picture_num_ = static_cast<const orvex_video_info*>(t.info)->fps_num;
                        picture_den_ = std::max(1u, static_cast<const orvex_video_info*>(t.info)->fps_den);
                    }
                    video_track_number_ = t.track;
                    have_video_track_ = true;
                    if (t.info) out_point_ = static_cast<const orvex_video_info*>(t.info)->frame_count;
                } else if (t.kind & orvex_track_audio) {
                    // Numbers and infos are pushed together, so set_audio_track indexes both by
                    // the same position; a track without info gets a zeroed record.
                    audio_track_numbers_.push_back(t.track);
                    audio_track_infos_.push_back(t.info ? *static_cast<const orvex_audio_info*>(t.info)
                                                        : orvex_audio_info{});
                }
            }
            break;
        }
        case orvex_prop_raw_filter: {
            const auto* v = static_cast<const orvex_raw_filter_value*>(property->value);
            if (v && v->filter && (v->role & orvex_role_video)) video_filters_.push_back(v->filter);
            break;
        }
        case orvex_prop_thread_pool: {
            if (pool_ || !property->value) break;  // a second pool would wait for loops that never end
            pool_ = static_cast<ORVEXThreadPool*>(property->value);
            // Both loops begin in state kPause (0) and sleep on their empty queues until a command
            // is posted.
            video_loop_.started = pool_->execute(video_entry, this, &video_loop_.semaphore);
            audio_loop_.started = pool_->execute(audio_entry, this, &audio_loop_.semaphore);
            break;
        }
        default:
            break;
    }
    return 0;
}

int Player::seek(unsigned int frame) {
    // Refused from a loop thread, because the pause below waits for both loops.
    if (on_own_thread()) return orvex_error_code::busy;
    // Readers and filters are touched only after both loops have come to rest.
    pause();
    current_frame_ = frame;
    video_done_ = false;
    audio_ended_ = false;
    if (video_reader_) video_reader_->seek(frame, 0);
    if (audio_reader_ && audio_reader_ != video_reader_) {
        // The sound loop reads this reader under the same mutex.
        std::lock_guard<std::mutex> lock(audio_reader_mutex_);
        audio_reader_->seek(frame, 0);
    }
    for (auto& role : audio_filters_)
        for (auto& f : role.second) f->flush(0);
    for (orvex_filter* f : video_filters_) f->flush(0);
    // The cutter is given the new start frame, so its cadence lines up with the picture sought.
    start_cadence_at(frame);
    return 0;
}

void Player::start_cadence_at(unsigned int frame) {
    // The property points at the local frame, which is valid only for the calls below.
    orvex_property p{orvex_prop_audio_start, &frame};
    for (auto& role : audio_filters_)
        for (auto& f : role.second)
            if (dynamic_cast<FABFilter*>(f.get())) f->set_property(&p);
}

int Player::play() {
    // Cleared before the posts, so the sound loop does not come straight back to rest on a stale
    // end.
    video_done_ = false;
    post(video_loop_, kPlay);
    post(audio_loop_, kPlay);
    return 0;
}

int Player::pause() {
    if (on_own_thread()) return pause_async();
    // Sound is paused first, then pictures; each call returns only once that loop has rested.
    pause_loop(audio_loop_);
    pause_loop(video_loop_);
    return 0;
}

int Player::pause_async() {
    // A loop already at rest gets no command, and nothing here waits.
    if (!at_rest(audio_loop_)) post(audio_loop_, kPause);
    if (!at_rest(video_loop_)) post(video_loop_, kPause);
    return 0;
}

int Player::set_in_point(unsigned int frame) {
    if (on_own_thread()) return orvex_error_code::busy;
    // The point changes only while both loops rest.
    pause();
    in_point_ = frame;
    return 0;
}

int Player::set_out_point(unsigned int frame) {
    if (on_own_thread()) return orvex_error_code::busy;
    pause();
    // mark_preroll flags samples at or past out_point_, so lowering it takes effect from the next
    // read.
    out_point_ = frame;
    return 0;
}

int Player::show_frame(unsigned int frame) {
    // Unlike seek, this does not pause the loops itself.
    if (!at_rest(video_loop_) || !at_rest(audio_loop_)) return orvex_error_code::busy;
    current_frame_ = frame;
    for (auto& role : audio_filters_)
        for (auto& f : role.second) f->flush(0);
    for (orvex_filter* f : video_filters_) f->flush(0);
    start_cadence_at(frame);
    // Only the video loop is posted; it repositions both readers in show_frame_step and then rests
    // again.
    post(video_loop_, kShowFrame);
    return 0;
}

int Player::set_audio_track(unsigned int index) {
    // An index past the known tracks is ignored with success.
    if (index >= audio_track_numbers_.size()) return 0;
    audio_track_index_ = index;
    if (!audio_reader_) return 0;
    const orvex_audio_info& a = audio_track_infos_[index];
    AudioRenderer* output = nullptr;
    FABFilter* cutter = nullptr;
    bool converts = false;
    // Output, cutter and converter are found by type in the audio chain; the last match of each
    // wins.
    for (orvex_filter* f : chain(false)) {
        if (auto* r = dynamic_cast<AudioRenderer*>(f)) output = r;
        if (auto* c = dynamic_cast<FABFilter*>(f)) cutter = c;
        if (dynamic_cast<PreRendererFilter*>(f)) converts = true;
    }
    // A track of another rate needs the output at that rate, and the sound
    // cut by its cadence from the next picture on.
    const unsigned int rate = sound_output_rate(a);
    // A rate change is handled only when all three filters are present and the track's output rate
    // differs from the output's current rate.
    const bool new_rate = converts && output && cutter && rate != output->rate();
    if (new_rate && on_own_thread()) return orvex_error_code::busy;
    // Read before pausing, since pause always makes busy false.
    const bool was_playing = new_rate && busy();
    if (new_rate) pause();
    orvex_audio_track_value value{orvex_role_audio, audio_track_numbers_[index]};
    orvex_property p{orvex_prop_audio_track, &value};
    int rc;
    {
        // The sound loop reads between changes, never during one.
        std::lock_guard<std::mutex> lock(audio_reader_mutex_);
        rc = audio_reader_->set_property(&p);
        // The converter follows the track: another track may hold another
        // layout.
        orvex_audio_layout_value layout = sound_layout(a, new_rate ? rate : output ? output->rate() : 0);
        orvex_property lp{orvex_prop_audio_layout, &layout};
        for (orvex_filter* f : chain(false))
            if (dynamic_cast<PreRendererFilter*>(f)) f->set_property(&lp);
    }
    if (!new_rate) return rc;
    // Taken from the output before reopen changes its rate.
    const unsigned int next = output->next_picture(current_frame_);
    // Should the new rate not open, the output runs on at the former rate
    // and the converter gives up on the track: silence, not wrong speed.
    const unsigned int status = output->reopen(rate, output_buffer_frames(rate, picture_num_, picture_den_));
    // On failure the layout is sent again for the rate the output kept.
    if (status != 0) {
        orvex_audio_layout_value layout = sound_layout(a, output->rate());
        orvex_property lp{orvex_prop_audio_layout, &layout};
        for (orvex_filter* f : chain(false))
            if (dynamic_cast<PreRendererFilter*>(f)) f->set_property(&lp);
    }
    // The cutter and the stored sound state follow the rate the output really has, whether reopen
    // succeeded or not.
    cutter->set_rate(output->rate());
    sound_rate_ = output->rate();
    // A sink named "clock" counts as no device.
    sound_device_ = std::string(output->sink()) != "clock";
    // Pictures and sound start again together at the next picture.
    seek(next);
    if (was_playing) play();
    return rc;
}

void Player::video_entry(void* self) {
    // The void pointer is the player passed to pool_->execute.
    auto* p = static_cast<Player*>(self);
    p->run(p->video_loop_, true);
}

void Player::audio_entry(void* self) {
    auto* p = static_cast<Player*>(self);
    p->run(p->audio_loop_, false);
}

std::vector<orvex_filter*> Player::chain(bool video) {
    // For video, returns a copy of the chain. For audio, returns the filters grouped under exactly
    // orvex_role_audio in the order they were set, or an empty list.
    if (video) return video_filters_;
    std::vector<orvex_filter*> list;
    auto it = audio_filters_.find(orvex_role_audio);
    if (it != audio_filters_.end())
        for (auto& f : it->second) list.push_back(f.get());
    return list;
}

void Player::send_pb_state(bool video, int paused) {
    for (orvex_filter* f : chain(video)) set_pb_state(f, paused);
}

unsigned int Player::queue_depth(bool video) {
    for (orvex_filter* f : chain(video)) {
        orvex_queue_depth_value v{0, video ? unsigned(orvex_role_video) : unsigned(orvex_role_audio)};
        orvex_property p{orvex_prop_queue_depth, &v};
        // The first filter that answers with status 0 gives the depth; if none answers, the depth
        // is 0.
        if (f->get_property(&p) == 0) return v.count;
    }
    return 0;
}

void Player::mark_preroll(orvex_sample& s) {
    // For example, with current_frame_ 100 and out_point_ 1000, frames 99 and 1000 are flagged and
    // frames 100 to 999 are not.
    if (s.frame() < current_frame_ || s.frame() >= out_point_) s.set_flags(s.flags() | orvex_flag_preroll);
}

void Player::run(Loop& loop, bool video) {
    // Lets on_own_thread recognise calls made from this loop.
    loop.thread = std::this_thread::get_id();
    for (;;) {
        int command;
        unsigned int previous;
        {
            std::unique_lock<std::mutex> lock(loop.mutex);
            // Only a paused loop sleeps; in any other state the loop goes round again at once.
            if (loop.state.load() == kPause) loop.cv.wait(lock, [&] { return !loop.commands.empty(); });
            previous = loop.state.load();
            if (!loop.commands.empty()) {
                command = loop.commands.front();
                loop.commands.pop_front();
            } else {
                // With nothing queued, the last command repeats, so play keeps stepping.
                command = static_cast<int>(previous);
            }
            loop.state = static_cast<unsigned int>(command);
        }
        if (command == kExit) {
            // Cleared before returning, so on_own_thread stops matching once the loop has ended.
            loop.thread = std::thread::id();
            return;
        }
        if (command == kPause) {
            // The chain is told about the pause only on entering it, not on each wake.
            if (previous != kPause) send_pb_state(video, 1);
            std::lock_guard<std::mutex> lock(loop.mutex);
            // Set only with an empty queue, so a waiting pause does not return while other
            // commands are still pending.
            if (loop.commands.empty()) loop.paused.set();
            continue;
        }
        if (command == kPlay) play_step(video, previous);
        if (command == kShowFrame) {
            if (video) show_frame_step();
            // After a show-frame step the loop rests, whether or not it stepped.
            come_to_rest(loop, video);
        }
    }
}

void Player::come_to_rest(Loop& loop, bool video) {
    // At once rather than by a queued pause, which would land behind a
    // command posted meanwhile (a play after show_frame) and undo it.
    send_pb_state(video, 1);
    std::lock_guard<std::mutex> lock(loop.mutex);
    // The state and the event change under the queue lock, so at_rest sees them together.
    loop.state = kPause;
    if (loop.commands.empty()) loop.paused.set();
}

void Player::audio_has_ended() {
    // The steps below run once per end; seek and show_frame_step clear the flag.
    if (audio_ended_.exchange(true)) return;
    for (orvex_filter* f : chain(false))
        if (dynamic_cast<FABFilter*>(f)) return;  // silence goes on through the cutter
    // Without a cutter the output releases the waiting pictures with
    // silence of its own.
    orvex_property ended{orvex_prop_audio_ended, nullptr};
    for (orvex_filter* f : chain(false)) f->set_property(&ended);
}

void Player::feed_silence() {
    // Zeros straight into the cutter, which completes its buffer and goes
    // on in the cadence.
    for (orvex_filter* f : chain(false)) {
        if (!dynamic_cast<FABFilter*>(f)) continue;
        // If the sample cannot be made, nothing is fed this step.
        if (auto zeros = create_basic_sample(nullptr, 8008, orvex_sample_audio, 0)) {
            std::memset(zeros->data(0), 0, 8008);
            f->process(std::move(zeros));
        }
        // Only the first FABFilter in the chain is fed, one zeroed sample per call.
        return;
    }
}

void Player::play_step(bool video, unsigned int previous) {
    Loop& loop = video ? video_loop_ : audio_loop_;
    // These steps run only on entering play: the chain's pause lifts, and the failure log may be
    // written again.
    if (previous != kPlay) {
        if (!video) audio_failure_logged_ = false;
        send_pb_state(video, 0);
    }
    if (!video && video_done_) {
        // Nothing more to show: the sound stops with the pictures.
        come_to_rest(loop, video);
        return;
    }
    const unsigned int count = queue_depth(video);
    // With more than one sample queued, the loop naps instead of reading ahead; a depth of 0 or 1
    // reads.
    if (count > 1) {
        nap();
        return;
    }
    std::vector<orvex_filter*> filters = chain(video);
    orvex_filter* head = filters.empty() ? nullptr : filters.front();
    std::shared_ptr<orvex_sample> sample;
    if (video) {
        if (video_reader_) sample = video_reader_->read(video_track_number_);
    } else if (audio_reader_ && !audio_ended_) {
        // This shares the mutex with set_audio_track and with the seeks in seek and
        // show_frame_step.
        std::lock_guard<std::mutex> lock(audio_reader_mutex_);
        sample = audio_reader_->read(0);
    }
    if (!sample) {
        if (video) {
            // Pictures still decoding are passed on first.
            if (head) head->process(nullptr);
            // Play ends only once the chain reports nothing queued; otherwise the loop naps and
            // tries again on the next step.
            if (queue_depth(video) == 0) {
                video_done_ = true;
                come_to_rest(loop, video);
                return;
            }
            // Waiting for the output to drain.
            nap();
        } else {
            // The pictures still to come are shown with silence.
            audio_has_ended();
            // Each empty sound read feeds one more silence sample, so silence keeps pace while the
            // pictures play.
            feed_silence();
        }
        return;
    }
    mark_preroll(*sample);
    // Saved before the sample is moved into the chain, for the log below.
    const unsigned int frame = sample->frame();
    const int rc = head ? head->process(std::move(sample)) : 0;
    if (video) {
        // Out of range ends play only if the chain held nothing at the depth check above.
        if (rc == orvex_error_code::frame_out_of_range && count == 0) {
            video_done_ = true;
            come_to_rest(loop, video);
        }
    } else if (rc != 0 && count == 0) {
        // Written once per play; play_step clears the flag on entering play.
        if (logger_ && !audio_failure_logged_) {
            audio_failure_logged_ = true;
            logger_->write(head->name(), orvex_log_error, 0);
            logger_->write(" failed to process sample: ", 0);
            logger_->write(static_cast<long long>(frame), 0);
            logger_->write(" error code: ", 0);
            logger_->write(static_cast<long long>(rc), 1);
        }
        // Sound that cannot be played is replaced by silence; the pictures
        // go on.
        audio_has_ended();
    }
}

void Player::show_frame_step() {
    // show_frame does not move the readers, so this step repositions them itself.
    const unsigned int target = current_frame_;
    if (!video_reader_) return;
    video_reader_->seek(target, 0);
    if (audio_reader_ && audio_reader_ != video_reader_) {
        std::lock_guard<std::mutex> lock(audio_reader_mutex_);
        audio_reader_->seek(target, 0);
    }
    video_done_ = false;
    audio_ended_ = false;
    orvex_filter* head = video_filters_.empty() ? nullptr : video_filters_.front();
    for (;;) {
        std::shared_ptr<orvex_sample> s = video_reader_->read(video_track_number_);
        if (!s) {
            // If the stream ends before the target, the chain is flushed with 1 and the step ends
            // without a target picture.
            if (head) head->flush(1);
            return;
        }
        // Pictures before the target pass through flagged as preroll; the first picture at or past
        // the target gets the target flag and ends the step.
        if (s->frame() < target) {
            s->set_flags(s->flags() | orvex_flag_preroll);
            if (head) head->process(std::move(s));
            continue;
        }
        s->set_flags(s->flags() | orvex_flag_target);
        if (head) head->process(std::move(s));
        return;
    }
}
