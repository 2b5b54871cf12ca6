// "f2f": copy a run of frames from a source file into a target file.
#include "batch.h"
#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"
#include "pipeline/reencode.h"
#include "runtime/file_transaction.h"
#include "runtime/media_tracks.h"

#include <tuple>

namespace {

struct VideoScan {
    unsigned int codec = 0xFFFFFFFFu;
    unsigned int width = 0;
    unsigned int height = 0;
    bool supported = true;
};

VideoScan scan(orvex_media_info* info) {
    VideoScan s;
    const VideoTrack video = find_video_track(info);
    if (!video.video) return s;
    s.codec = video.video->codec;
    if (s.codec != 1 && s.codec != 2) {
        s.supported = false;
        return s;
    }
    s.width = video.video->width;
    s.height = video.video->height;
    return s;
}

bool read_rect(const picojson::value& params, const char* key, unsigned int width, unsigned int height,
               unsigned int selector, rect_of_interest* r) {
    *r = rect_of_interest{0, 0, 0, 0, width, height, selector};
    if (!job::has(params, key)) return true;
    // Width and height default to the rest of the picture right of and
    // below the origin; the processor clips what is given.
    const picojson::value* o = nullptr;
    if (!job::object(params, key, &o) || !job::known_keys(*o, {"x", "y", "width", "height"}, key)) return false;
    int32_t v = 0;
    for (const char* k : {"x", "y"}) {
        if (!job::has(*o, k)) {
            job::fail_line(std::string("Invalid value for \"") + key + "\": \"" + k + "\" was not set");
            return false;
        }
    }
    if (!job::number(*o, "x", &v)) return false;
    r->x = uint32_t(v);
    if (!job::number(*o, "y", &v)) return false;
    r->y = uint32_t(v);
    r->width = r->x < width ? width - r->x : 0;
    r->height = r->y < height ? height - r->y : 0;
    if (job::has(*o, "width")) {
        if (!job::rectangle_size(*o, key, "width", &v)) return false;
        r->width = uint32_t(v);
    }
    if (job::has(*o, "height")) {
        if (!job::rectangle_size(*o, key, "height", &v)) return false;
        r->height = uint32_t(v);
    }
    return true;
}

}  // namespace

int run_f2f(const picojson::value& params) {
    static const struct { const char* key; const char* message; } required[] = {
        {"src_file", "Source file path was not set"},   {"dst_file", "Target file path was not set"},
        {"src_in_frame", "Source in point was not set"}, {"dst_in_frame", "Target in point was not set"},
        {"duration", "Duration was not set"},
    };
    if (!job::known_keys(params, {"src_file", "dst_file", "src_in_frame", "dst_in_frame", "duration", "src_rect",
                                  "dst_rect"}, "params"))
        return -1;
    for (const auto& r : required) {
        if (!job::has(params, r.key)) return job::fail(r.message);
    }
    int32_t src_in = 0, dst_in = 0, duration = 0;
    if (!job::number(params, "src_in_frame", &src_in) || !job::number(params, "dst_in_frame", &dst_in) ||
        !job::frame_count(params, "duration", &duration))
        return -1;
    std::string src_file = job::text(params, "src_file");
    std::string dst_file = job::text(params, "dst_file");

    // One writer per file: held from before the target is read until the
    // job has ended and its journal is gone.
    orvex_io::WriteLock lock(dst_file);
    if (const std::string cause = job::not_writable(lock, dst_file); !cause.empty())
        return job::fail("Failed to open target file", cause);
    CoreFacade& core = CoreFacade::instance();
    auto src_info = core.get_info(src_file.c_str());
    if (!src_info) return job::fail("Failed to open source file", open_failure_cause(src_file));
    auto dst_info = core.get_info(dst_file.c_str());
    if (!dst_info) return job::fail("Failed to open target file", open_failure_cause(dst_file));
    if (const std::string cause = job::truncated(dst_info.get()); !cause.empty()) return job::fail(cause);
    VideoScan src = scan(src_info.get());
    if (!src.supported) return job::fail("Source File: unsupported codec");
    VideoScan dst = scan(dst_info.get());
    if (!dst.supported) return job::fail("Target File: unsupported codec");
    // "Targer" is kept on purpose: these messages are matched by their users.
    if (src.codec != dst.codec) return job::fail("Source and Targer codecs are different");
    if (src.codec != 1 && (src.width != dst.width || src.height != dst.height))
        return job::fail("Source and Targer resolutions are different");
    // Within one file, a target run that starts inside the source run would
    // overwrite source frames before they are read.
    if (same_file(src_file, dst_file) && src_in < dst_in && int64_t(dst_in) < int64_t(src_in) + duration)
        return job::fail("Source and target frames overlap in the same file");
    rect_of_interest src_rect, dst_rect;
    if (!read_rect(params, "src_rect", src.width, src.height, 1, &src_rect) ||
        !read_rect(params, "dst_rect", dst.width, dst.height, 0, &dst_rect))
        return -1;
    // VC-3 frames are copied as stored: a rectangle would be ignored and
    // the whole frame replaced where a part was asked for.
    if (src.codec == 2) {
        for (const auto& [key, rect, side] : {std::make_tuple("src_rect", &src_rect, &src),
                                              std::make_tuple("dst_rect", &dst_rect, &dst)}) {
            rect_of_interest clipped;
            const bool whole = clip_region(*rect, side->width, side->height, &clipped) && clipped.x == 0 &&
                               clipped.y == 0 && clipped.width == side->width && clipped.height == side->height;
            if (!whole)
                return job::fail(std::string("VC-3 frames are copied whole: \"") + key + "\" must be the whole " +
                                 std::to_string(side->width) + "x" + std::to_string(side->height) +
                                 " picture or left out");
        }
    }

    job::say_restored();
    ProgressFilter sink{uint32_t(dst_in), uint32_t(duration)};
    orvex_frame_tally_value tally{0, 0};
    {
        auto inserter = core.get_f2f_inserter(src_file.c_str(), dst_file.c_str(), src_info.get(), dst_info.get(),
                                              &sink, 0);
        if (!inserter)
            return job::fail("Failed to create Inserter. Incompatible streams?", write_failure_cause(dst_file));
        orvex_property p{orvex_prop_region, &src_rect};
        inserter->set_property(&p);
        p.value = &dst_rect;
        inserter->set_property(&p);
        inserter->set_in_point(uint32_t(src_in), 1);
        inserter->set_in_point(uint32_t(dst_in), 0);
        // The processors take inclusive out points: "duration" frames end
        // one before in + duration, so no frame past the run is overwritten.
        inserter->set_out_point(uint32_t(double(src_in) + double(duration) - 1), 1);
        inserter->set_out_point(uint32_t(double(dst_in) + double(duration) - 1), 0);
        inserter->start();
        sink.wait();
        tally = get_frame_tally(inserter.get());
    }
    if (sink.write_failed()) {
        return job::fail("Failed to write the target file", result_cause(dst_file, orvex_error_code::write_failed));
    }
    // A run refused before any frame says only why.
    if (tally.refused) return job::fail(tally.cause);
    // Frames that could not be decoded or fitted into their slot are left
    // as stored; the log names each one and why.
    if (tally.written < tally.expected) {
        return job::fail(std::to_string(tally.expected - tally.written) + " of " + std::to_string(tally.expected) +
                             " frames failed",
                         tally.cause);
    }
    // Frames past the end of either file, or that do not fit their slot,
    // are not copied: say so rather than report success.
    if (sink.frames() < uint32_t(duration)) {
        // Which file ended the run, as the processor found it; from the
        // frame counts where it said nothing.
        std::string cause = tally.cause;
        for (const auto& [side, info, in] : {std::make_tuple("source", src_info.get(), int64_t(src_in)),
                                              std::make_tuple("target", dst_info.get(), int64_t(dst_in))}) {
            const orvex_video_info* video = find_video_track(info).video;
            if (cause.empty() && video && in + duration > int64_t(video->frame_count))
                cause = std::string("the ") + side + " ends at frame " +
                        std::to_string(int64_t(video->frame_count) - 1);
        }
        return job::fail("Only " + std::to_string(sink.frames()) + " of " + std::to_string(duration) +
                             " frames were copied",
                         cause);
    }
    return 0;
}
