// The Frame Editor's models over real files: the track rows against
// ffprobe's view of the same files, and the frame jobs with their results
// checked by ffmpeg.
// Before any Qt header: Qt's "slots" keyword would rewrite its loops.
#include "support/media_checks.h"
#include "support/test_support.h"

#include "gui_support.h"

#include "blur_model.h"
#include "media_info_model.h"
#include "ui_manager.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Every record string of one track, in the model's order. A track without records gives an empty
// vector.
std::vector<std::string> rows_of(const MediaInfoModel& m, int track) {
    std::vector<std::string> rows;
    for (int i = 0; i < m.records(track); ++i) rows.push_back(m.record(track, i).toStdString());
    return rows;
}

std::vector<std::string> names_of(const MediaInfoModel& m) {
    std::vector<std::string> names;
    for (const QString& n : m.track_names()) names.push_back(n.toStdString());
    return names;
}

// ffprobe's streams as key=value maps, in file order.
std::vector<std::map<std::string, std::string>> ffprobe_streams(const std::string& file) {
    // -count_packets fills nb_read_packets with counted packets rather than a header value. The
    // compact writer with keys prints one line per section, as "key=value|key=value".
    auto r = run("ffprobe -v error -count_packets -show_entries "
                 "stream=codec_type,width,height,r_frame_rate,nb_read_packets,sample_rate,channels,bits_per_sample,"
                 "codec_tag_string:stream_tags=timecode:format_tags=timecode -of compact=p=0:nk=0 " +
                 shell_quote(file));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(r.out);
    std::string line;
    // Each output line becomes one map, whatever section it came from. For example,
    // "codec_type=video|width=320" gives {codec_type: video, width: 320}.
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> s;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            auto eq = field.find('=');
            // Only the first '=' splits a field, so a value that holds '=' stays whole; a field
            // with no '=' is dropped.
            if (eq != std::string::npos) s[field.substr(0, eq)] = field.substr(eq + 1);
        }
        streams.push_back(s);
    }
    return streams;
}

// "Label: value" of a row list.
std::string value_of(const std::vector<std::string>& rows, const std::string& label) {
    // rfind from position 0 is a prefix test: "Width: 320" matches the label Width and yields
    // "320".
    for (const std::string& r : rows)
        if (r.rfind(label + ": ", 0) == 0) return r.substr(label.size() + 2);
    // A missing label returns a text that names it, so a failed comparison shows which row was
    // absent.
    return "(no " + label + ")";
}

// Processes events in 20 ms slices until done holds or ms (60 s by default) have passed. It then
// asks done once more, so a condition met at the deadline still counts.
bool wait_until(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The model's rows of every track agree with ffprobe on the same file.
void expect_rows_match_ffprobe(const MediaInfoModel& m, const std::string& file) {
    // Model tracks are paired with ffprobe streams by order within each kind: the k-th track named
    // Video against the k-th video stream, and likewise for audio.
    auto streams = ffprobe_streams(file);
    size_t audio = 0, video = 0;
    std::vector<std::map<std::string, std::string>> audios, videos;
    for (auto& s : streams) {
        if (s["codec_type"] == "audio") audios.push_back(s);
        if (s["codec_type"] == "video") videos.push_back(s);
    }
    // A track's kind is taken from a substring of its name. Names containing none of Video, Audio
    // or Timecode are not compared.
    for (int t = 0; t < m.track_names().size(); ++t) {
        const std::string name = m.track_names()[t].toStdString();
        auto rows = rows_of(m, t);
        SCOPED_TRACE(file + " " + name);
        if (name.find("Video") != std::string::npos) {
            // More model video tracks than ffprobe video streams stops the test here, before the
            // index runs past the vector.
            ASSERT_LT(video, videos.size());
            auto& s = videos[video++];
            EXPECT_EQ(value_of(rows, "Width"), s["width"]);
            EXPECT_EQ(value_of(rows, "Height"), s["height"]);
            unsigned n = 0, d = 1, fn = 0, fd = 1;
            // A rate such as "25000/1000" parses to n = 25000 and d = 1000. Both texts must hold
            // two numbers, or the cross-product below is meaningless.
            ASSERT_EQ(std::sscanf(value_of(rows, "Frame Rate").c_str(), "%u/%u", &n, &d), 2);
            ASSERT_EQ(std::sscanf(s["r_frame_rate"].c_str(), "%u/%u", &fn, &fd), 2);
            // Rates are compared by cross-products in 64 bits, so equal rates with different terms
            // agree: 25000/1000 against 25/1 gives 25000 × 1 = 25 × 1000.
            EXPECT_EQ(uint64_t(n) * fd, uint64_t(fn) * d) << "rate";
            // The Duration row starts with the frame count ("8 frames (...)" gives "8"), which
            // must equal ffprobe's counted packets.
            EXPECT_EQ(value_of(rows, "Duration").substr(0, value_of(rows, "Duration").find(' ')),
                      s["nb_read_packets"]);
        } else if (name.find("Audio") != std::string::npos) {
            ASSERT_LT(audio, audios.size());
            auto& s = audios[audio++];
            EXPECT_EQ(value_of(rows, "Sample Frequency"), s["sample_rate"]);
            EXPECT_EQ(value_of(rows, "Channels"), s["channels"]);
            EXPECT_EQ(value_of(rows, "Bits per sample"), s["bits_per_sample"]);
        } else if (name.find("Timecode") != std::string::npos) {
            std::string tc;
            // The last non-empty timecode tag on any parsed line wins, whether it came from a
            // stream or from the format.
            for (auto& s : streams)
                if (!s["tag:timecode"].empty()) tc = s["tag:timecode"];
            const std::string text = value_of(rows, "Timecode");
            // The row reads "900000 / 10:00:00:00"; only the part after " / " is compared with
            // ffprobe's tag.
            EXPECT_EQ(text.substr(text.find(" / ") + 3), tc);
        }
    }
    // Each ffprobe video and audio stream must have been matched by exactly one model track of its
    // kind.
    EXPECT_EQ(video, videos.size());
    EXPECT_EQ(audio, audios.size());
}

// A fixture with one ProRes video, two PCM tracks and a timecode track. Its rows are pinned word
// for word and then checked against ffprobe.
TEST(MediaInfoModel, ProResMovWithTwoSoundTracksAndTimecode) {
    REQUIRE_TOOL("ffprobe");
    const std::string file = testsupport::fixture("prores_std_2pcm_tc.mov");
    MediaInfoModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(file))) << m.error().toStdString();
    EXPECT_EQ(names_of(m), (std::vector<std::string>{"Track #0 Video", "Track #1 Audio", "Track #2 Audio",
                                                       "Track #3 Timecode"}));
    // Sound tracks are numbered from 1 among themselves, while the track names count from 0 over
    // all tracks.
    EXPECT_EQ(m.audio_tracks(), (QStringList{"Track 1", "Track 2"}));
    EXPECT_EQ(rows_of(m, 0), (std::vector<std::string>{
                                 "Width: 320", "Height: 180", "Frame Rate: 25000/1000",
                                 "Duration: 8 frames (00:00:00.08)", "Codec: ProRes", "Profile: Normal",
                                 "Frame Layout: Progressive", "Pixel Format: YUV422 12 bits per component",
                                 "Color Matrix: REC 709"}));
    const std::vector<std::string> audio{"Bits per sample: 16", "Sample Frequency: 48000", "Channels: 1",
                                         "Endianness: Little Endian", "Fourcc: sowt"};
    EXPECT_EQ(rows_of(m, 1), audio);
    EXPECT_EQ(rows_of(m, 2), audio);
    // 10:00:00:00 at 25 fps is 36000 s × 25 = 900000 frames, the number shown before the slash.
    EXPECT_EQ(rows_of(m, 3), (std::vector<std::string>{"Timecode: 900000 / 10:00:00:00", "Timebase: 25",
                                                       "Drop Flag: False"}));
    EXPECT_TRUE(m.valid());
    EXPECT_EQ(m.width(), 320u);
    EXPECT_EQ(m.height(), 180u);
    // The 4:2:2 file reports 2 here; the 4:4:4 file opened later reports 1.
    EXPECT_EQ(m.subsampling(), 2);
    EXPECT_EQ(m.matrix(), 1);
    EXPECT_EQ(m.length(), 8u);
    EXPECT_EQ(m.controller()->player_duration(), 8);
    expect_rows_match_ffprobe(m, file);

    // Out-of-range questions answer nothing.
    EXPECT_FALSE(m.is_valid_record(-1));
    EXPECT_FALSE(m.is_valid_record(4));
    EXPECT_EQ(m.records(4), 0);
    EXPECT_EQ(m.record(0, 99), QString());
    EXPECT_EQ(m.record(-1, 0), QString());
}

TEST(MediaInfoModel, MxfWithFourSoundTracksAnd4444AndMp4Names) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("media_model_files");
    const std::string mxf = dir + "/four.mxf";
    // 0.12 s at 25 fps is 3 frames, the count the Duration row must show. The sine is mapped four
    // times to give four mono 24-bit tracks, and timecode 01:00:00:00 is 3600 × 25 = 90000 frames.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=0.12 -f lavfi -i "
                  "sine=f=440:r=48000:d=0.12 -map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -c:v prores -profile:v 2 "
                  "-c:a pcm_s24le -timecode 01:00:00:00 " +
                  shell_quote(mxf) + " 2>&1")
                  .status,
              0);
    // A QuickTime file named .mp4 is opened like any QuickTime file.
    const std::string mp4 = dir + "/prores.mp4";
    // The 4444 fixture is remuxed without re-encoding into a QuickTime container under an .mp4
    // name.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i " + shell_quote(testsupport::fixture("prores_4444.mov")) +
                  " -c copy -f mov " + shell_quote(mp4) + " 2>&1")
                  .status,
              0);
    MediaInfoModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(mxf))) << m.error().toStdString();
    EXPECT_EQ(names_of(m), (std::vector<std::string>{"Track #0 Video", "Track #1 Audio", "Track #2 Audio",
                                                       "Track #3 Audio", "Track #4 Audio", "Track #5 Timecode"}));
    EXPECT_EQ(m.audio_tracks(), (QStringList{"Track 1", "Track 2", "Track 3", "Track 4"}));
    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ(rows_of(m, t), (std::vector<std::string>{"Bits per sample: 24", "Sample Frequency: 48000",
                                                           "Channels: 1", "Endianness: Little Endian",
                                                           "Fourcc: PCM"}))
            << t;
    EXPECT_EQ(rows_of(m, 5), (std::vector<std::string>{"Timecode: 90000 / 01:00:00:00", "Timebase: 25",
                                                       "Drop Flag: False"}));
    EXPECT_EQ(value_of(rows_of(m, 0), "Duration"), "3 frames (00:00:00.03)");
    EXPECT_EQ(value_of(rows_of(m, 0), "Codec"), "ProRes");
    expect_rows_match_ffprobe(m, mxf);

    ASSERT_TRUE(m.open(QStringLiteral("file://") + QString::fromStdString(mp4))) << m.error().toStdString();
    EXPECT_EQ(m.file_path().toStdString(), mp4);
    EXPECT_EQ(m.subsampling(), 1);
    // A prefix test: the 4444 clip's pixel format row must start with "YUV444 ".
    EXPECT_EQ(value_of(rows_of(m, 0), "Pixel Format").rfind("YUV444 ", 0), 0u);
    expect_rows_match_ffprobe(m, mp4);
}

// Files whose video the page cannot edit are refused with the cause on a
// line of its own, and leave nothing open: every property that showed the
// previous file (a 4444 clip with sound, timecode and points set) is
// cleared and announced, and the picture is the blank one.
TEST(MediaInfoModel, RefusesWhatItCannotOpen) {
    // Pairs a file with the text expected after "Failed to open: " and its path; each text starts
    // with the newline that puts the cause on its own line.
    struct Case {
        std::string file;
        std::string error_tail;
    };
    const std::string dir = testsupport::scratch_dir("media_model_refusals");
    const std::string missing = dir + "/missing.mov";
    const std::string text = dir + "/notes.mov";
    // A six-byte text file given a .mov name.
    ASSERT_TRUE(testsupport::write_file(text, {'n', 'o', 't', 'e', 's', '\n'}));
    for (const Case& c : {Case{testsupport::fixture("dnxhd_1080.mov"), "\nNo ProRes stream found"},
                          Case{testsupport::fixture("mxf_dnxhr_op1a.mxf"), "\nNo ProRes stream found"},
                          Case{testsupport::fixture("mpeg4_aac.mp4"), "\nNo ProRes stream found"},
                          // The same cause line as the batch mode's.
                          Case{missing, "\n" + missing + ": missing"},
                          Case{text, "\n" + text + ": damaged or not a QuickTime file (no movie atom)"}}) {
        SCOPED_TRACE(c.file);
        MediaInfoModel m;
        // Each case first opens a good file and sets points, so that the refused open has state to
        // clear.
        ASSERT_TRUE(m.open(QString::fromStdString(testsupport::fixture("prores_std_2pcm_tc.mov"))));
        PlaybackController* pc = m.controller();
        m.set_in_point(1);
        m.set_out_point(2);
        ASSERT_FALSE(m.audio_tracks().isEmpty());
        ASSERT_FALSE(pc->tc_position().isEmpty());
        // The spies are made after the good open, so they count only the signals from the refused
        // open.
        QSignalSpy names(&m, &MediaInfoModel::track_names_changed);
        QSignalSpy audio(&m, &MediaInfoModel::audio_tracks_changed);
        QSignalSpy width(&m, &MediaInfoModel::width_changed);
        EXPECT_FALSE(m.open(QString::fromStdString(c.file)));
        EXPECT_EQ(m.error().toStdString(), "Failed to open: " + c.file + c.error_tail);
        EXPECT_FALSE(m.valid());
        EXPECT_EQ(m.matrix(), -1);
        EXPECT_TRUE(m.track_names().isEmpty());
        EXPECT_EQ(m.records(0), 0);
        EXPECT_GE(names.count(), 1);
        EXPECT_TRUE(m.audio_tracks().isEmpty());
        EXPECT_GE(audio.count(), 1);
        EXPECT_EQ(m.width(), 0u);
        EXPECT_EQ(m.height(), 0u);
        EXPECT_GE(width.count(), 1);
        // With nothing open the length is 1 frame, the in and out points are invalid and the
        // controller reports a duration of 1 at position 0.
        EXPECT_EQ(m.length(), 1u);
        EXPECT_FALSE(m.in_point()->valid());
        EXPECT_FALSE(m.out_point()->valid());
        EXPECT_EQ(pc->player_duration(), 1);
        EXPECT_EQ(pc->player_position(), 0);
        EXPECT_EQ(pc->tc_position(), QString());
        ASSERT_NE(pc->last_sample(), nullptr);
        EXPECT_EQ(pc->last_sample()->color_space(), 9);
        // The blank state cannot be played.
        EXPECT_FALSE(m.controller()->play());
        // The error stays until it is reset; reset_error clears it.
        m.reset_error();
        EXPECT_TRUE(m.error().isEmpty());
    }
}

TEST(MediaInfoModel, EveryOpenChangesTheTrackCountAndPathsArriveAsUrls) {
    // The folder name holds a blank, which the URL below must carry as %20.
    const std::string dir = testsupport::scratch_dir("media model urls");
    const std::string copy = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    // A dialog's URL escapes the blank of the folder's name.
    const QString url = QUrl::fromLocalFile(QString::fromStdString(copy)).toString(QUrl::FullyEncoded);
    ASSERT_NE(url.indexOf(QStringLiteral("%20")), -1);
    MediaInfoModel m;
    std::vector<int> counts;
    // The same URL is opened three times, and each open must succeed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m.open(url)) << m.error().toStdString();
        counts.push_back(m.track_names().size());
    }
    // The counts alternate between 4 and 5 across three opens of one unchanged file.
    EXPECT_EQ(counts, (std::vector<int>{4, 5, 4}));
    EXPECT_EQ(m.file_path().toStdString(), copy);
}

// The in point must not pass the out point, and the out point must not precede the in point; a
// refused setter reports an error and keeps the old value.
TEST(MediaInfoModel, InAndOutPointsKeepTheirOrder) {
    MediaInfoModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(testsupport::fixture("prores_std_2pcm_tc.mov"))));
    m.set_out_point(5);
    // 6 is past the out point 5, so the in point is refused and stays unset.
    m.set_in_point(6);
    EXPECT_EQ(m.error(), QStringLiteral("In point should be less or equal of Out point"));
    EXPECT_FALSE(m.in_point()->valid());
    m.reset_error();
    m.set_in_point(3);
    // 2 is before the in point 3, so the out point is refused and stays 5.
    m.set_out_point(2);
    EXPECT_EQ(m.error(), QStringLiteral("Out point should be greater or equal of In point"));
    EXPECT_EQ(m.out_point()->point(), 5u);
    EXPECT_EQ(m.in_point()->point(), 3u);
    // progress_point is the in point as a fraction of the 8-frame length: 3 / 8 = 0.375.
    EXPECT_DOUBLE_EQ(m.in_point()->progress_point(), 3.0 / 8.0);
    m.reset_in_out();
    EXPECT_FALSE(m.in_point()->valid());
    EXPECT_FALSE(m.out_point()->valid());
    m.set_in_point(6);  // with no out point any in point goes
    EXPECT_TRUE(m.in_point()->valid());
}

TEST(MediaInfoModel, DurationTextWithoutARate) {
    struct Case {
        uint32_t frames, num, den;
        const char* text;
    };
    // The last field counts leftover frames, not hundredths: 90061 at 25 fps is 3602 s (01:00:02)
    // and 11 frames. 1800 frames at 30000/1001 reads as exactly one minute, as at a whole rate of
    // 30. A zero numerator or denominator gives a zero time.
    for (const Case& c : {Case{1440, 24, 1, "1440 frames (00:01:00.00)"},
                          Case{1800, 30000, 1001, "1800 frames (00:01:00.00)"},
                          Case{90061, 25, 1, "90061 frames (01:00:02.11)"},
                          Case{10, 0, 1, "10 frames (00:00:00.00)"},
                          Case{10, 25, 0, "10 frames (00:00:00.00)"}})
        EXPECT_EQ(duration_text(c.frames, c.num, c.den).toStdString(), c.text) << c.num << "/" << c.den;
}

// A ProRes clip long enough for a range in the middle.
std::string make_clip(const std::string& dir, const std::string& name, int frames, const std::string& source) {
    const std::string path = dir + "/" + name;
    // A failed encode is recorded with EXPECT, so the test still goes on with the path.
    EXPECT_TRUE(media::make_prores(path, source, frames, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"));
    return path;
}

// ui is declared first, so it is built before the two references into its models are bound.
struct Page {
    UIManager ui;
    MediaInfoModel& media = *ui.media_info();
    BlurModel& blur = *ui.blur();
    bool open(const std::string& path) { return media.open(QString::fromStdString(path)); }
    void rect(uint x0, uint y0, uint x1, uint y1) {
        blur.set_x0(x0);
        blur.set_x1(x1);
        blur.set_y0(y0);
        blur.set_y1(y1);
    }
    // True once no job is in progress, within wait_until's 60-second default.
    bool finished() {
        return wait_until([&] { return !blur.in_progress(); });
    }
};

TEST(BlurModel, BlursTheCueRangeOnly) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("blur_model_range");
    // 25 frames, so a 10-frame cue range leaves untouched frames on both sides.
    const std::string clip = make_clip(dir, "clip.mov", 25, "testsrc2=s=320x180:r=25");
    const std::string original = dir + "/original.mov";
    // A byte copy taken before the job, kept as the reference for changed bytes, packet slots and
    // PSNR.
    ASSERT_EQ(run("cp " + shell_quote(clip) + " " + shell_quote(original)).status, 0);
    const auto before = media::frame_md5(clip);
    ASSERT_EQ(before.size(), 25u);

    Page page;
    ASSERT_TRUE(page.open(clip));
    page.rect(64, 32, 256, 160);
    // Inclusive cues 10 to 19 give the job length 10 checked below.
    page.media.set_in_point(10);
    page.media.set_out_point(19);
    std::vector<int> positions;
    QObject::connect(&page.blur, &BlurModel::position_changed, [&] { positions.push_back(page.blur.position()); });
    page.blur.apply(3);
    EXPECT_TRUE(page.blur.in_progress());
    EXPECT_EQ(page.blur.length(), 10);
    ASSERT_TRUE(page.finished());
    EXPECT_EQ(page.media.error(), QString());
    // Progress every 8 frames, then the whole.
    EXPECT_EQ(positions, (std::vector<int>{0, 8, 10}));

    const auto after = media::frame_md5(clip);
    ASSERT_EQ(after.size(), 25u);
    for (int f = 0; f < 25; ++f) {
        // Frames inside the cue range must decode differently, and every other frame must decode
        // identically.
        if (f >= 10 && f <= 19) EXPECT_NE(before[size_t(f)], after[size_t(f)]) << f;
        else EXPECT_EQ(before[size_t(f)], after[size_t(f)]) << f;
    }
    // Only bytes inside the slots of frames 10-19 moved.
    auto packets = media::video_packets(original);
    ASSERT_EQ(packets.size(), 25u);
    // Packets 10 through 19: begin + 20 is an exclusive end.
    std::vector<media::Packet> range(packets.begin() + 10, packets.begin() + 20);
    auto changed = media::changed_bytes(original, clip);
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(media::inside(changed, range));
    EXPECT_EQ(media::decode_errors(clip), "");
    // Outside the rectangle the pictures stay close to what they were.
    auto outside = media::psnr(original, media::frames(10, 20, "crop=320:32:0:0"), clip,
                               media::frames(10, 20, "crop=320:32:0:0"));
    EXPECT_GT(outside.min, 40.0);
}

TEST(BlurModel, ExportsAndInsertsPng) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("blur model png");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    // The hash shows that a PNG export leaves the movie's bytes untouched.
    const std::string sum = testsupport::sha256(mov);
    Page page;
    ASSERT_TRUE(page.open(mov));
    page.rect(10, 20, 110, 70);

    // No cue points: the frames given, into the folder given as a URL.
    const QString folder = QUrl::fromLocalFile(QString::fromStdString(dir)).toString(QUrl::FullyEncoded);
    // Frames 2 and 3, inclusive, give the two files counted below.
    page.blur.save_png(2, 3, folder);
    ASSERT_TRUE(page.finished());
    EXPECT_EQ(page.media.error(), QString());
    EXPECT_EQ(testsupport::sha256(mov), sum);
    // The page says how many files went where.
    EXPECT_EQ(page.blur.status().toStdString(), "2 PNG files written to " + dir);
    EXPECT_EQ(run("ls " + shell_quote(dir) + " | grep -c '__frame_.*\\.png$'").out, "2\n");
    for (int f : {2, 3}) {
        const std::string png = dir + "/prores_std_2pcm_tc.mov__frame_" + std::to_string(f) + ".png";
        // The rectangle 10 to 110 by 20 to 70 gives 100x50 images.
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + shell_quote(png)).out,
                  "100,50,rgb48be\n");
        // The exported region is ffmpeg's decode of the same region.
        auto p = media::psnr(png, "format=rgb24", mov,
                             "select=eq(n\\," + std::to_string(f) +
                                 "),crop=100:50:10:20,scale=in_color_matrix=bt709:in_range=tv,format=rgb24");
        EXPECT_GT(p.average, 30.0) << f;
    }

    // Insertion over the cue range 1-3.
    const std::string red = dir + "/red.png";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=100x50 -frames:v 1 -pix_fmt rgb24 " +
                  shell_quote(red))
                  .status,
              0);
    const auto before = media::frame_md5(mov);
    page.media.set_in_point(1);
    page.media.set_out_point(3);
    page.blur.apply_img(0, 0, QUrl::fromLocalFile(QString::fromStdString(red)).toString(QUrl::FullyEncoded));
    // The status is cleared as soon as the new job starts, before it finishes.
    EXPECT_EQ(page.blur.status(), QString());  // a new job forgets the last one's
    ASSERT_TRUE(page.finished());
    EXPECT_EQ(page.media.error(), QString());
    const auto after = media::frame_md5(mov);
    ASSERT_EQ(after.size(), before.size());
    for (size_t f = 0; f < after.size(); ++f) {
        if (f >= 1 && f <= 3) EXPECT_NE(before[f], after[f]) << f;
        else EXPECT_EQ(before[f], after[f]) << f;
    }
    // The middle of the region is BT.709 video-range red (10 bits: 250, 409,
    // 960) within what the slot's quantiser leaves.
    int ycc[3];
    // (60, 45) is the middle of the 10-to-110 by 20-to-70 region in frame 2.
    ASSERT_TRUE(media::ycbcr10(mov, 2, 60, 45, ycc));
    EXPECT_NEAR(ycc[0], 250, 6);
    EXPECT_NEAR(ycc[1], 409, 6);
    EXPECT_NEAR(ycc[2], 960, 6);
    EXPECT_EQ(media::decode_errors(mov), "");
}

// While a job runs on the open file nothing may take the file from under
// it: the end of a job reaches the model only through the event loop, so
// the job counts as running until the test lets events through.
TEST(BlurModel, OpenAndASecondJobAreRefusedWhileAJobRuns) {
    const std::string dir = testsupport::scratch_dir("blur_model_busy");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    Page page;
    ASSERT_TRUE(page.open(mov));
    page.rect(0, 0, 64, 64);
    // The job starts here and cannot report its end until events are processed.
    page.blur.apply(0);
    ASSERT_TRUE(page.blur.in_progress());
    // The pointer is kept to show that the refused open leaves the same info object in place.
    std::shared_ptr<orvex_media_info> info = page.media.info();

    EXPECT_FALSE(page.open(testsupport::fixture("prores_4444.mov")));
    EXPECT_EQ(page.media.error().toStdString(),
              "Failed to open: " + testsupport::fixture("prores_4444.mov") + "\nA job is running on " + mov);
    EXPECT_EQ(page.media.info(), info);
    EXPECT_EQ(page.media.file_path().toStdString(), mov);
    page.media.reset_error();

    // A second job is refused while the first runs, and the reported length stays 1.
    page.blur.save_png(1, 1, QString::fromStdString(dir));
    EXPECT_EQ(page.media.error(), QStringLiteral("A job is already running"));
    EXPECT_EQ(page.blur.length(), 1);
    page.media.reset_error();

    ASSERT_TRUE(page.finished());
    EXPECT_EQ(page.media.error(), QString());
    // Once the job has ended through the event loop, opening is allowed again.
    EXPECT_TRUE(page.open(testsupport::fixture("prores_4444.mov")));
}

// Jobs that cannot run, or whose frames were not all written, say so.
TEST(BlurModel, ReportsWhatItCouldNotDo) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("blur_model_refusals");
    const std::string mov = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    // Noise does not fit where flat grey was stored.
    const std::string flat = make_clip(dir, "flat.mov", 3, "color=c=gray:s=320x180:r=25");
    const std::string noise = dir + "/noise.png";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i "
                  "nullsrc=s=320x180,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255' -frames:v 1 "
                  "-pix_fmt rgb24 " +
                  shell_quote(noise))
                  .status,
              0);
    // Hashes taken before any case runs; no case may change either file.
    const std::string sum = testsupport::sha256(mov), flat_sum = testsupport::sha256(flat);
    struct Case {
        std::string file;
        uint x0, y0, x1, y1;
        std::function<void(BlurModel&)> start;
        std::string error;
    };
    // The cases cover the left edge past the right one, a zero-height band, a right edge past 320,
    // frame 8 of an 8-frame file, a reversed range, a negative frame, a movie given as a PNG, a
    // missing folder, and noise that cannot fit frames 0 to 2.
    const Case cases[] = {
        {mov, 100, 0, 50, 180, [](BlurModel& b) { b.apply(0); },
         "Invalid region\nLeft 100, Right 50, Top 0, Bottom 180 in a 320x180 picture"},
        {mov, 0, 90, 320, 90, [](BlurModel& b) { b.apply(0); },
         "Invalid region\nLeft 0, Right 320, Top 90, Bottom 90 in a 320x180 picture"},
        {mov, 0, 0, 400, 180, [](BlurModel& b) { b.apply(0); },
         "Invalid region\nLeft 0, Right 400, Top 0, Bottom 180 in a 320x180 picture"},
        {mov, 0, 0, 64, 64, [](BlurModel& b) { b.apply(8); }, "Invalid frame range\nFrames 8 to 8 of a file of 8 frames"},
        {mov, 0, 0, 64, 64, [](BlurModel& b) { b.save_png(3, 2, QStringLiteral("/tmp")); },
         "Invalid frame range\nFrames 3 to 2 of a file of 8 frames"},
        {mov, 0, 0, 64, 64, [](BlurModel& b) { b.apply(-1); }, "Invalid frame range\nFrames -1 to -1 of a file of 8 frames"},
        {mov, 0, 0, 64, 64, [&](BlurModel& b) { b.apply_img(0, 0, QString::fromStdString(mov)); },
         "Failed to create Processor\n" + mov + ": not a PNG file"},
        {mov, 0, 0, 64, 64, [&](BlurModel& b) { b.save_png(0, 1, QString::fromStdString(dir + "/no/such/dir")); },
         "PNG folder missing: " + dir + "/no/such/dir"},
        {flat, 0, 0, 320, 180, [&](BlurModel& b) { b.apply_img(0, 2, QString::fromStdString(noise)); },
         "3 of 3 frames failed\nframe 0: the whole picture does not fit its slot even at the coarsest scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh page for each case, so no error or job carries over to the next.
        Page page;
        ASSERT_TRUE(page.open(c.file));
        page.rect(c.x0, c.y0, c.x1, c.y1);
        c.start(page.blur);
        ASSERT_TRUE(page.finished());
        EXPECT_EQ(page.media.error().toStdString(), c.error);
    }
    EXPECT_EQ(testsupport::sha256(mov), sum);
    EXPECT_EQ(testsupport::sha256(flat), flat_sum);
}

// The rectangle reaches the video item as fractions of the picture; an
// unset right or bottom edge means the picture's own.
TEST(BlurModel, RectangleSettersAndOutline) {
    Page page;
    ASSERT_TRUE(page.open(testsupport::fixture("prores_std_2pcm_tc.mov")));
    VideoWindow view{320, 180};
    view.item->set_controller(page.media.controller());
    page.blur.set_x0(0);
    // Zero for the right and bottom edges reads back as the picture's 320 and 180.
    page.blur.set_x1(0);
    page.blur.set_y1(0);
    page.blur.set_x0(160);
    EXPECT_EQ(page.blur.x1(), 320u);
    EXPECT_EQ(page.blur.y1(), 180u);
    page.blur.set_y0(90);
    // A yellow outline along the left and top edges of the lower right
    // quarter, nothing along the picture's own border.
    auto outline = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 80; };
    QImage shot = view.grab();
    // Each edge is checked on the pixel and on one either side, allowing for where the line lands:
    // x = 160 is the left edge and y = 90 the top.
    EXPECT_TRUE(outline(shot.pixel(160, 135)) || outline(shot.pixel(159, 135)) || outline(shot.pixel(161, 135)));
    EXPECT_TRUE(outline(shot.pixel(240, 90)) || outline(shot.pixel(240, 89)) || outline(shot.pixel(240, 91)));
    // (80, 45) lies in the upper left quarter, away from any outline.
    EXPECT_FALSE(outline(shot.pixel(80, 45)));
    view.item->set_controller(nullptr);

    // Made the way QML registration makes it: no media model, no job.
    BlurModel bare;
    bare.set_x1(5);
    bare.apply(0);
    bare.save_png(0, 0, QStringLiteral("/tmp"));
    bare.abort_process();
    EXPECT_FALSE(bare.in_progress());
}

// Records the thread each call comes from.
class ThreadPlayer : public FakePlayer {
public:
    // Records the calling thread, then delegates so the call is also logged in calls.
    int show_frame(unsigned int f) override {
        threads.push_back(std::this_thread::get_id());
        return FakePlayer::show_frame(f);
    }
    std::vector<std::thread::id> threads;
};

TEST(BlurModel, AJobsEndShowsTheFrameAgainOnTheGuiThread) {
    const std::string dir = testsupport::scratch_dir("blur_model_end");
    Page page;
    ASSERT_TRUE(page.open(testsupport::fixture("prores_std_2pcm_tc.mov")));
    page.rect(0, 0, 32, 32);
    ThreadPlayer player;
    // An 8-frame player at 25/1 stands in for the file's, so the frame shown at the job's end can
    // be observed.
    page.media.controller()->set_player(&player, 8, 25, 1, 0, 0);
    page.blur.save_png(4, 5, QString::fromStdString(dir));
    ASSERT_TRUE(page.finished());
    ASSERT_EQ(player.threads.size(), 1u);
    // The single redisplay comes from the test's own thread, not the job's worker.
    EXPECT_EQ(player.threads[0], std::this_thread::get_id());
    EXPECT_EQ(player.calls.back(), "show 0");
    // player is a local declared after page and goes first, so the controller lets go of it here.
    page.media.controller()->set_player(nullptr, 1, 0, 1, 0, 0);
}

// Tearing the interface down while a job runs ends the job before the
// models it reports to go.
TEST(BlurModel, DestroyedWhileAJobRuns) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("blur_model_teardown");
    // A 60-frame 640x360 clip, so that a whole-clip export is still running when the page is
    // destroyed.
    const std::string clip = make_clip(dir, "long.mov", 60, "testsrc2=s=640x360:r=25");
    for (int round = 0; round < 3; ++round) {
        auto page = std::make_unique<Page>();
        ASSERT_TRUE(page->open(clip));
        page->rect(0, 0, 640, 360);
        page->blur.save_png(0, 59, QString::fromStdString(dir));
        ASSERT_TRUE(page->blur.in_progress());
        // Rounds wait 0, 20 and 40 ms, so the teardown lands at different points of the job.
        if (round > 0) QTest::qWait(round * 20);
        // Destroys the whole page while the export is in progress.
        page.reset();
    }
    // The file is whole: a blur over the whole clip was never started.
    EXPECT_EQ(media::decode_errors(clip), "");
}

}  // namespace
