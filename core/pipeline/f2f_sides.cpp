#include "f2f_sides.h"

#include "runtime/media_tracks.h"

int F2FSides::set_in_point(unsigned int frame, int selector) {
    (selector ? source_ : target_).in = frame;
    return 0;
}

int F2FSides::set_out_point(unsigned int frame, int selector) {
    (selector ? source_ : target_).out = frame;
    return 0;
}

const orvex_video_info* F2FSides::take_info(const orvex_info_value* value) {
    if (!value || !value->info) return nullptr;
    Side& side = value->source ? source_ : target_;
    const VideoTrack video = find_video_track(value->info);
    if (!video) return nullptr;
    side.track = video.record;
    if (side.out == 0 && video.video) {
        side.out = video.video->frame_count;
        side.width = video.video->width;
        side.height = video.video->height;
    }
    return video.video;
}

void F2FSides::take_region(const rect_of_interest* region) {
    if (!region) return;
    Side& side = region->selector ? source_ : target_;
    side.rect = *region;
    side.rect_set = true;
}
