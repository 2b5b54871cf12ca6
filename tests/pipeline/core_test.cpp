/*
 * Exercises the core factory on real fixture files: which paths yield media information, why each
 * refused job or editor is logged, ProRes header patching, decoder choice by codec family, a DNxHR
 * frame copy and an inplace writer's failed flush. A test creates a core with a log path, asks it
 * for media information, builds a job from that information with a RecordingWriter as listener,
 * starts it, waits for its flush and then compares file bytes or log text. The log is read only
 * after the core has been destroyed. Frame offsets and independent checks come from the probe
 * tool, ffprobe and ffmpeg.
 */
#include "fakes.h"

#include "pipeline/core_impl.h"
#include "support/test_support.h"

#include <fstream>
#include <sstream>

namespace {

// Returns the whole log file as a string. Each log line ends in a newline followed by a NUL byte,
// so the expected text is built with explicit lengths and never as a C string.
std::string log_text(const std::string& path) {
    auto b = testsupport::read_file(path);
    return std::string(b.begin(), b.end());
}

// Media information with exactly one track, of kind 64, so any job that looks for a video track
// finds none. With fail_tracks set, the track query fails with 6 instead, which the core logs as a
// warning before it reports that no video stream was found.
struct NoVideoInfo : FakeInfo {
    bool fail_tracks = false;
    unsigned int tracks() override { return 1; }
    int track_info(unsigned int, orvex_track_info* t) override {
        if (fail_tracks) return 6;
        t->kind = 64;
        return 0;
    }
};

// The core gives information for a .mov whose extension has mixed case and for an .mxf. It gives
// none for an empty path, a .png, an .avi or a .mov that does not exist, and none of these
// refusals writes anything to the log.
TEST(Core, MediaInformationByExtension) {
    std::string dir = testsupport::scratch_dir("core_infos");
    std::string log = dir + "/log.txt";
    auto core = create_core(log.c_str());
    std::string mov = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    std::string mixed = dir + "/Clip.MoV";
    // The copy is renamed to Clip.MoV, so the extension check must ignore case.
    std::rename(mov.c_str(), mixed.c_str());
    EXPECT_TRUE(core->create_media_info(mixed.c_str()));
    EXPECT_TRUE(core->create_media_info(testsupport::fixture("mxf_prores_op1a.mxf").c_str()));
    for (const char* path : {"", "picture.png", "clip.avi", "missing.mov"})
        EXPECT_FALSE(core->create_media_info(path)) << path;
    EXPECT_STREQ(core->name(), "ORVEX Core");
    EXPECT_FALSE(core->create_detector("x.mov", nullptr, nullptr));
    core.reset();
    EXPECT_EQ(log_text(log), "");
}

// Four refused file-to-file jobs, logged in call order: a null source info as a file that failed
// to open, audio-only info as no video stream, failing track queries as a warning plus no video
// stream, and two DNxHR files as a missing inplace writer.
TEST(Core, LogsWhyAJobCannotBeBuilt) {
    std::string dir = testsupport::scratch_dir("core_log");
    std::string log = dir + "/log.txt";
    {
        auto core = create_core(log.c_str());
        NoVideoInfo audio_only, broken;
        broken.fail_tracks = true;
        EXPECT_FALSE(core->create_f2f_inserter("/s.mov", "/t.mov", nullptr, &audio_only, nullptr, 0));
        EXPECT_FALSE(core->create_f2f_inserter("/s.mov", "/t.mov", &audio_only, &audio_only, nullptr, 0));
        EXPECT_FALSE(core->create_f2f_inserter("/s.mov", "/t.mov", &broken, &audio_only, nullptr, 0));
        // Two VC-3 files with readers, but no writer in the second registry.
        std::string a = testsupport::fixture("mxf_dnxhr_op1a.mxf");
        auto ia = core->create_media_info(a.c_str());
        ASSERT_TRUE(ia);
        // The last argument 1 picks the second writer registry, and that registry has no writer
        // for this codec.
        EXPECT_FALSE(core->create_f2f_inserter(a.c_str(), a.c_str(), ia.get(), ia.get(), nullptr, 1));
    }
    std::string a = testsupport::fixture("mxf_dnxhr_op1a.mxf");
    // Each literal ends in an explicit NUL and the array adds one more terminator, so sizeof minus
    // 1 drops only that final terminator and keeps the NUL after every line.
    static const char expected[] =
        "ERROR: failed to open file: /s.mov\n\0"
        "ERROR: no video stream found: /s.mov\n\0"
        "WARNING: failed to get media info of track: 0 file: /s.mov\n\0"
        "ERROR: no video stream found: /s.mov\n\0";
    std::string want(expected, sizeof expected - 1);
    // The writer failure names the fixture path, which is only known at run time, so this line is
    // appended to the expected text rather than written into the array.
    want += "ERROR: failed to create inplace writer: " + a + "\n" + std::string(1, '\0');
    EXPECT_EQ(log_text(log), want);
}

// Each refusal of the frame editors names its cause; an image path that is
// a video file (whose reader hands out coded frames, not float planes) is
// refused like any other unreadable image.
TEST(Core, LogsWhyAFrameEditorCannotBeBuilt) {
    std::string dir = testsupport::scratch_dir("core_frame_editors");
    std::string log = dir + "/log.txt";
    const std::string mov = testsupport::scratch_copy("prores_hq_tff.mov", dir);
    const std::string mxf = testsupport::fixture("mxf_prores_op1a.mxf");
    {
        auto core = create_core(log.c_str());
        NoVideoInfo audio_only;
        // The null info is tried before the audio-only info, so the three open failures come
        // before the three no-video lines in the expected log.
        orvex_media_info* const infos[] = {nullptr, &audio_only};
        for (orvex_media_info* info : infos) {
            EXPECT_FALSE(core->create_editor("/e.mov", info, 1, nullptr));
            EXPECT_FALSE(core->create_png_saver("/p.mov", "/frames", info, nullptr));
            EXPECT_FALSE(core->create_img_inserter("/i.mov", "/a.png", info, nullptr));
        }
        auto info = core->create_media_info(mov.c_str());
        ASSERT_TRUE(info);
        // A filter argument of 2 is refused and logged as failed to create filter: 2, while 1 is
        // accepted further down.
        EXPECT_FALSE(core->create_editor(mov.c_str(), info.get(), 2, nullptr));
        // An MXF video, the MOV itself, a .jpg and a missing .png are each refused as images and
        // logged as failed to open file, in this order.
        for (const std::string& image : {mxf, mov, dir + "/a.jpg", dir + "/missing.png"})
            EXPECT_FALSE(core->create_img_inserter(mov.c_str(), image.c_str(), info.get(), nullptr)) << image;
        // Successful builds add nothing to the log, so the expected text ends with the four image
        // failures.
        EXPECT_TRUE(core->create_editor(mov.c_str(), info.get(), 1, nullptr));
        EXPECT_TRUE(core->create_png_saver(mov.c_str(), (dir + "/x").c_str(), info.get(), nullptr));
    }
    static const char expected[] =
        "ERROR: failed to open file: /e.mov\n\0"
        "ERROR: failed to open file: /p.mov\n\0"
        "ERROR: failed to open file: /i.mov\n\0"
        "ERROR: no video stream found: /e.mov\n\0"
        "ERROR: no video stream found: /p.mov\n\0"
        "ERROR: no video stream found: /i.mov\n\0"
        "ERROR: failed to create filter: 2\n\0";
    std::string want(expected, sizeof expected - 1);
    for (const std::string& image : {mxf, mov, dir + "/a.jpg", dir + "/missing.png"})
        want += "ERROR: failed to open file: " + image + "\n" + std::string(1, '\0');
    EXPECT_EQ(log_text(log), want);
}

// For each copied fixture, the frame offsets come from the probe tool's frames output as index,
// offset and size per line. The editor writes the seven header values, and every frame is then
// checked at its offset: the icpf tag at bytes 4 to 7, the interlace bits (mask 0x0C) at byte 20,
// and bytes 21 to 24.
TEST(Core, PatchesEveryProresFrameHeader) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("core_headers");
    auto core = create_core((dir + "/log.txt").c_str());
    for (const char* name : {"prores_hq_tff.mov", "mxf_prores_op1a.mxf"}) {
        std::string file = testsupport::scratch_copy(name, dir);
        auto info = core->create_media_info(file.c_str());
        ASSERT_TRUE(info) << name;
        auto frames = testsupport::run(testsupport::probe_path() + " frames " + testsupport::shell_quote(file)).out;
        RecordingWriter listener;
        {
            auto editor = core->create_meta_editor(file.c_str(), info.get(), &listener);
            ASSERT_TRUE(editor);
            // Interlace mode 2, aspect 1, frame-rate code 3, BT.2020 / PQ / BT.2020.
            const unsigned int header[7] = {2, 1, 3, 9, 16, 9, 0};
            orvex_property p{orvex_prop_frame_header_values, const_cast<unsigned int*>(header)};
            editor->set_property(&p);
            editor->start();
            wait_for_flush(listener);
            EXPECT_EQ(get_job_result(editor.get(), -1), 0) << name;
        }
        // The listener sees a single flush, carrying the completion code 1.
        EXPECT_EQ(listener.flushes, std::vector<int>{1});
        auto bytes = testsupport::read_file(file);
        std::istringstream lines(frames);
        unsigned long index, offset, size;
        int count = 0;
        while (lines >> index >> offset >> size) {
            // Bytes up to f[24] are read below, so offset + 25 must lie inside the file.
            ASSERT_LT(offset + 25, bytes.size());
            const unsigned char* f = &bytes[offset];
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 4), 4), "icpf");
            // Only the interlaced MOV takes mode 2 (bits 0x08). The MXF frames are progressive and
            // keep 0 in these bits.
            if (std::string(name) == "prores_hq_tff.mov") EXPECT_EQ(f[20] & 0x0C, 0x08) << name;
            else EXPECT_EQ(f[20] & 0x0C, 0x00) << "progressive frames stay progressive";
            // 0x13 puts the aspect value 1 above the frame-rate code 3. The editor tests show the
            // same packing, where 0x12 and 0x1B give 0x2B.
            EXPECT_EQ(f[21], 0x13);
            EXPECT_EQ(f[22], 9);
            EXPECT_EQ(f[23], 16);
            EXPECT_EQ(f[24], 9);
            ++count;
        }
        // More than one frame has to be found, so the loop cannot pass just because the probe
        // printed nothing.
        EXPECT_GT(count, 1) << name;
        auto colours = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=color_primaries,color_transfer,color_space -of csv=p=0 " +
                                        testsupport::shell_quote(file)).out;
        // ffprobe must read the colour fields as BT.2020 non-constant luminance, PQ and BT.2020,
        // and ffmpeg must then decode the whole file without printing any error.
        EXPECT_EQ(colours, "bt2020nc,smpte2084,bt2020\n") << name;
        EXPECT_EQ(testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) + " -f null - 2>&1").out, "");
    }
}

}  // namespace

namespace {

TEST(Core, DecodersByCodecFamily) {
    std::string dir = testsupport::scratch_dir("core_decoders");
    // CoreImpl is built directly here, so create_decoder can be called without going through
    // create_core.
    CoreImpl core((dir + "/log.txt").c_str());
    auto prores = core.create_decoder(1);
    auto vc3 = core.create_decoder(2);
    ASSERT_TRUE(prores);
    ASSERT_TRUE(vc3);
    EXPECT_STREQ(prores->name(), "orvex prores decoder filter");
    EXPECT_NE(std::string(vc3->name()), prores->name());
    // Codec family 1 gives the ProRes decoder and 2 a decoder with another name. Families 0 and 3
    // give nothing.
    EXPECT_FALSE(core.create_decoder(0));
    EXPECT_FALSE(core.create_decoder(3));
}

}  // namespace

namespace {

// Byte offset and byte length of one frame in a file, as the probe tool reports them.
struct Frame {
    unsigned long offset, size;
};

// Parses the probe's index, offset and size triples. The index is read and discarded, so frames
// are kept in the order in which they were printed.
std::vector<Frame> frame_index(const std::string& file) {
    auto out = testsupport::run(testsupport::probe_path() + " frames " + testsupport::shell_quote(file)).out;
    std::istringstream lines(out);
    std::vector<Frame> frames;
    unsigned long n;
    Frame f;
    while (lines >> n >> f.offset >> f.size) frames.push_back(f);
    return frames;
}

// Copies one frame's bytes out of a whole file. The frame's offset plus its size must not run past
// the end of the buffer.
std::vector<unsigned char> frame_bytes(const std::vector<unsigned char>& file, const Frame& f) {
    return std::vector<unsigned char>(file.begin() + long(f.offset), file.begin() + long(f.offset + f.size));
}

// The whole road of a plain copy through the core, on real files: only the
// frames of the range change, each into the source frame's bytes.
TEST(Core, CopiesVc3FramesThroughTheCore) {
    // The source has 5 testsrc2 frames and the destination 6 testsrc frames, both DNxHR LB at
    // 320x180, so their frames differ. Source frames 1 to 3 (point flag 1) meet destination frames
    // 2 to 5 (flag 0). The shorter range wins: 3 frames go to destination frames 2, 3 and 4, and
    // the listener gets two flushes of 1.
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("core_f2f");
    std::string src = dir + "/src.mxf", dst = dir + "/dst.mxf";
    ASSERT_EQ(testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25 -frames:v 5 -c:v dnxhd "
                               "-profile:v dnxhr_lb -pix_fmt yuv422p " + src).status, 0);
    ASSERT_EQ(testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x180:r=25 -frames:v 6 -c:v dnxhd "
                               "-profile:v dnxhr_lb -pix_fmt yuv422p " + dst).status, 0);
    auto src_index = frame_index(src), dst_index = frame_index(dst);
    ASSERT_EQ(src_index.size(), 5u);
    ASSERT_EQ(dst_index.size(), 6u);
    auto src_bytes = testsupport::read_file(src), dst_before = testsupport::read_file(dst);

    auto core = create_core((dir + "/log.txt").c_str());
    auto src_info = core->create_media_info(src.c_str());
    auto dst_info = core->create_media_info(dst.c_str());
    ASSERT_TRUE(src_info && dst_info);
    RecordingWriter listener;
    {
        auto job = core->create_f2f_inserter(src.c_str(), dst.c_str(), src_info.get(), dst_info.get(), &listener, 0);
        ASSERT_TRUE(job);
        EXPECT_STREQ(job->name(), "File to file processor");
        job->set_in_point(1, 1);
        job->set_out_point(3, 1);  // inclusive: frames 1, 2, 3
        job->set_in_point(2, 0);
        job->set_out_point(5, 0);
        job->start();
        wait_for_flush(listener);
    }
    EXPECT_EQ(listener.flushes, (std::vector<int>{1, 1}));
    ASSERT_EQ(listener.written.size(), 3u);
    auto dst_after = testsupport::read_file(dst);
    // The file keeps its size, and every frame outside 2 to 4 must keep its old bytes.
    ASSERT_EQ(dst_after.size(), dst_before.size());
    for (size_t i = 0; i < dst_index.size(); ++i) {
        auto now = frame_bytes(dst_after, dst_index[i]);
        if (i >= 2 && i <= 4) {
            auto want = frame_bytes(src_bytes, src_index[i - 1]);
            want.resize(now.size(), 0);  // the rest of a larger slot is zero-filled
            EXPECT_EQ(now, want) << "frame " << i;
        } else {
            EXPECT_EQ(now, frame_bytes(dst_before, dst_index[i])) << "frame " << i;
        }
    }
}

}  // namespace

namespace {

// A flush whose bytes did not reach the file is passed on as write_failed,
// so the listener never takes it for completion.
TEST(InplaceWriters, TellTheirListenerAFailedFlush) {
    // Every write to /dev/full fails, so the writer's flush cannot reach the file. The test is
    // skipped where the device cannot be opened.
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string dir = testsupport::scratch_dir("writer_flush");
    auto core = create_core((dir + "/log.txt").c_str());
    for (const char* name : {"prores_hq_moov_end.mov", "mxf_prores_long.mxf"}) {
        auto info = core->create_media_info(testsupport::fixture(name).c_str());
        ASSERT_TRUE(info) << name;
        // The test reaches into CoreImpl's registries and calls an inplace writer factory
        // directly: index 0 for the MXF fixture and 1 for the MOV.
        auto& writers = static_cast<CoreImpl*>(core.get())->registries().inplace_writers;
        int kind = std::string(name).find(".mxf") != std::string::npos ? 0 : 1;
        // The slots come from the fixture's index; the bytes go to a full device.
        auto writer = writers.at(kind)("/dev/full", info.get());
        ASSERT_TRUE(writer) << name;
        RecordingWriter listener;
        writer->set_next_filter(&listener);
        std::vector<unsigned char> small(16, 0x42);
        EXPECT_NE(writer->process(create_basic_sample(small.data(), 16, 128, 0)), 0) << name;
        // The flush returns write_failed and hands the same code to the listener as its only
        // flush, never the completion code 1.
        EXPECT_EQ(writer->flush(1), orvex_error_code::write_failed) << name;
        EXPECT_EQ(listener.flushes, std::vector<int>{orvex_error_code::write_failed}) << name;
    }
}

}  // namespace
