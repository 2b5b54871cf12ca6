// The File To File page's model over real files: opening both sides, the
// points and rectangles, the order in which apply refuses, and transfers
// through the core judged by ffmpeg, ffprobe and cmp.
// media_checks.h names a parameter "slots": it comes before Qt's keywords.
#include "support/media_checks.h"
#include "support/test_support.h"

#include "file_to_file_model.h"

#include "codecs/prores_decoder.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>

#include <functional>

namespace {

using testsupport::fixture;

// Runs the GUI thread's events until `done` or the time limit.
bool wait_for(const std::function<bool()>& done, int seconds = 120) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return done();
}

const std::string kHq = "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";

bool have_tools() { return testsupport::have_tool("ffmpeg") && testsupport::have_tool("cmp"); }

struct Points {
    uint src_in, src_out, dst_in, dst_out;
};
void set_points(FileToFileModel& m, const Points& p) {
    m.set_src_in_point(p.src_in);
    m.set_src_out_point(p.src_out);
    m.set_dst_in_point(p.dst_in);
    m.set_dst_out_point(p.dst_out);
}

TEST(FileToFileModel, StartsEmptyWithOneFrameAndRectanglesReady) {
    FileToFileModel m;
    EXPECT_TRUE(m.rect_ready());
    EXPECT_EQ(m.length(), 1u);
    EXPECT_FALSE(m.src_valid());
    EXPECT_FALSE(m.dst_valid());
    EXPECT_FALSE(m.in_progress());
    EXPECT_STREQ(m.name(), "FileToFile UI callback");
    EXPECT_NE(m.src_controller(), m.dst_controller());
    EXPECT_NE(m.src_in_point(), m.dst_in_point());
}

TEST(FileToFileModel, OpensEachSideWithItsPictureSoundAndTimecode) {
    struct Case {
        std::string file;
        bool source;
        bool ok;
        uint width, height;
        int subsampling, matrix;
        QStringList audio;
        unsigned timecode;  // of frame 0, as the player stamps it
        const char* error_line;  // the error's second line
    };
    const Case cases[] = {
        {"prores_std_2pcm_tc.mov", true, true, 320, 180, 2, 1, {"Track 1", "Track 2"}, 900000, ""},
        {"prores_proxy_pcm_tc.mov", false, true, 320, 180, 2, 1, {"Track 1"}, 108000, ""},
        {"prores_4444.mov", false, true, 320, 180, 1, 1, {}, 0, ""},
        {"mxf_prores_op1a.mxf", true, true, 320, 180, 2, 1, {}, 0, ""},
        {"dnxhr_lb.mov", true, true, 320, 180, 2, 1, {}, 0, ""},
        {"mpeg4_aac.mp4", true, false, 0, 0, 1, -1, {}, 0, "No supported video stream found"},
        {"mpeg4_aac.mp4", false, false, 0, 0, 1, -1, {}, 0, "No Supported video stream found"},
        {"no_such_file.mov", false, false, 0, 0, 1, -1, {}, 0, "no_such_file.mov: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.source ? " as source" : " as target"));
        FileToFileModel m;
        const std::string path = fixture(c.file);
        QSignalSpy audio(&m, c.source ? &FileToFileModel::src_audio_tracks_changed
                                      : &FileToFileModel::dst_audio_tracks_changed);
        const QString url = QStringLiteral("file://") + QString::fromStdString(path);
        EXPECT_EQ(c.source ? m.open_src(url) : m.open_dst(url), c.ok);
        EXPECT_EQ(c.source ? m.src_valid() : m.dst_valid(), c.ok);
        EXPECT_EQ(c.source ? m.src_file_path() : m.dst_file_path(), QString::fromStdString(path)) << "file:// stripped";
        EXPECT_EQ(c.source ? m.src_width() : m.dst_width(), c.width);
        EXPECT_EQ(c.source ? m.src_height() : m.dst_height(), c.height);
        EXPECT_EQ(c.source ? m.src_matrix() : m.dst_matrix(), c.matrix);
        if (c.ok) {
            EXPECT_EQ(c.source ? m.src_subsampling() : m.dst_subsampling(), c.subsampling);
            EXPECT_EQ(c.source ? m.src_audio_tracks() : m.dst_audio_tracks(), c.audio);
            EXPECT_EQ(audio.count(), 1);
            EXPECT_TRUE((c.source ? m.src_error() : m.dst_error()).isEmpty());
            PlaybackController* controller = c.source ? m.src_controller() : m.dst_controller();
            // The player shows frame 0 at once, stamped with the file's
            // timecode.
            ASSERT_TRUE(wait_for([&] { return controller->last_sample() != nullptr; }, 30));
            EXPECT_EQ(controller->last_sample()->frame(), 0u);
            EXPECT_EQ(controller->last_sample()->timecode(), c.timecode);
            // VC-3 pictures are not decoded: the blank picture and a note
            // in place of whatever the undecoded samples would draw.
            const bool vc3 = c.file.rfind("dnx", 0) == 0;
            EXPECT_EQ(controller->last_sample()->color_space() == 9, vc3);
            EXPECT_EQ(controller->picture_note(),
                      vc3 ? QStringLiteral("VC-3 pictures are not shown; metadata and file-to-file work") : QString());
            CuePoint* in = c.source ? m.src_in_point() : m.dst_in_point();
            EXPECT_FALSE(in->valid());
        } else {
            // Nothing stays on show: the blank picture, no sound, no timecode.
            PlaybackController* controller = c.source ? m.src_controller() : m.dst_controller();
            ASSERT_NE(controller->last_sample(), nullptr);
            EXPECT_EQ(controller->last_sample()->color_space(), 9);
            EXPECT_TRUE((c.source ? m.src_audio_tracks() : m.dst_audio_tracks()).isEmpty());
            EXPECT_GE(audio.count(), 1);
            EXPECT_EQ(controller->tc_position(), QString());
            const QString error = c.source ? m.src_error() : m.dst_error();
            EXPECT_EQ(error, QStringLiteral("Failed to open: ") + QString::fromStdString(path) + "\n" +
                                 QString::fromStdString(c.file == "no_such_file.mov" ? path + ": missing"
                                                                                     : c.error_line));
            (c.source ? m.reset_src_error() : m.reset_dst_error());
            EXPECT_TRUE((c.source ? m.src_error() : m.dst_error()).isEmpty());
        }
        // The other side is untouched.
        EXPECT_FALSE(c.source ? m.dst_valid() : m.src_valid());
        EXPECT_TRUE((c.source ? m.dst_error() : m.src_error()).isEmpty());
    }
}

// A side that fails to open after a good file shows nothing of that file,
// and a ProRes file after a VC-3 one has its pictures drawn again.
TEST(FileToFileModel, AFailedOpenLeavesNothingOfThePreviousFile) {
    FileToFileModel m;
    PlaybackController* c = m.src_controller();
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("prores_std_2pcm_tc.mov"))));
    m.set_src_x0(16);
    m.set_src_in_point(1);
    ASSERT_FALSE(c->tc_position().isEmpty());
    EXPECT_FALSE(m.open_src(QString::fromStdString(fixture("mpeg4_aac.mp4"))));
    EXPECT_FALSE(m.src_valid());
    EXPECT_TRUE(m.src_audio_tracks().isEmpty());
    EXPECT_EQ(m.src_width(), 0u);
    EXPECT_EQ(m.src_height(), 0u);
    EXPECT_EQ(m.src_matrix(), -1);
    EXPECT_EQ(m.src_x0(), 0u);
    EXPECT_FALSE(m.src_in_point()->valid());
    EXPECT_EQ(c->player_duration(), 1);
    EXPECT_EQ(c->tc_position(), QString());
    ASSERT_NE(c->last_sample(), nullptr);
    EXPECT_EQ(c->last_sample()->color_space(), 9);
    EXPECT_FALSE(c->play());

    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("dnxhr_lb.mov"))));
    EXPECT_FALSE(c->picture_note().isEmpty());
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("prores_4444.mov"))));
    EXPECT_EQ(c->picture_note(), QString());
    ASSERT_TRUE(wait_for([&] { return c->last_sample() && c->last_sample()->color_space() != 9; }, 30));
}

TEST(FileToFileModel, VideoOfAnotherFamilyClearsRectReady) {
    FileToFileModel m;
    QSignalSpy ready(&m, &FileToFileModel::rect_ready_changed);
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("dnxhr_lb.mov"))));
    EXPECT_FALSE(m.rect_ready());
    EXPECT_GE(ready.count(), 1);
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("prores_4444.mov"))));
    EXPECT_TRUE(m.rect_ready());
}

TEST(FileToFileModel, PointsKeepInBeforeOutOnEachSide) {
    FileToFileModel m;
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("prores_std_2pcm_tc.mov"))));
    ASSERT_TRUE(m.open_dst(QString::fromStdString(fixture("prores_proxy_pcm_tc.mov"))));
    m.set_src_out_point(4);
    m.set_src_in_point(5);
    EXPECT_EQ(m.src_error(), QStringLiteral("In point should be less or equal of Out point"));
    EXPECT_FALSE(m.src_in_point()->valid());
    EXPECT_TRUE(m.dst_error().isEmpty());
    m.reset_src_error();
    m.set_src_in_point(2);
    EXPECT_TRUE(m.src_error().isEmpty());

    m.set_dst_in_point(3);
    m.set_dst_out_point(2);
    EXPECT_EQ(m.dst_error(), QStringLiteral("Out point should be greater or equal of In point"));
    EXPECT_FALSE(m.dst_out_point()->valid());
    m.reset_dst_error();
    m.set_dst_out_point(5);
    // min(4 - 2, 5 - 3) + 1
    EXPECT_EQ(m.length(), 3u);
    m.set_dst_out_point(3);
    EXPECT_EQ(m.length(), 1u);

    m.reset_src_in_out();
    EXPECT_FALSE(m.src_in_point()->valid());
    EXPECT_FALSE(m.src_out_point()->valid());
    EXPECT_TRUE(m.dst_in_point()->valid());
    // The timeline of the cue points is the file's frame count.
    m.set_src_in_point(4);
    EXPECT_DOUBLE_EQ(m.src_in_point()->progress_point(), 0.5);
}

TEST(FileToFileModel, RectangleEdgesOfZeroMeanThePicturesEdge) {
    FileToFileModel m;
    ASSERT_TRUE(m.open_src(QString::fromStdString(fixture("prores_4444.mov"))));
    QSignalSpy x1(&m, &FileToFileModel::src_x1_changed);
    QSignalSpy y1(&m, &FileToFileModel::src_y1_changed);
    m.set_src_x0(16);
    // Both right and bottom edges, still 0, became the picture's.
    EXPECT_EQ(m.src_x1(), 320u);
    EXPECT_EQ(m.src_y1(), 180u);
    EXPECT_EQ(x1.count(), 1);
    EXPECT_EQ(y1.count(), 1);
    m.set_src_x1(100);
    m.set_src_x1(0);
    EXPECT_EQ(m.src_x1(), 320u);
    // Setting an edge to what it holds changes and announces nothing.
    QSignalSpy x0(&m, &FileToFileModel::src_x0_changed);
    m.set_src_x0(16);
    EXPECT_EQ(x0.count(), 0);
    EXPECT_EQ(m.dst_x1(), 0u);
}

// Each case fails a different check, and every later check too where it
// can: the first one in the model's order is the one reported, on its side.
TEST(FileToFileModel, ApplyRefusesInItsOrder) {
    const std::string dir = testsupport::scratch_dir("f2f_model_refusals");
    const std::string prores = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    // Another frame size: ProRes pairs are not held to one size.
    const std::string prores_b = testsupport::scratch_copy("prores_std_bff_720x486.mov", dir);
    const std::string hd = fixture("dnxhd_1080.mov");
    const std::string small = fixture("dnxhr_lb.mov");
    struct Case {
        const char* name;
        std::string src, dst;
        Points points;
        int set;  // how many of the four points are set, in order
        uint src_x0;
        bool source_side;
        const char* error;
    };
    const Case cases[] = {
        {"codecs", small, prores, {0, 1, 0, 1}, 0, 0, false, "Source and Targer codecs are different"},
        {"resolutions", hd, small, {0, 1, 0, 1}, 0, 0, false, "Source and Targer resolutions are different"},
        {"source in", prores, prores_b, {0, 1, 0, 1}, 0, 0, true, "Source In Point is not set"},
        {"target in", prores, prores_b, {0, 1, 0, 1}, 1, 0, false, "Target In Point is not set"},
        {"source out", prores, prores_b, {0, 1, 0, 1}, 2, 400, true, "Source Out Point is not set"},
        {"target out", prores, prores_b, {0, 1, 0, 1}, 3, 400, false, "Target Out Point is not set"},
        {"rectangle", prores, prores_b, {0, 1, 0, 1}, 4, 400, true, "Source rectangle lies outside the picture"},
        {"overlap", prores, prores, {1, 4, 2, 5}, 4, 0, false, "Source and target frames overlap in the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileToFileModel m;
        ASSERT_TRUE(m.open_src(QString::fromStdString(c.src)));
        ASSERT_TRUE(m.open_dst(QString::fromStdString(c.dst)));
        // The points are set in apply's own order: source in first.
        if (c.set > 0) m.set_src_in_point(c.points.src_in);
        if (c.set > 1) m.set_dst_in_point(c.points.dst_in);
        if (c.set > 2) m.set_src_out_point(c.points.src_out);
        if (c.set > 3) m.set_dst_out_point(c.points.dst_out);
        if (c.src_x0) m.set_src_x0(c.src_x0);
        QSignalSpy progress(&m, &FileToFileModel::in_progress_changed);
        m.apply();
        EXPECT_EQ((c.source_side ? m.src_error() : m.dst_error()).toStdString(), c.error);
        EXPECT_TRUE((c.source_side ? m.dst_error() : m.src_error()).isEmpty());
        EXPECT_FALSE(m.in_progress());
        EXPECT_EQ(progress.count(), 0);
    }
    // Nothing was written.
    EXPECT_EQ(testsupport::sha256(prores), testsupport::sha256(fixture("prores_std_2pcm_tc.mov")));
}

class FileToFileTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tools()) {
            if (testsupport::in_ci()) FAIL() << "missing ffmpeg or cmp in CI";
            GTEST_SKIP() << "needs ffmpeg and cmp";
        }
    }

    // Opens a copy of the eight-frame fixture as the source and a new HQ
    // clip of `frames` frames as the target, both in a fresh directory.
    static void open_pair(FileToFileModel& m, const char* dir_name, int frames, std::string* src, std::string* dst) {
        const std::string dir = testsupport::scratch_dir(dir_name);
        *src = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
        *dst = dir + "/dst.mov";
        ASSERT_TRUE(media::make_prores(*dst, "testsrc2=s=320x180:r=25", frames, kHq));
        ASSERT_TRUE(m.open_src(QString::fromStdString(*src)));
        ASSERT_TRUE(m.open_dst(QString::fromStdString(*dst)));
    }
};

// Source frames 1 to 3, a 128x96 rectangle at (64, 32), into target frames
// 3 to 5 at (128, 64): exactly those target frames change, only inside
// their packets, and the rectangle shows the source's pixels.
TEST_F(FileToFileTransfer, RangeWithRectangleChangesOnlyItsFrames) {
    const media::Clips clips("f2f_model_transfer");
    ASSERT_TRUE(clips.make("testsrc2=s=320x180:r=25", 6, kHq, "testsrc=s=320x180:r=25,noise=alls=30:allf=t", 8, kHq));
    const std::string &src = clips.src, &dst = clips.dst, &before = clips.before;
    const auto md5_before = media::frame_md5(dst);
    const auto packets = media::video_packets(dst);
    ASSERT_EQ(packets.size(), 8u);

    FileToFileModel m;
    ASSERT_TRUE(m.open_src(QString::fromStdString(src)));
    ASSERT_TRUE(m.open_dst(QString::fromStdString(dst)));
    set_points(m, {1, 3, 3, 5});
    m.set_src_x0(64);
    m.set_src_y0(32);
    m.set_src_x1(192);
    m.set_src_y1(128);
    m.set_dst_x0(128);
    m.set_dst_y0(64);
    m.set_dst_x1(256);
    m.set_dst_y1(160);
    std::vector<uint> progress;
    QObject::connect(&m, &FileToFileModel::progress_changed, [&] { progress.push_back(m.progress()); });
    QSignalSpy length(&m, &FileToFileModel::length_changed);
    m.apply();
    EXPECT_TRUE(m.in_progress());
    EXPECT_EQ(length.count(), 1);
    EXPECT_EQ(m.length(), 3u);
    ASSERT_TRUE(wait_for([&] { return !m.in_progress(); })) << "the transfer did not end";
    EXPECT_TRUE(m.dst_error().isEmpty()) << m.dst_error().toStdString();
    EXPECT_TRUE(m.src_error().isEmpty());
    // From the start through every frame to the end.
    EXPECT_EQ(progress, (std::vector<uint>{0, 0, 1, 2, 0}));

    const auto md5 = media::frame_md5(dst);
    ASSERT_EQ(md5.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        if (i >= 3 && i <= 5)
            EXPECT_NE(md5[i], md5_before[i]) << "frame " << i;
        else
            EXPECT_EQ(md5[i], md5_before[i]) << "frame " << i;
    }
    const std::vector<media::Packet> range(packets.begin() + 3, packets.begin() + 6);
    EXPECT_TRUE(media::inside(media::changed_bytes(before, dst), range)) << "a byte outside the range's packets changed";
    EXPECT_EQ(media::decode_errors(dst), "");
    const auto inside = media::psnr(dst, media::frames(3, 6, "crop=128:96:128:64"), src,
                                    media::frames(1, 4, "crop=128:96:64:32"));
    EXPECT_GT(inside.min, 40.0) << "y " << inside.y;
    // Every luma sample outside the slices that meet the target rectangle
    // (as our decoder finds them) decodes as before.
    const auto bytes = testsupport::read_file(before);
    const std::vector<unsigned char> frame(bytes.begin() + long(packets[3].pos),
                                           bytes.begin() + long(packets[3].pos + packets[3].size));
    ORVEXPRDecoder decoder;
    ASSERT_EQ(decoder.decode_rect(frame.data(), int(frame.size()), 128, 64, 128, 96), 1);
    const auto luma = media::luma_changes(before, dst, 320, 180, 3, 6, decoder.x(), decoder.y(),
                                          decoder.x() + decoder.w(), decoder.y() + decoder.h());
    ASSERT_TRUE(luma.decoded);
    EXPECT_EQ(luma.outside, 0u);
    EXPECT_GT(luma.inside, 0u);
}

// A run past the target's end: the frames that exist are copied and the
// end is reported as an error, never as a finished transfer.
TEST_F(FileToFileTransfer, RunPastTheEndIsAnError) {
    FileToFileModel m;
    std::string src, dst;
    ASSERT_NO_FATAL_FAILURE(open_pair(m, "f2f_model_short", 4, &src, &dst));
    // The source has 8 frames, the target 4. Where both runs are too
    // long, the file the copy reached the end of first.
    struct Case {
        Points points;
        const char* error;
    };
    for (const Case& c : {Case{{0, 2, 2, 4}, "Only 2 of 3 frames were copied\nthe target ends at frame 3"},
                          Case{{5, 8, 2, 5}, "Only 2 of 4 frames were copied\nthe target ends at frame 3"},
                          Case{{6, 9, 1, 4}, "Only 2 of 4 frames were copied\nthe source ends at frame 7"}}) {
        set_points(m, c.points);
        m.apply();
        ASSERT_TRUE(wait_for([&] { return !m.in_progress(); }));
        EXPECT_EQ(m.dst_error().toStdString(), c.error);
        EXPECT_EQ(m.progress(), 0u);
        EXPECT_EQ(media::decode_errors(dst), "");
        m.reset_dst_error();
    }
}

// While a transfer runs, nothing it reads or was started with changes:
// eject, open, points, rectangles and a second apply are refused.
TEST_F(FileToFileTransfer, RefusesChangesWhileItRuns) {
    FileToFileModel m;
    std::string src, dst;
    ASSERT_NO_FATAL_FAILURE(open_pair(m, "f2f_model_busy", 8, &src, &dst));
    set_points(m, {0, 3, 2, 5});
    QSignalSpy started(&m, &FileToFileModel::in_progress_changed);
    m.apply();
    // The end reaches the model through the GUI thread's events, none of
    // which run here: the transfer counts as running throughout.
    ASSERT_TRUE(m.in_progress());
    m.eject_src();
    m.eject_dst();
    EXPECT_TRUE(m.src_valid());
    EXPECT_TRUE(m.dst_valid());
    EXPECT_FALSE(m.open_src(QString::fromStdString(dst)));
    EXPECT_EQ(m.src_file_path(), QString::fromStdString(src));
    m.set_src_x0(32);
    m.set_dst_y1(90);
    EXPECT_EQ(m.src_x0(), 0u);
    EXPECT_EQ(m.dst_y1(), 0u);
    m.set_src_in_point(1);
    m.set_dst_out_point(6);
    m.reset_dst_in_out();
    EXPECT_EQ(m.src_in_point()->point(), 0u);
    EXPECT_EQ(m.dst_out_point()->point(), 5u);
    EXPECT_TRUE(m.dst_in_point()->valid());
    m.apply();
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(wait_for([&] { return !m.in_progress(); }));
    EXPECT_EQ(started.count(), 2);
    EXPECT_TRUE(m.dst_error().isEmpty()) << m.dst_error().toStdString();
    // After it, eject works again.
    m.eject_dst();
    EXPECT_FALSE(m.dst_valid());
    EXPECT_TRUE(m.dst_file_path().isEmpty());
}

// Destroying the model while its transfer runs aborts it and waits for
// it: no callback reaches the destroyed model and the target stays a
// sound file whose changes lie inside the range.
TEST_F(FileToFileTransfer, DestroyedWhileTransferring) {
    const media::Clips clips("f2f_model_destroyed");
    ASSERT_TRUE(clips.make("testsrc2=s=640x360:r=25", 20, kHq, "testsrc=s=640x360:r=25", 24, kHq));
    const std::string &src = clips.src, &dst = clips.dst, &before = clips.before;
    const auto packets = media::video_packets(dst);
    ASSERT_EQ(packets.size(), 24u);
    for (int round = 0; round < 3; ++round) {
        auto m = std::make_unique<FileToFileModel>();
        ASSERT_TRUE(m->open_src(QString::fromStdString(src)));
        ASSERT_TRUE(m->open_dst(QString::fromStdString(dst)));
        set_points(*m, {0, 19, 2, 21});
        m->set_dst_x0(100);
        m->set_dst_y0(50);
        m->apply();
        ASSERT_TRUE(m->in_progress());
        m.reset();
        QCoreApplication::sendPostedEvents();
    }
    const std::vector<media::Packet> range(packets.begin() + 2, packets.begin() + 22);
    EXPECT_TRUE(media::inside(media::changed_bytes(before, dst), range));
    EXPECT_EQ(media::decode_errors(dst), "");
}

// VC-3 frames are copied as stored: a rectangle that is not the whole
// picture, which the page offers no way to draw, is still refused by the
// core rather than the whole frame replaced.
TEST_F(FileToFileTransfer, VC3RectangleIsRefused) {
    const std::string dir = testsupport::scratch_dir("f2f_model_vc3_rect");
    const std::string options = "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p";
    const std::string src = dir + "/src.mov", dst = dir + "/dst.mov";
    ASSERT_TRUE(media::make_prores(src, "testsrc2=s=256x144:r=25", 3, options));
    ASSERT_TRUE(media::make_prores(dst, "color=c=blue:s=256x144:r=25", 3, options));
    const std::string sum = testsupport::sha256(dst);
    FileToFileModel m;
    ASSERT_TRUE(m.open_src(QString::fromStdString(src)));
    ASSERT_TRUE(m.open_dst(QString::fromStdString(dst)));
    set_points(m, {0, 1, 0, 1});
    m.set_dst_x1(64);
    m.set_dst_y1(64);
    m.apply();
    ASSERT_TRUE(wait_for([&] { return !m.in_progress(); }));
    EXPECT_EQ(m.dst_error(), QStringLiteral("VC-3 frames are copied whole: the rectangles must be the whole 256x144 picture"));
    EXPECT_EQ(testsupport::sha256(dst), sum);
}

}  // namespace
