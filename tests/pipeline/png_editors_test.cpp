// PNG export and insertion through the core on real files, held against
// ffmpeg's decode; and the editors' frame walk with stand-ins.
#include "fakes.h"
#include "media_checks.h"

#include "codecs/decoder_filters.h"
#include "image/png_writer.h"
#include "pipeline/core_impl.h"
#include "pipeline/png_apply_editor.h"
#include "pipeline/png_save_editor.h"
#include "pipeline/region_list.h"
#include "runtime/job_listener.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <set>
#include <thread>

namespace {

using testsupport::run;
using testsupport::shell_quote;

struct Run {
    unsigned frames = 0;
    int code = 0;
    orvex_frame_tally_value tally{0, 0};
};

// Drives one editor over frames first..last with a single region covering exactly those frames,
// then reports what the listener heard and the editor's tally. The out point is last + 1 because
// the walk covers the half-open range [in, out): first 1, last 2 gives in 1, out 3. The tally is
// read while the editor is still held, because get_frame_tally needs it. The editor is released
// before the listener's frame count and code are copied.
Run run_job(std::shared_ptr<orvex_linear_editor> editor, JobListener& listener, unsigned first, unsigned last, int x,
            int y, int w, int h) {
    Run result;
    editor->set_in_point(first, 1);
    editor->set_out_point(last + 1, 1);
    // Fields in order: first frame, last frame, x, y, width, height, then the selector, which is
    // left at 0 here.
    rect_of_interest region{first, last, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0};
    orvex_property p{orvex_prop_region, &region};
    editor->set_property(&p);
    editor->start();
    // EXPECT rather than ASSERT, so a job that times out still yields a Run and the caller's own
    // checks report how far it got.
    EXPECT_TRUE(listener.done.wait(60000, 0)) << "the job never completed";
    result.tally = get_frame_tally(editor.get());
    editor.reset();
    result.frames = listener.frames;
    result.code = listener.code;
    return result;
}

// Renders a lavfi source into a clip with the given encoder options. -y overwrites a clip left by
// an earlier run, and 2>&1 puts ffmpeg's errors into the failure message. The path is returned
// even when ffmpeg fails, so the caller's next step fails on its own.
std::string make_clip(const std::string& dir, const std::string& name, const std::string& source,
                      const std::string& options) {
    const std::string path = dir + "/" + name;
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i " + shell_quote(source) + " " + options + " " +
                 shell_quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

// Same as make_clip but keeps only the first frame, stored in the given pixel format (rgb24 for
// opaque images, rgba when alpha is needed).
std::string make_png(const std::string& dir, const std::string& name, const std::string& source,
                     const std::string& pix_fmt) {
    const std::string path = dir + "/" + name;
    auto r = run("ffmpeg -nostdin -v error -y -f lavfi -i " + shell_quote(source) + " -frames:v 1 -pix_fmt " +
                 pix_fmt + " " + shell_quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
}

// 16-bit RGB samples of a PNG as ffmpeg reads it.
bool read_rgb48(const std::string& png, int w, int h, std::vector<uint16_t>& rgb) {
    // The raw dump is written next to the PNG as "<png>.rgb". Its size must be w * h * 6, three
    // channels of two bytes each. For example 300 x 200 gives 360000 bytes and 180000 samples. Any
    // other size, or an ffmpeg failure, returns false and leaves rgb untouched.
    const std::string raw = png + ".rgb";
    if (run("ffmpeg -nostdin -v error -y -i " + shell_quote(png) + " -f rawvideo -pix_fmt rgb48le " +
            shell_quote(raw))
            .status != 0)
        return false;
    auto bytes = testsupport::read_file(raw);
    if (bytes.size() != size_t(w) * h * 6) return false;
    rgb.resize(bytes.size() / 2);
    // rgb48le stores the low byte first, so byte 2i is the low half and byte 2i+1 the high half.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

// Exports frames 1-2 of a four-frame 4:2:2 clip through the core. It checks the job's counts, that
// no file is written outside the region, each PNG's size and format, and its colours against
// ffmpeg at the centres of flat bars. The tolerance is 1.5% of full scale, about 983 codes.
TEST(PngExport, OnePngPerFrameOfTheRegionInFfmpegsColours) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("png_export_colours");
    // Flat colour bars, BT.709 video range.
    const std::string clip = make_clip(dir, "bars.mov", "smptehdbars=s=320x180:r=25",
                                       "-frames:v 4 -c:v prores_ks -profile:v 3 -colorspace bt709 "
                                       "-color_primaries bt709 -color_trc bt709");
    auto core = create_core((dir + "/log.txt").c_str());
    auto info = core->create_media_info(clip.c_str());
    ASSERT_TRUE(info);
    JobListener listener;
    const int x = 37, y = 10, w = 250, h = 60;
    // The second path is the base name: files come out as base + "__frame_<n>.png", where n is the
    // clip's frame index, not a count from the region's start.
    auto result = run_job(core->create_png_saver(clip.c_str(), (dir + "/bars.mov").c_str(), info.get(), &listener),
                          listener, 1, 2, x, y, w, h);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.frames, 2u);
    EXPECT_EQ(result.tally.expected, 2u);
    EXPECT_EQ(result.tally.written, 2u);
    // Frames 0 and 3 lie outside the region, so no file may exist for them.
    for (int f : {0, 3}) EXPECT_FALSE(std::ifstream(dir + "/bars.mov__frame_" + std::to_string(f) + ".png"));

    // ffmpeg's own decode of frame 1, converted with the same matrix.
    const std::string ref = dir + "/ref.rgb";
    // select=eq(n,1) keeps the frame with index 1. The comma is escaped because the filter graph
    // would otherwise read it as a filter separator. Scaling from BT.709 TV range to PC range
    // yields full-range 16-bit RGB to match the export's output.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + shell_quote(clip) + " -vf " +
                  shell_quote("select=eq(n\\,1),scale=in_color_matrix=bt709:in_range=tv:out_range=pc,format=rgb48le") +
                  " -frames:v 1 -f rawvideo " + shell_quote(ref))
                  .status,
              0);
    auto ref_bytes = testsupport::read_file(ref);
    // The whole frame: 320 x 180 pixels of three 2-byte samples, 345600 bytes.
    ASSERT_EQ(ref_bytes.size(), size_t(320) * 180 * 6);
    // Looks up channel c of pixel (px, py) in the full reference frame. The sample index is (py *
    // 320 + px) * 3 + c, and each sample is two little-endian bytes.
    auto ref_at = [&](int px, int py, int c) {
        const size_t i = (size_t(py) * 320 + px) * 3 + c;
        return int(ref_bytes[2 * i] | ref_bytes[2 * i + 1] << 8);
    };
    for (int f : {1, 2}) {
        const std::string png = dir + "/bars.mov__frame_" + std::to_string(f) + ".png";
        auto probe = run("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + shell_quote(png));
        // In 4:2:2 an odd left edge starts one pixel to the left, on its pair.
        EXPECT_EQ(probe.out, std::to_string(w) + "," + std::to_string(h) + ",rgb48be\n") << png;
        std::vector<uint16_t> rgb;
        ASSERT_TRUE(read_rgb48(png, w, h, rgb));
        // x is 37, odd, so the export begins at column 36. PNG column px is therefore frame column
        // 36 + px; px 8 maps to frame column 44.
        const int x0 = x - 1;
        // Centres of the bars along a row in the middle of the region.
        const int py = 30;
        int compared = 0;
        // With w 250, px runs over 8, 24, ..., 232: fifteen positions, each kept 8 pixels inside
        // the region's right edge.
        for (int px = 8; px + 8 < w; px += 16) {
            // Flat patch: the reference is constant around this pixel.
            bool flat = true;
            // Seven columns, from -3 to +3, must each stay within 300 of 65535 in every channel.
            // Bar edges and the 4:2:2 chroma shift therefore never take part in the comparison.
            for (int d = -3; d <= 3 && flat; ++d)
                for (int c = 0; c < 3; ++c)
                    flat = flat && std::abs(ref_at(x0 + px + d, y + py, c) - ref_at(x0 + px, y + py, c)) < 300;
            if (!flat) continue;
            ++compared;
            for (int c = 0; c < 3; ++c) {
                const int ours = rgb[(size_t(py) * w + px) * 3 + c];
                EXPECT_NEAR(ours, ref_at(x0 + px, y + py, c), 0.015 * 65535) << "frame " << f << " x " << px;
            }
        }
        // At least six of the fifteen positions must have been flat, so the colour check cannot
        // pass by comparing nothing.
        EXPECT_GE(compared, 6);
    }
}

// The names of the PNG files in a folder.
std::set<std::string> png_files(const std::string& dir) {
    // Returns an empty set when the folder cannot be opened. The size > 4 test keeps a bare ".png"
    // out, and the suffix test drops "." and "..".
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.insert(name);
        }
        closedir(d);
    }
    return names;
}

// PNGs of a grainy HQ clip written one by one: each frame decoded whole on
// its own and handed to a PNG writer of its own with the rectangle, as the
// export did frame after frame on one thread.
void export_one_by_one(const std::string& clip, const std::string& base, orvex_media_info* info,
                       const rect_of_interest& rect) {
    // The clip's video stream is copied out unchanged as raw ProRes, so each stored frame can be
    // decoded on its own without the core's reader.
    const std::string stream = clip + ".prores";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + shell_quote(clip) + " -map 0:v -c:v copy -f rawvideo " +
                  shell_quote(stream))
                  .status,
              0);
    const auto frames = read_stored_frames(stream.c_str());
    // One thread and one PNGWriter reused for every frame, matching the sequential path the
    // parallel job is compared with.
    ORVEXThreadPool pool(1);
    PNGWriter writer(base.c_str(), info);
    // The bound on frames.size() stops the loop at the end of the stream even when the rectangle's
    // last frame lies beyond it.
    for (unsigned f = rect.first_frame; f <= rect.last_frame && f < frames.size(); ++f) {
        // The frames are const, but create_basic_sample takes a non-const pointer.
        auto picture = decode_picture(1, pool, create_basic_sample(const_cast<unsigned char*>(frames[f].data()),
                                                                    unsigned(frames[f].size()), 0, f));
        ASSERT_TRUE(picture) << f;
        // The area is set from each decoded picture before the region, so the writer has the
        // picture's size when it gets the region. The region is copied because set_property takes
        // a non-const pointer to its value.
        orvex_area_size_value area{picture->width(), picture->height()};
        orvex_property size{orvex_prop_area_size, &area};
        rect_of_interest region = rect;
        orvex_property where{orvex_prop_region, &region};
        writer.set_property(&size);
        writer.set_property(&where);
        ASSERT_EQ(writer.process(picture), 0) << f;
    }
}

// Several frames are compressed at once, yet each file holds its own
// frame's pixels, exactly as when written one by one, and the files that
// exist are the promised ones; a job cancelled midway leaves the frames
// from the first up to the last one written, every one complete.
TEST(PngExport, FramesMadeSideBySideMatchOneByOne) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_export_parallel");
    // Temporal noise makes every frame differ, so a file holding another frame's pixels fails the
    // byte comparison.
    const std::string clip = make_clip(dir, "grain.mov", "testsrc2=s=640x360:r=25",
                                       "-vf noise=alls=16:allf=t -frames:v 40 -c:v prores_ks -profile:v 3");
    auto core = create_core((dir + "/log.txt").c_str());
    auto info = core->create_media_info(clip.c_str());
    ASSERT_TRUE(info);
    // An odd left edge in 4:2:2; the frames past 9 are never asked for.
    const rect_of_interest rect{2, 39, 101, 37, 300, 200, 0};
    // "one" holds the sequential reference, "all" the complete job and "cut" the aborted one. The
    // file sets are compared per folder, so they must not mix.
    ASSERT_EQ(run("mkdir -p " + shell_quote(dir + "/one") + " " + shell_quote(dir + "/all") + " " +
                  shell_quote(dir + "/cut"))
                  .status,
              0);
    // The reference covers every frame of the rectangle, 2 to 39, because the cut job may write
    // any prefix of that range.
    export_one_by_one(clip, dir + "/one/grain.mov", info.get(), rect);
    // Both files are read at 300 x 200. A missing or unreadable file leaves ours empty, and that
    // counts as a mismatch rather than as equal empty vectors.
    auto same_pixels = [&](const std::string& folder, unsigned f) {
        const std::string name = "/grain.mov__frame_" + std::to_string(f) + ".png";
        std::vector<uint16_t> ours, reference;
        EXPECT_TRUE(read_rgb48(dir + folder + name, 300, 200, ours)) << folder << name;
        EXPECT_TRUE(read_rgb48(dir + "/one" + name, 300, 200, reference)) << name;
        return !ours.empty() && ours == reference;
    };
    // The exact file names of count consecutive frames starting at first; names(2, 8) covers
    // frames 2 to 9.
    auto names = [](unsigned first, unsigned count) {
        std::set<std::string> list;
        for (unsigned f = first; f < first + count; ++f)
            list.insert("grain.mov__frame_" + std::to_string(f) + ".png");
        return list;
    };

    {
        JobListener listener;
        // Frames 2-9 make eight frames. The folder must hold exactly those eight files and nothing
        // else.
        auto result = run_job(core->create_png_saver(clip.c_str(), (dir + "/all/grain.mov").c_str(), info.get(),
                                                     &listener),
                              listener, 2, 9, 101, 37, 300, 200);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.frames, 8u);
        EXPECT_EQ(result.tally.written, 8u);
        EXPECT_EQ(png_files(dir + "/all"), names(2, 8));
        for (unsigned f = 2; f <= 9; ++f) EXPECT_TRUE(same_pixels("/all", f)) << f;
    }

    // Cancelled once the first file is there.
    JobListener listener;
    // Built by hand instead of through run_job, because the test must abort while the job is
    // running. The in point is 2 and the out point 40, so up to 38 frames.
    auto editor = core->create_png_saver(clip.c_str(), (dir + "/cut/grain.mov").c_str(), info.get(), &listener);
    ASSERT_TRUE(editor);
    editor->set_in_point(2, 1);
    editor->set_out_point(40, 1);
    rect_of_interest region = rect;
    orvex_property p{orvex_prop_region, &region};
    editor->set_property(&p);
    editor->start();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every millisecond until the first PNG appears, the job ends on its own, or 60 seconds
    // pass. Without the last two conditions a job that writes nothing would hang the test.
    while (png_files(dir + "/cut").empty() && !listener.done.check() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    editor->abort();
    ASSERT_TRUE(listener.done.wait(60000, 0)) << "the job never completed";
    const auto tally = get_frame_tally(editor.get());
    editor.reset();
    // After an abort the expected count equals the written count, so cancelling is not reported as
    // failed frames. The files must form an unbroken run from frame 2, every one identical to the
    // reference.
    EXPECT_GE(tally.written, 1u);
    EXPECT_EQ(listener.frames, tally.written);
    EXPECT_EQ(tally.written, tally.expected);
    EXPECT_EQ(png_files(dir + "/cut"), names(2, tally.written));
    for (unsigned f = 2; f < 2 + tally.written; ++f) EXPECT_TRUE(same_pixels("/cut", f)) << f;
}

// Decoded pictures of the clip before and after insertion, indexed by frame.
struct Inserted {
    std::vector<media::Picture> before, after;
};

// Inserts an image into frames 1-2 of a four-frame HQ clip through the
// core; checks that frames 0 and 3 keep every byte.
void insert(const std::string& dir, const std::string& png, int x, int y, int w, int h, Inserted& out) {
    // The clip is edited in place, so a byte copy is taken and decoded first as the before state.
    // The first 156 bytes of each stored frame, its size word plus the header that follows, must
    // stay unchanged. Frames 0 and 3 must not change at all. Finally the edited clip must still
    // decode without errors and keep its four frames.
    const std::string clip = make_clip(dir, "clip.mov", "testsrc2=s=320x180:r=25",
                                       "-frames:v 4 -c:v prores_ks -profile:v 3 -colorspace bt709 "
                                       "-color_primaries bt709 -color_trc bt709");
    const std::string copy = dir + "/before.mov";
    ASSERT_EQ(run("cp " + shell_quote(clip) + " " + shell_quote(copy)).status, 0);
    ASSERT_TRUE(media::decode(copy, out.before));
    auto core = create_core((dir + "/log.txt").c_str());
    auto info = core->create_media_info(clip.c_str());
    ASSERT_TRUE(info);
    JobListener listener;
    auto editor = core->create_img_inserter(clip.c_str(), png.c_str(), info.get(), &listener);
    ASSERT_TRUE(editor);
    auto result = run_job(editor, listener, 1, 2, x, y, w, h);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.frames, 2u);
    info.reset();
    const auto slots = media::slots(copy);
    ASSERT_EQ(slots.size(), 4u);
    for (uint64_t at : media::changed_bytes(copy, clip))
        ASSERT_TRUE((at >= slots[1].first + 156 && at < slots[1].first + slots[1].second) ||
                    (at >= slots[2].first + 156 && at < slots[2].first + slots[2].second))
            << "byte " << at;
    // With -v error, an empty output means ffmpeg decoded every frame without reporting a problem.
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(clip) + " -f null - 2>&1").out, "");
    ASSERT_TRUE(media::decode(clip, out.after));
    ASSERT_EQ(out.after.size(), 4u);
}

// BT.709 video-range red in 10 bits (Y' 250, Cb 409, Cr 960).
bool is_red(const media::Picture& p, int x, int y) {
    // Chroma in 4:2:2 is half width, so pixel x reads chroma sample x / 2. Each plane may be up to
    // 2 codes off the target, which allows for rounding in the re-encode.
    return std::abs(p.at(0, x, y) - 250) <= 2 && std::abs(p.at(1, x / 2, y) - 409) <= 2 &&
           std::abs(p.at(2, x / 2, y) - 960) <= 2;
}

// Samples of the block [x0, x1) x [y0, y1) that are that red.
int red_samples(const media::Picture& p, int x0, int x1, int y0, int y1) {
    int red = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) red += is_red(p, x, y);
    return red;
}

// Pure red (255, 0, 0): lavfi's "color" source passes through Y'CbCr and
// comes out as (253, 0, 0), which is not the red these checks expect.
const char* const kRed = "nullsrc=s=64x32,format=rgb24,geq=r=255:g=0:b=0";

// A 64 x 32 red image at (32, 16) must cover columns 32-95 and rows 16-47 exactly: all 2048 pixels
// red. Columns 31 and 96, just outside on either side, must not be red.
TEST(PngInsertion, RedImageGivesVideoRangeRed) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_insert_red");
    const std::string png = make_png(dir, "red.png", kRed, "rgb24");
    Inserted r;
    insert(dir, png, 32, 16, 64, 32, r);
    if (HasFatalFailure()) return;
    for (int f : {1, 2}) {
        EXPECT_EQ(red_samples(r.after[size_t(f)], 32, 96, 16, 48), 64 * 32) << "frame " << f;
        EXPECT_FALSE(is_red(r.after[size_t(f)], 31, 20));
        EXPECT_FALSE(is_red(r.after[size_t(f)], 96, 20));
    }
}

// The opaque right half lands on columns 64-95, giving 32 x 32 = 1024 red pixels. The transparent
// half must leave the frame as it was, to within re-encoding loss.
TEST(PngInsertion, AlphaKeepsTheTransparentPartInItsPlace) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_insert_alpha");
    // Left half fully transparent (blue underneath), right half opaque red.
    const std::string png = make_png(
        dir, "half.png", "color=c=blue:s=64x32,format=rgba,geq=r='if(lt(X,32),0,255)':g=0:b='if(lt(X,32),255,0)':a='if(lt(X,32),0,255)'",
        "rgba");
    Inserted r;
    insert(dir, png, 32, 16, 64, 32, r);
    if (HasFatalFailure()) return;
    for (int f : {1, 2}) {
        const auto& a = r.before[size_t(f)];
        const auto& b = r.after[size_t(f)];
        EXPECT_EQ(red_samples(b, 64, 96, 16, 48), 32 * 32) << "frame " << f;
        // The left half is the frame as it was, re-encoded.
        EXPECT_GE(media::psnr_around(a, b, 32, 16, 64, 48, 0, 0, 0, 0), 45.0) << "frame " << f;
    }
}

// The insertion edge moves inward, the opposite of the export, which widens to the left. x 33
// becomes 34 and width 31 becomes 30, covering columns 34-63.
TEST(PngInsertion, OddLeftEdgeAndWidthMoveToWholeChromaPairs) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_insert_odd");
    const std::string png = make_png(dir, "red.png", kRed, "rgb24");
    Inserted r;
    // x 33 width 31: merged at x 34 width 30. Columns 33 and 64 keep the
    // frame (re-encoded); the whole blocks inside are red.
    insert(dir, png, 33, 16, 31, 32, r);
    if (HasFatalFailure()) return;
    const auto& a = r.before[1];
    const auto& b = r.after[1];
    for (int y = 16; y < 48; ++y) {
        for (int x : {33, 64}) EXPECT_NEAR(b.at(0, x, y), a.at(0, x, y), 12) << x << "," << y;
        // Columns 48-63 are one whole 16-pixel macroblock inside the merged area. ASSERT stops at
        // the first wrong pixel, so a failure reports one point instead of hundreds.
        for (int x = 48; x < 64; ++x) ASSERT_TRUE(is_red(b, x, y)) << x << "," << y;
    }
}

// A frame whose slot cannot hold the new picture is left as stored and
// reported.
TEST(PngInsertion, FrameThatCannotFitIsReportedAndLeftAsStored) {
    // A flat grey Proxy clip codes each slice in very few bytes. A full-frame noise image cannot
    // fit those slots, so every frame in 0-2 must fail. The job reports frames_failed with nothing
    // written, and the file's SHA-256 must stay the same.
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_insert_cannot_fit");
    const std::string clip = make_clip(dir, "flat.mov", "color=c=gray:s=320x180:r=25",
                                       "-frames:v 3 -c:v prores_ks -profile:v 0");
    const std::string png = make_png(dir, "noise.png", "nullsrc=s=320x180,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'", "rgb24");
    const std::string sum = testsupport::sha256(clip);
    auto core = create_core((dir + "/log.txt").c_str());
    auto info = core->create_media_info(clip.c_str());
    ASSERT_TRUE(info);
    JobListener listener;
    auto result = run_job(core->create_img_inserter(clip.c_str(), png.c_str(), info.get(), &listener), listener, 0,
                          2, 0, 0, 320, 180);
    EXPECT_EQ(result.code, int(orvex_error_code::frames_failed));
    EXPECT_EQ(result.frames, 0u);
    EXPECT_EQ(result.tally.expected, 3u);
    EXPECT_EQ(result.tally.written, 0u);
    EXPECT_EQ(testsupport::sha256(clip), sum);
}

// The frame walk with stand-ins: overlapping regions (the first given
// holds), frames without a region, regions outside the picture and frames
// that are not ProRes.
struct RectWriter : RecordingWriter {
    // The region most recently given to the writer, paired with each frame in seen at process
    // time.
    rect_of_interest rect{};
    std::vector<std::pair<unsigned, rect_of_interest>> seen;
    int set_property(const orvex_property* p) override {
        if (p->id == orvex_prop_region) rect = *static_cast<rect_of_interest*>(p->value);
        return RecordingWriter::set_property(p);
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        // process can run on several pool threads, so seen is guarded by the writer's mutex.
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(s->frame(), rect);
        return 0;
    }
};

// The export's walk over frames [in, out) of `reader` with these regions,
// to its end; answers the job's tally.
orvex_frame_tally_value walk(std::shared_ptr<MemoryClipReader> reader, std::shared_ptr<RectWriter> writer,
                             unsigned in, unsigned out, std::initializer_list<rect_of_interest> regions) {
    // Two pool threads, so frames can be handled side by side. The region properties are applied
    // in list order, because where regions overlap the first one given holds. wait_for_flush
    // returns once the job has flushed its writer, and only then is the tally complete.
    ORVEXThreadPool pool(2);
    PNGSaveEditor editor;
    set_reader(&editor, reader, 128, 0);
    set_thread_pool(&editor, &pool);
    set_writer(&editor, writer, 128);
    editor.set_in_point(in, 0);
    editor.set_out_point(out, 0);
    for (auto r : regions) {
        orvex_property p{orvex_prop_region, &r};
        editor.set_property(&p);
    }
    editor.start();
    wait_for_flush(*writer);
    return get_frame_tally(&editor);
}

// Eight copies of one 96 x 64 HQ frame, with frame 6 overwritten by bytes that do not decode. The
// walk covers 1-7. Frame 5's region starts at x 96, outside the picture, and frame 7 has no
// region, so neither is expected. Frame 6 is expected but fails. That leaves five expected and
// four written, and one frames_failed flush.
TEST(FrameEditors, WalkTheRangeByRegion) {
    auto frame = testsupport::read_file(testsupport::fixture("decode_hq_96x64.prores"));
    auto reader = std::make_shared<MemoryClipReader>();
    for (int i = 0; i < 8; ++i) reader->frames.push_back(frame);
    reader->frames[6] = std::vector<unsigned char>(frame.size(), 0x33);  // not ProRes
    auto writer = std::make_shared<RectWriter>();
    const auto tally = walk(reader, writer, 1, 8,
                            {
                                {1, 3, 20, 18, 8, 8, 0},
                                {2, 4, 40, 40, 4, 4, 0},  // frames 2, 3 keep the first region
                                {5, 5, 96, 0, 8, 8, 0},   // outside the picture: nothing asked
                                {6, 6, 0, 0, 8, 8, 0},    // not a ProRes frame: failed
                                {9, 2, 0, 0, 8, 8, 0},    // first after last: ignored
                            });
    EXPECT_EQ(tally.expected, 5u);  // 1, 2, 3, 4, 6
    EXPECT_EQ(tally.written, 4u);
    ASSERT_EQ(writer->seen.size(), 4u);
    const unsigned frames[] = {1, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i) {
        // seen must hold frames 1-4 in that order, even with two threads.
        EXPECT_EQ(writer->seen[i].first, frames[i]);
        const auto& r = writer->seen[i].second;
        // The region relative to the decoded slices (which start at x 0, y 16).
        if (frames[i] <= 3) {
            EXPECT_EQ(r.x, 20u);
            // Region y 18 minus the slice row's start at 16 gives 2. x stays 20 because the slices
            // start at column 0.
            EXPECT_EQ(r.y, 2u);
            EXPECT_EQ(r.width, 8u);
        } else {
            // Frame 4 is covered only by the second region, whose width is 4.
            EXPECT_EQ(r.width, 4u);
        }
    }
    EXPECT_EQ(writer->flushes, std::vector<int>{int(orvex_error_code::frames_failed)});
}

TEST(FrameEditors, AbortBeforeStart) {
    // The reader holds no frames. Each editor is wired, aborted before start and destroyed, then
    // checked for how it flushed and that it never read.
    ORVEXThreadPool pool(2);
    auto reader = std::make_shared<MemoryClipReader>();
    for (bool apply : {false, true}) {
        auto writer = std::make_shared<RecordingWriter>();
        std::shared_ptr<orvex_linear_editor> editor;
        if (apply)
            editor = std::make_shared<PNGApplyEditor>();
        else
            editor = std::make_shared<PNGSaveEditor>();
        set_reader(editor.get(), reader, 128, 0);
        set_thread_pool(editor.get(), &pool);
        set_writer(editor.get(), writer, 128);
        editor->abort();
        editor.reset();
        // Insertion tells its listener; export does not.
        EXPECT_EQ(writer->flushes, apply ? std::vector<int>{1} : std::vector<int>{}) << apply;
        EXPECT_EQ(reader->reads, 0);
    }
}

// A range that runs past the end of the file: the frames never reached
// count as failed.
TEST(FrameEditors, FramesPastTheEndAreNotWritten) {
    auto frame = testsupport::read_file(testsupport::fixture("decode_hq_96x64.prores"));
    auto reader = std::make_shared<MemoryClipReader>();
    for (int i = 0; i < 3; ++i) reader->frames.push_back(frame);
    auto writer = std::make_shared<RectWriter>();
    // Only frames 0-2 exist, so the range 1-5 reaches frames 1 and 2. Frames 3-5 are still
    // expected, giving 5 expected, 2 written and a frames_failed flush.
    const auto tally = walk(reader, writer, 1, 6, {{1, 5, 0, 0, 16, 16, 0}});
    EXPECT_EQ(tally.expected, 5u);
    EXPECT_EQ(tally.written, 2u);
    // flushes is read under the writer's mutex, the same lock process takes.
    std::lock_guard<std::mutex> lock(writer->mutex);
    EXPECT_EQ(writer->flushes, std::vector<int>{int(orvex_error_code::frames_failed)});
}

TEST(RegionList, KeepsIntervalsNotFrames) {
    // Intervals of millions of frames keep this test quick only if the list stores ranges, not one
    // entry per frame.
    RegionList list;
    list.add({0, 9999999, 1, 2, 3, 4, 0});
    list.add({5, 20000000, 9, 9, 9, 9, 0});
    list.add({30, 20, 0, 0, 1, 1, 0});  // ignored
    // Frame 5000000 lies in both regions, and the first one added (x 1) holds.
    ASSERT_NE(list.find(5000000), nullptr);
    EXPECT_EQ(list.find(5000000)->x, 1u);
    EXPECT_EQ(list.find(15000000)->x, 9u);
    EXPECT_EQ(list.find(20000001), nullptr);
    // count treats [from, to) as half-open and counts frames covered by any region. The union of
    // the two regions is 0-20000000, which gives 20000001 from [0, 30000000). [10, 20) gives 10.
    EXPECT_EQ(list.count(0, 30000000), 20000001u);
    EXPECT_EQ(list.count(10, 20), 10u);
    EXPECT_EQ(list.count(20000001, 0xFFFFFFFFu), 0u);
}

TEST(PngApplyMerge, OddEdgesIn422MoveToWholePairs) {
    // Each case is {x, width, first, last} on a 32-pixel 4:2:2 row. x 5 width 11 becomes columns
    // 6-15. x 5 width 10 also becomes 6-15: the edge moves right and the even width stays. x 4
    // width 9 becomes 4-11.
    for (const auto& [x, w, first, last] : {std::array<unsigned, 4>{5, 11, 6, 15}, {5, 10, 6, 15}, {4, 9, 4, 11}}) {
        auto src = create_planar_sample(6, 32, 1, 0, 0, 0);
        auto dst = create_planar_sample(6, 32, 1, 0, 0, 0);
        for (unsigned p = 0; p < 3; ++p) {
            // Layout 6 is the 4:2:2 picture, so chroma planes hold 16 samples for 32 luma samples.
            const unsigned n = p ? 16 : 32;
            for (unsigned i = 0; i < n; ++i) {
                reinterpret_cast<uint16_t*>(src->data(p))[i] = 3000;
                reinterpret_cast<uint16_t*>(dst->data(p))[i] = 100;
            }
        }
        PNGApplyEditor::merge(src, dst, {0, 0, x, 0, w, 1, 0}, {0, 0, x, 0, w, 1, 0});
        const auto* luma = reinterpret_cast<uint16_t*>(dst->data(0));
        const auto* cb = reinterpret_cast<uint16_t*>(dst->data(1));
        for (unsigned i = 0; i < 32; ++i) {
            EXPECT_EQ(luma[i], (i >= first && i <= last) ? 3000 : 100) << x << "+" << w << " at " << i;
            // Chroma sample i / 2 belongs to the pair starting at even column i, so only even
            // columns are checked against Cb.
            if (i % 2 == 0) {
                EXPECT_EQ(cb[i / 2], (i >= first && i <= last) ? 3000 : 100) << x << "+" << w << " at " << i;
            }
        }
    }
}

TEST(PngApplyMerge, CopiesAndBlendsWithinBothPictures) {
    // Layout 5 is 4:4:4, so every plane is 8 x 4. Source samples are 1000 + x, which lets each
    // copied value show its source column.
    auto src = create_planar_sample(5, 8, 4, 0, 0, 0);
    auto dst = create_planar_sample(5, 8, 4, 0, 0, 0);
    for (unsigned p = 0; p < 3; ++p) {
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                reinterpret_cast<uint16_t*>(src->data(p) + y * src->pitch(p))[x] = uint16_t(1000 + x);
                reinterpret_cast<uint16_t*>(dst->data(p) + y * dst->pitch(p))[x] = 100;
            }
    }
    // Larger than either picture: cut to what both hold.
    PNGApplyEditor::merge(src, dst, {0, 0, 2, 1, 100, 100, 0}, {0, 0, 5, 0, 100, 100, 0});
    // Clipped to both pictures, the copy is 3 x 3. Source columns 2-4 go to destination columns
    // 5-7, and source rows 1-3 go to destination rows 0-2. Destination (7, 2) thus takes source
    // column 4, giving 1004.
    auto d = [&](unsigned p, unsigned x, unsigned y) {
        return reinterpret_cast<uint16_t*>(dst->data(p) + y * dst->pitch(p))[x];
    };
    EXPECT_EQ(d(0, 4, 0), 100);
    EXPECT_EQ(d(0, 5, 0), 1002);
    EXPECT_EQ(d(2, 7, 2), 1004);
    EXPECT_EQ(d(0, 5, 3), 100);  // source row 4 does not exist
    // One alpha value per pixel, 0.25 everywhere, passed with its count of 32 to match the 8 x 4
    // rectangle.
    std::vector<float> alpha(8 * 4, 0.25f);
    auto dst2 = create_planar_sample(5, 8, 4, 0, 0, 0);
    for (unsigned p = 0; p < 3; ++p)
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 8; ++x) reinterpret_cast<uint16_t*>(dst2->data(p) + y * dst2->pitch(p))[x] = 200;
    PNGApplyEditor::merge(src, dst2, {0, 0, 0, 0, 8, 4, 0}, {0, 0, 0, 0, 8, 4, 0}, alpha.data(), 8 * 4);
    // 0.75 * 200 + 0.25 * 1003 = 400.75, truncated.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(dst2->data(1))[3], 400);
}

}  // namespace
