/*
 * Tests PlaybackController, the renderer filter between a player and a VideoRenderer that feeds
 * the GUI, together with CuePoint. Pictures and state arrive through process and set_property,
 * possibly on a core thread. Anything that touches the controller's Qt properties or signals is
 * queued to the GUI thread, so each test runs settle or waits before checking. Attached wires a
 * controller to a renderer and a FakePlayer, whose recorded calls and settable result show what
 * the controller forwarded and how it reacts to each answer.
 */
#include "gui_support.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <thread>

namespace {

// Delivers the events queued for this thread; until it runs, nothing posted by process or
// set_property reaches the controller's properties or signals.
void settle() { QCoreApplication::sendPostedEvents(); }

struct Attached {
    // Declared first, so the controller is destroyed after the renderer and player that refer to
    // it.
    PlaybackController controller;
    VideoRenderer renderer;
    FakePlayer player;
    Attached(int duration) {
        renderer.set_controller(&controller);
        controller.set_player(&player, duration, 25, 1, 0, 0);
        // Drops the calls set_player itself made, such as "audio 0", so each test sees only its
        // own.
        player.calls.clear();
    }
};

TEST(PlaybackController, PausesAtTheLastFrameOnly) {
    struct Case {
        int duration;
        unsigned frame;
        int pauses;
    };
    // A picture pauses the player when its frame is duration - 1 or later: with 100 frames, 99 and
    // 150 pause and 98 does not. With duration 0, no frame ever pauses, however large.
    for (Case c : {Case{100, 99, 1}, Case{100, 98, 0}, Case{100, 150, 1}, Case{0, 0, 0}, Case{0, 4000000000u, 0},
                   Case{1, 0, 1}}) {
        Attached a(c.duration);
        a.controller.process(banded_picture(6, 16, 16, {{2048, 2048, 2048}}, c.frame));
        EXPECT_EQ(a.player.pause_async_calls.load(), c.pauses) << c.duration << " " << c.frame;
        settle();
    }
}

TEST(PlaybackController, PositionAndSignalsReachTheGuiThreadQueued) {
    Attached a(100);
    QSignalSpy position(&a.controller, &PlaybackController::player_position_changed);
    QSignalSpy received(&a.controller, &PlaybackController::received);
    auto picture = banded_picture(6, 16, 16, {{2048, 2048, 2048}}, 42);
    // 1042 frames at 25 per second is 41 s and 17 frames, hence 00:00:41:17, followed by the
    // picture's frame number 42.
    picture->set_timecode(1042);
    // Delivered from a core thread: nothing changes until the GUI thread
    // runs its events.
    std::thread core([&] { a.controller.process(picture); });
    // The picture is processed on another thread, and its effects wait in this thread's event
    // queue.
    core.join();
    EXPECT_EQ(a.controller.player_position(), 0);
    EXPECT_EQ(received.count(), 0);
    settle();
    EXPECT_EQ(a.controller.player_position(), 42);
    ASSERT_EQ(received.count(), 1);
    // The received signal carries the frame number.
    EXPECT_EQ(received.at(0).at(0).toUInt(), 42u);
    EXPECT_EQ(position.count(), 1);
    EXPECT_EQ(a.controller.tc_position(), QStringLiteral("00:00:41:17 / 42"));
    EXPECT_EQ(a.controller.last_sample(), picture);
}

TEST(PlaybackController, WithoutARendererOnlyTheLastSampleChanges) {
    PlaybackController controller;
    FakePlayer player;
    controller.set_player(&player, 10, 25, 1, 0, 0);
    QSignalSpy received(&controller, &PlaybackController::received);
    QSignalSpy position(&controller, &PlaybackController::player_position_changed);
    auto picture = banded_picture(6, 16, 16, {{2048, 2048, 2048}}, 9);
    controller.process(picture);
    settle();
    // With no renderer attached, the position, the signals and the pause all stay untouched, even
    // though frame 9 is the last of 10.
    EXPECT_EQ(controller.player_position(), 0);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(position.count(), 0);
    EXPECT_EQ(player.pause_async_calls.load(), 0);
    EXPECT_EQ(controller.last_sample(), picture);
    // An empty sample is kept as the last one and reported nowhere.
    controller.process(nullptr);
    EXPECT_EQ(controller.last_sample(), nullptr);
}

TEST(PlaybackController, SlotsForwardToThePlayerAndAnswerItsResult) {
    PlaybackController controller;
    // Without a player every slot answers false.
    EXPECT_FALSE(controller.play());
    // Without a player, set_audio_track is not kept either: set_player below forwards track 0, not
    // 1.
    EXPECT_FALSE(controller.pause());
    EXPECT_FALSE(controller.seek(3));
    EXPECT_FALSE(controller.show_frame(3));
    controller.set_audio_track(1);

    FakePlayer player;
    QSignalSpy paused(&controller, &PlaybackController::player_paused_changed);
    QSignalSpy duration(&controller, &PlaybackController::player_duration_changed);
    // Setting a player announces paused and duration once each, starts in the paused state and
    // forwards the current audio track.
    controller.set_player(&player, 250, 30000, 1001, 0, 1);
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(duration.count(), 1);
    EXPECT_EQ(controller.player_duration(), 250);
    EXPECT_TRUE(controller.player_paused());
    EXPECT_TRUE(controller.play());
    EXPECT_TRUE(controller.pause());
    EXPECT_TRUE(controller.seek(7));
    EXPECT_TRUE(controller.show_frame(8));
    controller.set_audio_track(2);
    // In and out points are not forwarded: both answer false and add no call.
    EXPECT_FALSE(controller.set_in_point(5));
    EXPECT_FALSE(controller.set_out_point(5));
    EXPECT_EQ(player.calls, (std::vector<std::string>{"audio 0", "play 0", "pause 0", "seek 7", "show 8", "audio 2"}));
    // A nonzero result from the player, here 6, makes the slot answer false.
    player.result = 6;
    EXPECT_FALSE(controller.show_frame(1000));
}

// A step asked for while the player still shows the previous frame is
// shown once it is free, the latest of several; while playing it is not.
TEST(PlaybackController, AStepAskedWhileTheLastIsShownWaitsForIt) {
    Attached a(100);
    // While paused, a busy player still gets true from show_frame and the step is held; the later
    // 5 replaces 4.
    a.player.result = orvex_error_code::busy;
    EXPECT_TRUE(a.controller.show_frame(4));
    EXPECT_TRUE(a.controller.show_frame(5));
    a.player.calls.clear();
    a.player.result = 0;
    // Once the player is free, only the latest step is sent, and only once.
    QTest::qWait(50);
    EXPECT_EQ(a.player.calls, (std::vector<std::string>{"show 5"}));
    QTest::qWait(20);
    EXPECT_EQ(a.player.calls.size(), 1u);

    orvex_pb_state_value playing{};
    playing.paused = 0;
    orvex_property state{orvex_prop_pb_state, &playing};
    // Marks the player as playing; the state is queued, so settle applies it.
    a.controller.set_property(&state);
    settle();
    ASSERT_FALSE(a.controller.player_paused());
    a.player.result = orvex_error_code::busy;
    // While playing, a busy step is refused and never retried.
    EXPECT_FALSE(a.controller.show_frame(6));
    a.player.calls.clear();
    a.player.result = 0;
    QTest::qWait(20);
    EXPECT_TRUE(a.player.calls.empty());
}

TEST(PlaybackController, FilterAnswersAndPausedState) {
    PlaybackController controller;
    EXPECT_STREQ(controller.name(), "MediaInfo renderer filter");
    // The filter answers fixed codes: flush gives 6, set_property gives 5 whatever it receives,
    // and init and set_next_filter give 0.
    EXPECT_EQ(controller.flush(1), 6);
    EXPECT_EQ(controller.init(), 0);
    EXPECT_EQ(controller.set_next_filter(nullptr), 0);
    EXPECT_EQ(controller.set_property(nullptr), 5);

    orvex_pb_state_value playing{0};
    orvex_property state{orvex_prop_pb_state, &playing};
    // Sent from a core thread, the state change is queued and not applied yet.
    std::thread core([&] { EXPECT_EQ(controller.set_property(&state), 5); });
    core.join();
    EXPECT_TRUE(controller.player_paused());  // not yet: queued to the GUI thread
    settle();
    EXPECT_FALSE(controller.player_paused());
    // orvex_prop_paused needs no value and pauses the player.
    orvex_property stopped{orvex_prop_paused, nullptr};
    EXPECT_EQ(controller.set_property(&stopped), 5);
    settle();
    EXPECT_TRUE(controller.player_paused());
}

TEST(PlaybackController, TimecodeTextNeverDividesByZero) {
    struct Case {
        unsigned num, den, timecode;
        int drop;
        const char* text;
    };
    // Drop-frame reads with ';' before the frames, as the file counts it;
    // a drop flag at a rate without drop-frame counting changes nothing.
    for (Case c : {Case{30000, 1001, 1800, 1, "00:01:00;02 / 7"}, Case{25, 1, 90000, 0, "01:00:00:00 / 7"},
                   Case{25, 1, 90000, 1, "01:00:00:00 / 7"}, Case{60000, 1001, 3600, 1, "00:01:00;04 / 7"},
                   Case{25, 0, 25, 0, "00:00:01:00 / 7"}, Case{0, 1, 25, 0, "00:00:00:00 / 7"},
                   Case{4294967295u, 1, 5, 0, "00:00:00:05 / 7"}}) {
        Attached a(100);
        a.controller.set_player(&a.player, 100, c.num, c.den, 0, c.drop);
        auto picture = banded_picture(6, 16, 16, {{2048, 2048, 2048}}, 7);
        picture->set_timecode(c.timecode);
        a.controller.process(picture);
        settle();
        // At 30000/1001 with drop, 1800 frames read 00:01:00;02 because minute 1 skips the labels
        // 00 and 01; 60000/1001 skips four, giving ;04. With a zero denominator 25 frames still
        // make one second, a zero numerator reads all zeros, and at 4294967295/1 the 5 frames stay
        // in the frames field.
        EXPECT_EQ(a.controller.tc_position().toStdString(), c.text) << c.num << "/" << c.den;
    }
}

TEST(PlaybackController, ADetachedOrDestroyedRendererGetsNoPictures) {
    PlaybackController controller;
    auto renderer = std::make_unique<VideoRenderer>();
    renderer->set_controller(&controller);
    controller.process(banded_picture(6, 1000, 20, {{2048, 2048, 2048}}));
    // A width of 1000 reports 1008, rounded up to a multiple of 16; the height 20 is kept as is.
    EXPECT_EQ(renderer->frame_width(), 1008u);
    EXPECT_EQ(renderer->frame_height(), 20u);
    // After reset_renderer the renderer keeps its last size, because the 64x30 picture never
    // reaches it.
    controller.reset_renderer();
    controller.process(banded_picture(6, 64, 30, {{2048, 2048, 2048}}));
    EXPECT_EQ(renderer->frame_width(), 1008u);

    // An item destroyed while still attached detaches itself.
    renderer->set_controller(nullptr);
    // A renderer detached by hand can be attached again.
    renderer->set_controller(&controller);
    // The renderer is destroyed while attached, so the next process must not reach it.
    renderer.reset();
    controller.process(banded_picture(6, 64, 30, {{2048, 2048, 2048}}));
    settle();
}

TEST(PlaybackController, ShowBlankHandsABlankPicture) {
    Attached a(10);
    // The blank picture is 16x16 with colour space 9 and frame 0; it is kept as the last sample
    // and also handed to the renderer.
    a.controller.show_blank();
    auto blank = a.controller.last_sample();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->color_space(), 9);
    EXPECT_EQ(blank->width(), 16u);
    EXPECT_EQ(blank->height(), 16u);
    EXPECT_EQ(blank->frame(), 0u);
    EXPECT_EQ(a.renderer.frame_width(), 16u);
    settle();
}

TEST(CuePoint, ValidityAndProgress) {
    CuePoint cue;
    QSignalSpy point(&cue, &CuePoint::point_changed);
    QSignalSpy valid(&cue, &CuePoint::valid_changed);
    QSignalSpy progress(&cue, &CuePoint::progress_point_changed);
    EXPECT_FALSE(cue.valid());
    // Coming from invalid, set_point(0) only makes the cue valid: the point was already 0, so
    // neither point nor progress is announced.
    cue.set_point(0);
    EXPECT_EQ(point.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(valid.count(), 1);
    EXPECT_TRUE(cue.valid());
    cue.set_point(10);
    EXPECT_EQ(point.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(valid.count(), 1);

    // reset invalidates the cue and sets its timeline to 200 frames without announcing a point
    // change.
    cue.reset(200);
    EXPECT_EQ(valid.count(), 2);
    EXPECT_EQ(point.count(), 1);
    EXPECT_FALSE(cue.valid());
    cue.set_point(50);
    // 50 of 200 frames is 0.25.
    EXPECT_DOUBLE_EQ(cue.progress_point(), 0.25);
    cue.reset(200);
    EXPECT_FALSE(cue.valid());
    // Resetting to the same length keeps the progress of the point already set.
    EXPECT_DOUBLE_EQ(cue.progress_point(), 0.25);
    cue.reset(0);
    // A timeline of 0 gives progress 0 and never divides by zero.
    EXPECT_DOUBLE_EQ(cue.progress_point(), 0.0);
}

}  // namespace
