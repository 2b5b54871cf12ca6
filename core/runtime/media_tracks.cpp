/*
 * Scans a media information's tracks for one of a kind, and types its details when it is the video
 * track.
 */
#include "runtime/media_tracks.h"

MediaTrack find_track(orvex_media_info* media, unsigned int kind) {
    MediaTrack found;
    if (!media) return found;
    for (unsigned int i = 0; i < media->tracks(); ++i) {
        orvex_track_info t;
        // Tracks whose record cannot be read are skipped; later matches overwrite earlier ones.
        if (media->track_info(i, &t) != orvex_error_code::ok || !(t.kind & kind)) continue;
        found.index = i;
        found.record = t;
        found.found = true;
    }
    return found;
}

VideoTrack find_video_track(orvex_media_info* media) {
    VideoTrack v;
    static_cast<MediaTrack&>(v) = find_track(media, orvex_track_video);
    // The cast is null when no track matched, as record.info keeps its default.
    v.video = static_cast<const orvex_video_info*>(v.record.info);
    return v;
}
