/*
 * Tests drive a Player built over an in-memory picture reader, a silence reader, a cutter filter
 * and an audio renderer whose sink runs on a clock of chosen speed, and check what reaches a
 * recording screen. Rig wires the parts in a fixed order: pool, media information, the two
 * readers, the filters, and last the output's next filter. Its destructor releases the player
 * before restoring the default sink choice. The tests cover ordered playback, seeks and out points
 * with their pre-roll flags, show_frame targets, how much a pause lets through, destruction during
 * playback, and calls made from the player's own threads.
 */
#include "fakes.h"
#include "sample_sink.h"

#include "pipeline/audio_renderer.h"
#include "pipeline/fab_filter.h"
#include "pipeline/player.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The caller's filter; counts calls that come after the player is gone.
struct Screen : SampleSink {
    // Set by the test only after the player is released, so any later set_property or process call
    // raises calls_after_close.
    std::atomic<bool> closed{false};
    std::atomic<int> calls_after_close{0};
    int set_property(const orvex_property* p) override {
        if (closed) ++calls_after_close;
        return SampleSink::set_property(p);
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        if (closed) ++calls_after_close;
        return SampleSink::process(std::move(s));
    }
};

// Counts the readers' seeks.
struct SeekCounter : MemoryClipReader {
    std::atomic<int> seeks{0};
    // Counts every seek and then defers to the base reader, so a test can see how many reader
    // seeks one player seek caused.
    int seek(unsigned int frame, int flags) override {
        ++seeks;
        return MemoryClipReader::seek(frame, flags);
    }
};

// A player over fake pictures (frames 0..n-1 at 25 fps) with silence for
// sound, the cutter and an output on a fast clock.
struct Rig {
    ORVEXThreadPool pool{4};
    std::shared_ptr<MemoryClipReader> video = std::make_shared<MemoryClipReader>();
    Screen screen;
    std::shared_ptr<Player> player;
    FakeInfo info;

    // speed sets the clock sink's rate, wire_info false leaves the player without media
    // information, and a non-null to sends output elsewhere than screen. Frame i's picture is 8
    // bytes all equal to i.
    explicit Rig(unsigned int frames = 50, double speed = 25.0, bool wire_info = true, Screen* to = nullptr) {
        aout::SinkChoice choice;
        choice.kind = aout::SinkChoice::clock_sink;
        choice.speed = speed;
        // The sink choice is global, so it is set before the renderer is created and restored in
        // the destructor.
        aout::set_sink_choice(choice);
        for (unsigned int i = 0; i < frames; ++i) video->frames.push_back(std::vector<unsigned char>(8, (unsigned char)i));
        info.video.frame_count = frames;
        info.video.fps_num = 25;
        info.video.fps_den = 1;
        player = Player::create();
        set_thread_pool(player.get(), &pool);
        if (wire_info) set_info(player.get(), &info, 0);
        set_reader(player.get(), video, 128, 0);
        set_reader(player.get(), create_silence_reader(frames, 25, 1), 64, 0);
        auto output = create_audio_renderer(2, 2, 48000);
        auto cutter = create_fab_filter(48000, 1, 25, 1);
        set_filter(player.get(), cutter, 64);
        set_filter(player.get(), output, 64);
        // Role 64 gets the cutter and then the output, while role 128 gets the output alone, so
        // sound and pictures end in the same renderer.
        set_filter(player.get(), output, 128);
        output->set_next_filter(to ? to : &screen);
    }
    ~Rig() {
        // The player goes first, then the global sink choice is put back for later tests.
        player.reset();
        aout::set_sink_choice(aout::SinkChoice());
    }
    // show_frame answers 15 until both loops are at rest.
    bool wait_until_at_rest(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Polls every 2 ms and returns true on the first 0. A 0 also asks for a picture, so
            // one extra frame reaches the screen.
            if (player->show_frame(player->current_frame()) == 0) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
};

TEST(Player, PlaysEveryPictureInOrderAndPausesItselfAtTheEnd) {
    Rig rig(40);
    EXPECT_EQ(rig.player->play(), 0);
    // 40 pictures play out, then the player rests. The 41st picture is the one
    // wait_until_at_rest's show_frame requested, so only the first 40 are compared.
    ASSERT_TRUE(rig.screen.wait_for(40));
    ASSERT_TRUE(rig.wait_until_at_rest());
    std::vector<unsigned int> expected(40);
    for (unsigned int i = 0; i < 40; ++i) expected[i] = i;
    // Then the frame that show_frame asked for.
    ASSERT_TRUE(rig.screen.wait_for(41));
    auto frames = rig.screen.frames();
    frames.resize(40);
    EXPECT_EQ(frames, expected);
}

TEST(Player, SeekStartsAtTheFrameAndMarksPreroll) {
    Rig rig(200);
    // Seek to 100 with out point 103 gives frames 100 to 104. Indices 0 to 2 (frames 100 to 102)
    // are plain and indices 3 and 4 (frames 103 and 104) are pre-roll.
    EXPECT_EQ(rig.player->seek(100), 0);
    EXPECT_EQ(rig.player->set_out_point(103), 0);
    rig.player->play();
    ASSERT_TRUE(rig.screen.wait_for(5));
    rig.player->pause();
    // got is read under the screen's mutex because the output thread appends to it.
    std::lock_guard<std::mutex> lock(rig.screen.mutex);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.screen.got[i]->frame(), 100 + i);
        // From the out point on, pictures are pre-roll.
        EXPECT_EQ((rig.screen.got[i]->flags() & orvex_flag_preroll) != 0, i >= 3) << i;
    }
}

TEST(Player, ShowFrame) {
    Rig rig(50);
    // At rest show_frame answers 0 and delivers frame 7 marked as the target.
    EXPECT_EQ(rig.player->show_frame(7), 0);
    ASSERT_TRUE(rig.screen.wait_for(1));
    {
        std::lock_guard<std::mutex> lock(rig.screen.mutex);
        EXPECT_EQ(rig.screen.got[0]->frame(), 7u);
        EXPECT_TRUE(rig.screen.got[0]->flags() & orvex_flag_target);
    }
    ASSERT_TRUE(rig.wait_until_at_rest());
    rig.player->play();
    ASSERT_TRUE(rig.screen.wait_for(4));
    // While playing, show_frame is refused with 15. A pause afterwards must not move
    // current_frame.
    EXPECT_EQ(rig.player->show_frame(3), 15);
    const unsigned int current = rig.player->current_frame();
    rig.player->pause();
    EXPECT_EQ(rig.player->current_frame(), current);
}

TEST(Player, PauseAtRestAndSmallOperations) {
    Rig rig(10);
    const auto t0 = std::chrono::steady_clock::now();
    // A pause with nothing playing must return at once, under a second.
    EXPECT_EQ(rig.player->pause(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(rig.player->pause_async(), 0);
    EXPECT_STREQ(rig.player->name(), "Player");
    // A null property gives 5, while the unlisted id 21 is accepted with 0.
    EXPECT_EQ(rig.player->set_property(nullptr), 5);
    orvex_property high{21, nullptr};
    EXPECT_EQ(rig.player->set_property(&high), 0);
    orvex_queue_depth_value v{77, 64};
    orvex_property depth{orvex_prop_queue_depth, &v};
    // The queue-depth query must succeed and leave count at 77.
    EXPECT_EQ(rig.player->get_property(&depth), 0);
    EXPECT_EQ(v.count, 77u);
    // The fake file has no sound track: any index is beyond the list.
    EXPECT_EQ(rig.player->set_audio_track(0), 0);
    EXPECT_EQ(rig.player->set_in_point(3), 0);
    // The out point comes from the 10-frame media information, and set_in_point leaves it alone.
    EXPECT_EQ(rig.player->out_point(), 10u);
}

TEST(Player, OutPointIs1000BeforeTheMediaInformation) {
    // With no media information wired, out_point is 1000. Seeking to 998 gives 998 and 999 as
    // plain pictures, and 1000 as pre-roll.
    Rig rig(1002, 25.0, false);
    EXPECT_EQ(rig.player->out_point(), 1000u);
    rig.player->seek(998);
    rig.player->play();
    ASSERT_TRUE(rig.screen.wait_for(4));
    rig.player->pause();
    std::lock_guard<std::mutex> lock(rig.screen.mutex);
    EXPECT_FALSE(rig.screen.got[1]->flags() & orvex_flag_preroll);
    EXPECT_TRUE(rig.screen.got[2]->flags() & orvex_flag_preroll);
}

// No Rig here: just a pool and one reader in both roles. One player seek must seek it only once.
TEST(Player, OneReaderForBothRolesIsSoughtOnce) {
    ORVEXThreadPool pool(2);
    auto reader = std::make_shared<SeekCounter>();
    auto player = Player::create();
    set_thread_pool(player.get(), &pool);
    set_reader(player.get(), reader, 128, 0);
    set_reader(player.get(), reader, 64, 0);
    player->seek(4);
    EXPECT_EQ(reader->seeks, 1);
}

TEST(Player, PauseLeavesAtMostThePictureInFlight) {
    // 100000 frames at speed 50 keep playback far from the end across 1000 play/pause cycles with
    // random short sleeps.
    Rig rig(100000, 50.0);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        rig.player->play();
        if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        rig.player->pause();
        const size_t after = rig.screen.count();
        // Every 50th cycle waits 20 ms so a late picture has time to land. Each check allows at
        // most one picture past the pause.
        if (i % 50 == 0) {
            std::this_thread::sleep_for(20ms);
            EXPECT_LE(rig.screen.count(), after + 1) << i;
        } else {
            EXPECT_LE(rig.screen.count(), after + 1) << i;
        }
    }
    // Playing still works afterwards.
    const size_t before = rig.screen.count();
    rig.player->play();
    EXPECT_TRUE(rig.screen.wait_for(before + 3));
}

TEST(Player, DestroyWhilePlayingReturnsAndCallsNothingAfterwards) {
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        // Each of 200 rounds plays for up to 20 ms before the player is released.
        Rig rig(1000, 100.0);
        rig.player->play();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        rig.player.reset();
        // closed is set only after reset returns, so only calls made after destruction are
        // counted.
        rig.screen.closed = true;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        ASSERT_EQ(rig.screen.calls_after_close, 0) << i;
    }
}

// A screen that pauses, seeks and releases the player from inside the
// output's callback or the video loop: refused or deferred, never a hang.
struct MeddlingScreen : Screen {
    // Taken and moved out under the mutex, so only one process call gets the player.
    std::shared_ptr<Player> player;  // under the mutex
    std::atomic<bool> done{false};
    std::atomic<int> seek_result{-1};
    int process(std::shared_ptr<orvex_sample> s) override {
        const int flags = s->flags();
        Screen::process(std::move(s));
        std::shared_ptr<Player> p;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The player is taken on the third recorded picture or on the first target picture,
            // whichever comes first.
            if (got.size() >= 3 || (flags & orvex_flag_target)) p = std::move(player);
        }
        if (p) {
            p->pause();
            seek_result = p->seek(0);
            p.reset();  // the last owner: the player is destroyed from here
            done = true;
        }
        return 0;
    }
};

TEST(Player, CallsFromItsOwnThreadsDoNotHang) {
    for (bool from_video_loop : {false, true}) {
        MeddlingScreen meddler;
        {
            Rig rig(100, 25.0, true, &meddler);
            {
                std::lock_guard<std::mutex> lock(meddler.mutex);
                // After the move the meddler holds the lasting reference. p is a short-lived copy
                // dropped before the wait, so the meddler's release destroys the player.
                meddler.player = std::move(rig.player);
            }
            std::shared_ptr<Player> p;
            {
                std::lock_guard<std::mutex> lock(meddler.mutex);
                p = meddler.player;
            }
            // A target picture reaches the screen on the video loop; others
            // on the output's thread.
            if (from_video_loop)
                p->show_frame(5);
            else
                p->play();
            p.reset();
            // Waits up to 5000 times 2 ms, about 10 s, for the meddler to finish.
            for (int i = 0; i < 5000 && !meddler.done; ++i) std::this_thread::sleep_for(2ms);
            ASSERT_TRUE(meddler.done) << from_video_loop;
            // Seeking needs a pause that waits for the loops: refused on one
            // of them, done elsewhere.
            EXPECT_EQ(meddler.seek_result, from_video_loop ? 15 : 0) << from_video_loop;
        }
    }
}

}  // namespace
