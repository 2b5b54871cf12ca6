/*
 * Records what each side of a file-to-file run is told (in and out points, the video track and
 * picture size from media information, and a rectangle) and routes each to source_ or target_ by
 * its selector or source flag. The reporting helpers name the side by comparing its address with
 * source_, make that text the tally's end cause, and log it when a logger is set.
 */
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
    side.unreadable = get_file_state(value->info).why;
    if (video.video) side.track_frames = video.video->frame_count;
    // Width and height are taken only here, so an out point set before the information arrives
    // leaves them at zero.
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

int F2FSides::get_property(orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    tally_.answer(p);
    return 0;
}

void F2FSides::unreadable(const Side& side, unsigned int frame) {
    stopped(std::string(&side == &source_ ? "the source" : "the target") + " frame " + std::to_string(frame) +
            " cannot be read" + (side.unreadable.empty() ? "" : ": " + side.unreadable));
}

void F2FSides::ended_at(const Side& side) {
    // The last index is one below the frame count; the int64_t cast makes an empty track print -1
    // instead of wrapping.
    stopped(std::string(&side == &source_ ? "the source" : "the target") + " ends at frame " +
            std::to_string(int64_t(side.track_frames) - 1));
}

void F2FSides::stopped(const std::string& cause) {
    tally_.ended(cause);
    if (!logger_) return;
    logger_->write("file to file: run ended: ", orvex_log_error, 0);
    logger_->write(cause.c_str(), 1);
}
