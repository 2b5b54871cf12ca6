// Finding a track of a given kind in a media information, so that the
// readers, writers and editors agree on which track is "the" video track.
#pragma once

#include "runtime/orvex.h"

// A track found by kind: its index, the record track_info gave for it and
// its details (orvex_video_info, orvex_audio_info or orvex_timecode_info).
struct MediaTrack {
    unsigned int index = 0;
    orvex_track_info record;
    bool found = false;
    explicit operator bool() const { return found; }
};

// The last track whose kind has the bits of kind (orvex_track_video,
// _audio or _timecode); found is false when there is none or media is null.
// The record's details may be null.
MediaTrack find_track(orvex_media_info* media, unsigned int kind);

// The video track; video is null when there is none or it has no details.
struct VideoTrack : MediaTrack {
    const orvex_video_info* video = nullptr;
};
VideoTrack find_video_track(orvex_media_info* media);
