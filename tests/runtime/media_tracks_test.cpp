/*
 * Checks that find_track picks the last track of the given kind whose track_info call succeeds,
 * and that find_video_track agrees with it and exposes that track's video details. FakeInfo serves
 * each case's track list. Each track's details point at its own entry in a vector, whose
 * frame_count tells the tracks apart.
 */
#include "runtime/media_tracks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tracks given as (kind, has details, answer of track_info).
struct FakeTrack {
    unsigned int kind;
    bool details;
    int answer;
};

class FakeInfo final : public orvex_media_info {
public:
    // video_ is sized once here and never resized, so the pointers track_info hands out stay
    // valid; track i reports frame_count 100 + i, e.g. 102 for the third.
    explicit FakeInfo(std::vector<FakeTrack> tracks) : tracks_(std::move(tracks)), video_(tracks_.size()) {
        for (size_t i = 0; i < video_.size(); ++i) video_[i].frame_count = unsigned(100 + i);
    }
    const char* name() override { return "fake info"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    unsigned int tracks() override { return unsigned(tracks_.size()); }
    int track_info(unsigned int i, orvex_track_info* t) override {
        t->kind = tracks_[i].kind;
        t->track = i;
        t->info = tracks_[i].details ? &video_[i] : nullptr;
        // A nonzero answer marks the record as failed; in the case with answer 8 that track is
        // passed over, leaving index 0.
        return tracks_[i].answer;
    }

private:
    std::vector<FakeTrack> tracks_;
    std::vector<orvex_video_info> video_;
};

TEST(FindTrack, TheLastTrackOfTheKind) {
    constexpr unsigned V = orvex_track_video, A = orvex_track_audio, T = orvex_track_timecode;
    struct Case {
        std::vector<FakeTrack> tracks;
        unsigned int kind;
        bool found;
        unsigned int index;
    };
    const Case cases[] = {
        {{}, V, false, 0},
        {{{A, true, 0}, {V, true, 0}, {T, true, 0}}, V, true, 1},
        {{{V, true, 0}, {A, true, 0}, {V, true, 0}}, V, true, 2},
        {{{V, true, 0}, {V, false, 0}}, V, true, 1},   // found, but without details
        {{{V, true, 0}, {V, true, 8}}, V, true, 0},    // a failing record is skipped
        {{{V, true, 0}, {A, true, 0}}, T, false, 0},
        {{{T, true, 0}, {V, true, 0}}, T, true, 0},
    };
    for (const Case& c : cases) {
        FakeInfo info(c.tracks);
        const MediaTrack t = find_track(&info, c.kind);
        EXPECT_EQ(bool(t), c.found) << c.tracks.size() << " tracks, kind " << c.kind;
        if (c.found) {
            EXPECT_EQ(t.index, c.index);
        }
        if (c.kind == V) {
            const VideoTrack v = find_video_track(&info);
            ASSERT_EQ(bool(v), c.found);
            // A track found without details still makes the video result true, so frame_count is
            // read only where details exist.
            if (c.found && c.tracks[c.index].details) {
                EXPECT_EQ(v.video->frame_count, 100 + c.index);
            }
        }
    }
    EXPECT_FALSE(find_video_track(nullptr));
}

}  // namespace
