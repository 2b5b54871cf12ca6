// "frame": export frames as PNG files or write PNG images into frames.
#include "batch.h"
#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"
#include "pipeline/reencode.h"
#include "runtime/file_transaction.h"
#include "runtime/media_tracks.h"
#include "ui/labels.h"

#include <filesystem>

// Validates every part of a "frame" job before touching the video, then runs one processor until
// it flushes the progress sink, and answers 0 on success or -1 with the failure lines printed.
int run_frame(const picojson::value& params) {
    static const struct { const char* key; const char* message; } required[] = {
        {"video_file", "Video file path was not set"}, {"png_path", "PNG PATH path was not set"},
        {"in_point", "In point was not set"},          {"duration", "Duration was not set"},
        {"mode", "Mode was not set"},                  {"rect", "Rect was not set"},
    };
    // Unknown keys are checked before the required ones, so a misspelt "duraton" is named as
    // unknown rather than reported as "Duration was not set".
    if (!job::known_keys(params, {"video_file", "png_path", "in_point", "duration", "mode", "rect"}, "params")) return -1;
    for (const auto& r : required) {
        if (!job::has(params, r.key)) return job::fail(r.message);
    }
    std::string video_file = job::text(params, "video_file");
    std::string png_path = job::text(params, "png_path");
    std::string mode = job::text(params, "mode");
    int32_t in_point = 0, duration = 0;
    // "in_point" takes the default range of 0 to INT32_MAX, while "duration" must be at least 1.
    if (!job::number(params, "in_point", &in_point) || !job::frame_count(params, "duration", &duration)) return -1;
    const picojson::value* rect = nullptr;
    if (!job::object(params, "rect", &rect) || !job::known_keys(*rect, {"x", "y", "width", "height"}, "rect")) return -1;
    int32_t x = 0, y = 0, width = 0, height = 0;
    for (const char* k : {"x", "y", "width", "height"}) {
        if (!job::has(*rect, k)) return job::fail(std::string("Invalid value for \"rect\": \"") + k + "\" was not set");
    }
    if (!job::number(*rect, "x", &x) || !job::number(*rect, "y", &y) ||
        !job::rectangle_size(*rect, "rect", "width", &width) || !job::rectangle_size(*rect, "rect", "height", &height))
        return -1;

    // A job that writes the video holds its lock from before it is read.
    std::unique_ptr<orvex_io::WriteLock> lock;
    // Only "from_png" writes the video, so only it takes the lock; the unique_ptr keeps the lock
    // held until run_frame returns.
    if (mode == "from_png") {
        lock.reset(new orvex_io::WriteLock(video_file));
        if (const std::string cause = job::not_writable(*lock, video_file); !cause.empty())
            return job::fail("Failed to open Video File", cause);
    }
    CoreFacade& core = CoreFacade::instance();
    auto info = core.get_info(video_file.c_str());
    if (!info) return job::fail("Failed to open Video File", open_failure_cause(video_file));
    // The mode is checked after opening the file, so a bad path is reported before a bad mode.
    if (mode != "from_png" && mode != "to_png") return job::fail("Invalid Mode");
    // Refusals that need no frame, before anything is touched.
    if (const orvex_video_info* video = find_video_track(info.get()).video) {
        if (video->codec != 1) return job::fail("unsupported codec");
        // A frame_count of 0 skips both range checks. With 100 frames, an in_point of 100 is
        // refused and the message names 99 as the last frame.
        if (video->frame_count && uint32_t(in_point) >= video->frame_count)
            return job::fail("in_point past the last frame (" + std::to_string(video->frame_count - 1) + ")");
        // An insertion is one change: one that could not reach every frame
        // asked for is not begun, rather than written in part.
        const int64_t last = int64_t(in_point) + duration - 1;
        // The sum is taken in int64_t so that an in_point near INT32_MAX cannot overflow. With 100
        // frames, in_point 90 and duration 20, last is 109, so the run is refused. "to_png" is not
        // refused here.
        if (mode == "from_png" && video->frame_count && last >= int64_t(video->frame_count))
            return job::fail("Invalid value for \"duration\": the run reaches frame " + std::to_string(last) +
                             ", past the last frame (" + std::to_string(video->frame_count - 1) + ")");
    }
    std::error_code no_throw;
    // Passing no_throw makes a filesystem error read as "not a directory" instead of throwing.
    if (mode == "to_png" && !std::filesystem::is_directory(png_path, no_throw)) {
        // A file of that name is no missing folder.
        if (std::filesystem::symlink_status(png_path, no_throw).type() == std::filesystem::file_type::not_found)
            return job::fail("PNG folder missing: " + png_path);
        return job::fail("Invalid value for \"png_path\": " + png_path + " is not a folder");
    }
    // A damaged or cut file is refused before any frame, not frame by frame.
    if (mode == "from_png")
        if (const std::string cause = job::truncated(info.get()); !cause.empty()) return job::fail(cause);
    // Both operands are at most INT32_MAX, so their sum fits in uint32_t without wrapping.
    const uint32_t out = uint32_t(in_point) + uint32_t(duration);
    const rect_of_interest region{uint32_t(in_point), out,           uint32_t(x), uint32_t(y),
                                  uint32_t(width),    uint32_t(height), 0};
    // A region that misses the picture would change nothing and still
    // report success.
    if (const orvex_video_info* video = find_video_track(info.get()).video;
        video && !clip_region(region, video->width, video->height, nullptr))
        return job::fail("Invalid value for \"rect\": the region lies outside the " + std::to_string(video->width) +
                         "x" + std::to_string(video->height) + " picture");
    job::say_restored();
    ProgressFilter sink{uint32_t(in_point), uint32_t(duration)};
    orvex_frame_tally_value tally{0, 0};
    {
        std::shared_ptr<orvex_linear_editor> processor;
        if (mode == "from_png") {
            processor = core.get_img_inserter(video_file.c_str(), png_path.c_str(), info.get(), &sink);
        } else {
            // The saver is given a file-name prefix inside the folder, not the folder itself.
            std::string base = png_path + "/" + get_media_name(video_file);
            processor = core.get_png_saver(video_file.c_str(), base.c_str(), info.get(), &sink);
        }
        if (!processor) {
            // For "from_png", a cause found on the video file comes first, and the PNG path's
            // cause is used only when there is none. "to_png" prints no second line.
            std::string cause = mode == "from_png" ? write_failure_cause(video_file) : "";
            if (cause.empty() && mode == "from_png") cause = png_failure_cause(png_path);
            return job::fail("Failed to create Processor", cause);
        }
        processor->set_in_point(uint32_t(in_point), 1);
        processor->set_out_point(out, 1);
        rect_of_interest r = region;
        orvex_property p{orvex_prop_region, &r};
        processor->set_property(&p);
        processor->start();
        // wait() blocks until the processor flushes the sink. The tally is read inside this scope,
        // while the processor is still alive.
        sink.wait();
        tally = get_frame_tally(processor.get());
    }
    // A failed write is reported before the tally, since the tally's counts cannot show that bytes
    // did not reach the file.
    if (sink.write_failed()) return job::fail("Failed to write the video file", result_cause(video_file, 12));
    // A job that refused to start says only why.
    if (tally.refused) return job::fail(tally.cause);
    // Frames that failed are counted against those expected, for example "3 of 20 frames failed",
    // with the cause on a second line.
    if (tally.written < tally.expected)
        return job::fail(std::to_string(tally.expected - tally.written) + " of " + std::to_string(tally.expected) +
                             " frames failed",
                         tally.cause);
    return 0;
}
