// The metadata editor's model: its state without a file, its refusals, and
// files it saves read back by mediainfo and ffprobe with the media bytes
// untouched. probe meta drives the model as the page does.
// Before Qt, whose "slots" keyword is a macro.
#include "support/media_checks.h"
#include "support/test_support.h"

#include "meta_model.h"
#include "meta_values.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>

#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace {

using testsupport::shell_quote;

// Runs the probe's meta command on one file and returns its exit status and output, with a 300
// second limit. The keys are not quoted, so space-separated keys arrive as separate arguments.
// as_user is put in front of the command unchanged, so any user-switching prefix it holds must end
// in a space.
testsupport::RunResult probe_meta(const std::string& file, const std::string& keys, const std::string& as_user = "") {
    return testsupport::run(as_user + shell_quote(testsupport::probe_path()) + " meta " + shell_quote(file) + " " + keys, 300);
}

std::string mediainfo_field(const std::string& path, const std::string& field) {
    // Asks mediainfo for one video-stream field through an output template. The output ends in a
    // line break, which the loop strips so the result can be compared exactly. A field the file
    // lacks gives an empty string, as the MaxCLL check after removal relies on.
    auto r = testsupport::run("mediainfo --Output='Video;%" + field + "%' " + shell_quote(path), 60);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

// Jobs report their end through queued events, so this pumps the event loop in 20 ms slices until
// both job flags drop or two minutes (120000 ms) pass.
void wait_for_jobs(MetaModel& m) {
    QElapsedTimer t;
    t.start();
    while ((m.in_progress() || m.tc_in_progress()) && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass delivers anything posted after the last flag cleared, such as a final error
    // text.
    QCoreApplication::processEvents();
}

TEST(MetaModel, WithoutAFile) {
    MetaModel m;
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(m.timecode(), "00:00:00:00");
    EXPECT_EQ(m.timebase(), "0") << "no division by the zero denominator";
    EXPECT_EQ(m.gamma(), "1.80");
    // Each of these chromaticity and luminance texts shows zero with four decimals when no file is
    // open.
    for (const QString& t : {m.red_x(), m.wp_y(), m.max_luma(), m.mxf_green_x(), m.mxf_wp_x(), m.mxf_min_luma()})
        EXPECT_EQ(t, "0.0000");
    // With no file the timebase is 0, and the validator uses the timecode pattern built for that
    // timebase.
    EXPECT_EQ(m.validator().pattern().toStdString(), timecode_pattern(0));
    EXPECT_FALSE(m.have_reel());
    EXPECT_EQ(m.max_reel_length(), 0);
    EXPECT_EQ(m.mxf_depth(), -1);
    EXPECT_FALSE(m.mxf_primaries_valid());
    // Setters through the code tables.
    m.set_nclc_primaries(11);
    EXPECT_EQ(m.nclc_primaries(), 2) << "an index past the list stores Unspecified";
    m.set_fiel(3);
    EXPECT_EQ(m.fiel(), 3);
    // A negative index is stored as 0.
    m.set_adhr_profile(-5);
    EXPECT_EQ(m.adhr_profile(), 0);
    // Commands without a file change nothing and say nothing.
    m.add_nclc();
    m.apply_file_data();
    m.apply_frame_data();
    EXPECT_FALSE(m.have_nclc());
    EXPECT_FALSE(m.in_progress());
    // MXF range slots act on the record whatever the container.
    m.fix_mxf_range();
    // Fixing the range with no file still fills in an 8-bit record, whose white reference is 255.
    EXPECT_EQ(m.mxf_depth(), 8);
    EXPECT_EQ(m.mxf_white_ref(), 255);
    // Range 1 at depth 8 moves the black reference to 16.
    m.update_range(1);
    EXPECT_EQ(m.mxf_black_ref(), 16);
    EXPECT_EQ(m.mxf_range(), 1);
}

TEST(MetaModel, OpensAQuickTimeFileAndCountsReelRoomInBytes) {
    std::string dir = testsupport::scratch_dir("meta_model_open");
    std::string file = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    const std::string sha = testsupport::sha256(file);
    MetaModel m;
    // Counts valid_changed emissions, and opening a file must produce at least two of them.
    QSignalSpy opened(&m, &MetaModel::valid_changed);
    ASSERT_TRUE(m.open(QString::fromStdString("file://" + file)));
    EXPECT_EQ(m.file_path().toStdString(), file);
    EXPECT_TRUE(m.valid());
    EXPECT_TRUE(m.is_mov());
    EXPECT_FALSE(m.is_mxf());
    EXPECT_TRUE(m.is_prores());
    EXPECT_TRUE(m.have_tc());
    EXPECT_FALSE(m.audio_tracks().isEmpty());
    EXPECT_GE(opened.count(), 2);
    // Typed text is UTF-8 in the file: the room shrinks by bytes.
    if (!m.have_reel()) {
        ASSERT_TRUE(m.can_add_reel());
        m.add_reel();
        ASSERT_TRUE(m.error().isEmpty()) << m.error().toStdString();
    }
    ASSERT_TRUE(m.have_reel());
    // The room reported must fit in 65535 bytes.
    const qlonglong room = m.max_reel_length();
    EXPECT_LE(room, 65535);
    const int before = m.reel_name().toUtf8().size();
    m.set_reel_name(QString::fromUtf8("\xc3\xa4\xc3\xa4"));  // two characters, four bytes
    EXPECT_EQ(m.reel_name(), QString::fromUtf8("\xc3\xa4\xc3\xa4"));
    // The room counts the name's bytes plus the free space beside it, so retyping the name leaves
    // the total unchanged.
    EXPECT_EQ(m.max_reel_length(), room) << "name bytes plus free space stay the same";
    (void)before;
    m.eject();
    EXPECT_FALSE(m.valid());
    EXPECT_TRUE(m.file_path().isEmpty());
    EXPECT_FALSE(m.is_mov());
    // Nothing reached the file: every change waits for an apply.
    MetaModel fresh;
    ASSERT_TRUE(fresh.open(QString::fromStdString(file)));
    // A second model reads the file from disk, so it sees only what was applied; the typed name
    // never was.
    EXPECT_FALSE(fresh.have_reel() && fresh.reel_name() == QString::fromUtf8("\xc3\xa4\xc3\xa4"));
    (void)sha;
}

TEST(MetaModel, FailedOpenSaysWhy) {
    MetaModel m;
    EXPECT_FALSE(m.open("/no/such/file.mov"));
    // The reason follows the first line, and the path is kept so the message can name it.
    EXPECT_TRUE(m.error().startsWith("Failed to open: /no/such/file.mov\n")) << m.error().toStdString();
    EXPECT_EQ(m.file_path(), "/no/such/file.mov");
    EXPECT_FALSE(m.valid());
}

// While a frame-header or timecode job runs, nothing else writes the file.
TEST(MetaModel, RefusesWritesWhileAJobRuns) {
    std::string dir = testsupport::scratch_dir("meta_model_busy");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    MetaModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(file)));
    ASSERT_TRUE(m.can_add_nclc());
    // UI index 7 is later read back as stored code 9 through ui_to_primaries.
    m.set_prores_primaries(7);
    m.apply_frame_data();
    // The job must still be running here, or the refusals below would not be tested.
    ASSERT_TRUE(m.in_progress()) << m.error().toStdString();
    const bool had_nclc = m.have_nclc();
    m.add_nclc();
    EXPECT_TRUE(m.error().startsWith("A frame header or timecode job is running")) << m.error().toStdString();
    EXPECT_EQ(m.have_nclc(), had_nclc);
    m.reset_error();
    // A timecode rewrite is refused too, and its own flag stays down.
    m.apply_tc_data();
    EXPECT_FALSE(m.error().isEmpty());
    EXPECT_FALSE(m.tc_in_progress()) << "no second job over a running one";
    m.reset_error();
    m.apply_frame_data();
    EXPECT_TRUE(m.error().startsWith("A frame header or timecode job is running"));
    // The job has to finish before a second model reads the header it wrote.
    wait_for_jobs(m);
    EXPECT_FALSE(m.in_progress());
    MetaModel fresh;
    ASSERT_TRUE(fresh.open(QString::fromStdString(file)));
    EXPECT_EQ(ui_to_primaries(fresh.prores_primaries()), 9u);
}

// A job's end as the editor reports it: completion clears its flag only;
// a cancelled or failed job also says how far it got.
TEST(MetaModel, JobEndsReachTheGuiThread) {
    // The sign of code picks success or failure and its size picks the job: 1 and -1 are the
    // frame-header patch, 2 and -2 the timecode rewrite.
    struct Case { int code; bool header; bool error; };
    for (const Case& c : {Case{1, true, false}, Case{-1, true, true}, Case{2, false, false}, Case{-2, false, true}}) {
        std::string dir = testsupport::scratch_dir("meta_model_ends");
        std::string file = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
        MetaModel m;
        ASSERT_TRUE(m.open(QString::fromStdString(file)));
        QSignalSpy progress(&m, &MetaModel::in_progress_changed);
        // Calling flush directly stands for a job's end. Its report is posted to the GUI thread,
        // so no signal fires before events are processed.
        m.flush(c.code);
        EXPECT_EQ(progress.count(), 0) << "the flag changes on the GUI thread";
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.count(), 1) << c.code;
        EXPECT_EQ(!m.error().isEmpty(), c.error) << c.code << " " << m.error().toStdString();
        if (c.error) {
            // No frames were ever counted here, so the progress part reads 0 of 0.
            EXPECT_TRUE(m.error().contains("stopped before its end: 0 of 0 frames written")) << m.error().toStdString();
            EXPECT_TRUE(m.error().startsWith(c.header ? "Frame header patch" : "Timecode rewrite"));
        }
    }
}

// The model goes while its job runs: the job ends first.
TEST(MetaModel, GoesAwayWhileAJobRuns) {
    std::string dir = testsupport::scratch_dir("meta_model_gone");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    const std::string sha = testsupport::sha256(file);
    {
        // The model lives in this block, so its destructor runs at the closing brace while the
        // second frame-header job may still be writing.
        auto m = std::make_unique<MetaModel>();
        ASSERT_TRUE(m->open(QString::fromStdString(file)));
        m->apply_frame_data();
        // A cancel followed by a new apply checks that a restarted job is also ended when the
        // model goes.
        m->cancel_frame_data();
        m->apply_frame_data();
    }
    QCoreApplication::processEvents();
    MetaModel fresh;
    // If a job were cut off mid-write the file could fail to open; opening it checks it is whole.
    EXPECT_TRUE(fresh.open(QString::fromStdString(file))) << "the file is whole";
}

TEST(MetaModel, AtomCommandsIgnoreMxfAndTimecodeAt25DropsNoFrames) {
    std::string dir = testsupport::scratch_dir("meta_model_mxf");
    std::string file = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    const std::string sha = testsupport::sha256(file);
    MetaModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(file)));
    EXPECT_TRUE(m.is_mxf());
    EXPECT_FALSE(m.is_mov());
    // These QuickTime atom commands do nothing on an MXF file, leave no error and change no byte.
    m.add_nclc();
    m.add_timecode();
    m.move_headers();
    EXPECT_FALSE(m.have_nclc());
    EXPECT_TRUE(m.error().isEmpty());
    EXPECT_EQ(testsupport::sha256(file), sha);

    std::string mov = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    MetaModel q;
    ASSERT_TRUE(q.open(QString::fromStdString(mov)));
    // Only timebases 30 and 60 allow a drop-frame timecode. At any other base, 25 for example, the
    // flag stays 0 and cannot be set.
    if (q.timebase() != "30" && q.timebase() != "60") {
        EXPECT_EQ(q.drop_flag(), 0);
        EXPECT_FALSE(q.can_set_drop_flag());
    }
    // The reverse holds too: an MXF metadata item cannot be added to a QuickTime file.
    q.add_mxf_md();
    EXPECT_FALSE(q.have_mxf_md()) << "MXF items only for an MXF file";
}

// Refusals leave the file byte for byte and say why.
TEST(MetaModelFiles, RefusalsLeaveTheFileAsItWas) {
    std::string dir = testsupport::scratch_dir("meta_model_refusals");
    // status and first_line are the probe's exit code and the start of its output. In these rows,
    // refusals after parsing exit 1 with a quoted key, and keys rejected for this file exit 2 with
    // an unquoted one.
    struct Case { const char* fixture; std::string keys; int status; const char* first_line; };
    // The mixed row shows that one bad value refuses the whole batch, so the valid keys before it
    // are not written either.
    const Case cases[] = {
        {"prores_lt_faststart.mov", "nclc=1,1,1", 1, "Not Enough space to add NCLC atom"},
        {"prores_lt_faststart.mov", "move=no mdcv=13250,34500,7500,3000,34000,16000,15635,16450,10000000,50", 1,
         "Not Enough space to add MDCV atom"},
        {"prores_std_free.mov", "gama=32768.00", 1, "Gamma 32768.00 is out of range"},
        {"prores_proxy_pcm_tc.mov", "tc=00:00:00:99", 1, "Invalid value for \"tc\""},
        {"prores_proxy_pcm_tc.mov", "mdcv=1,1,1,1,1,1,1,1,1,1 clap=1,1,1,1 nclc=1,1,1 reel=x tc=24:00:00:00", 1,
         "Invalid value for \"tc\""},
        // A file without a timecode track: its text is refused before the track is added.
        {"prores_std_free.mov", "tc=00:00:00:99", 2, "Invalid value for tc"},
        {"prores_std_free.mov", "prores=3,1,1", 2, "Invalid value for prores"},
        {"mxf_prores_op1a.mxf", "nclc=1,1,1", 2, "Invalid value for nclc"},
        {"mxf_prores_op1a.mxf", "mxf.display=-", 2, "Invalid value for mxf.display"},
    };
    for (const Case& c : cases) {
        std::string file = dir + "/" + c.fixture;
        // Each row copies the fixture anew, so no row sees changes from the one before.
        testsupport::run("cp " + shell_quote(testsupport::fixture(c.fixture)) + " " + shell_quote(file));
        const std::string sha = testsupport::sha256(file);
        auto r = probe_meta(file, c.keys);
        EXPECT_EQ(r.status, c.status) << c.keys << "\n" << r.out;
        // rfind at position 0 is a starts-with test on the whole output.
        EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << c.keys << "\n" << r.out;
        EXPECT_EQ(testsupport::sha256(file), sha) << c.keys;
    }
}

TEST(MetaModelFiles, ReadOnlyFileIsRefused) {
    std::string dir = testsupport::scratch_dir("meta_model_read_only");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    // The prefix runs the probe as a user who cannot write the file.
    const std::string as_user = testsupport::read_only_for(dir, file);
    const std::string sha = testsupport::sha256(file);
    auto r = probe_meta(file, "nclc=1,1,1 prores=9,16,9", as_user);
    // Exit codes 126 and 127 come from the shell when the command cannot be run or found, so the
    // test is skipped, not failed.
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the probe cannot be run as another user here";
    // The output is exactly two lines: the message, then the path with its cause.
    EXPECT_EQ(r.out, "Video file is read-only\n" + file + ": read-only\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::sha256(file), sha);
}

// Bytes that changed lie outside every stored frame, or (for a frame-header
// patch) in bytes 20..24 of a frame counted from its size word. The file
// may grow behind its old end (a new timecode sample).
void expect_only_headers_changed(const std::string& before, const std::string& after, bool frame_headers) {
    // Frame positions and sizes are taken from the unchanged copy, because a save may move the
    // file's layout only outside the frames.
    const auto packets = media::video_packets(before);
    ASSERT_FALSE(packets.empty());
    const auto bytes = testsupport::read_file(before);
    // An offset past the old end belongs to no packet, so grown bytes such as a new timecode
    // sample pass unchecked.
    for (uint64_t o : media::changed_bytes(before, after)) {
        for (const auto& p : packets) {
            if (o < p.pos || o >= p.pos + p.size) continue;
            // The frame starts 4 bytes before its "icpf" (behind a KLV key in MXF).
            uint64_t start = p.pos;
            // Looks for the frame marker within the packet's first 64 bytes. For a QuickTime frame
            // at 1000, the marker sits at 1004, so start is 1000 and only bytes 1020 to 1024 may
            // change.
            for (uint64_t i = p.pos; i + 4 <= std::min<uint64_t>(p.pos + 64, bytes.size()); ++i)
                if (std::memcmp(&bytes[i], "icpf", 4) == 0) {
                    start = i - 4;
                    break;
                }
            // Any changed byte inside a frame fails, unless this is a frame-header patch and the
            // byte lies in that five-byte window.
            EXPECT_TRUE(frame_headers && o >= start + 20 && o < start + 25) << "byte " << o << " of a frame changed";
        }
    }
    // The pictures still decode.
    auto err = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(after) + " -f null - 2>&1", 120);
    EXPECT_EQ(err.out, "");
}

TEST(MetaModelFiles, QuickTimeValuesReadBackByOutsideTools) {
    REQUIRE_TOOL("mediainfo");
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_model_mov");
    struct Case { const char* fixture; const char* extra; };
    // Three layouts are covered: a free atom, a fast-start file and a movie header at the end. The
    // fast-start file lacks room for new atoms without move=yes, as the refusal table shows.
    for (const Case& c : {Case{"prores_std_free.mov", ""}, Case{"prores_lt_faststart.mov", "move=yes "},
                          Case{"prores_hq_moov_end.mov", ""}}) {
        SCOPED_TRACE(c.fixture);
        std::string file = testsupport::scratch_copy(c.fixture, dir);
        std::string original = dir + "/original_" + c.fixture;
        testsupport::run("cp " + shell_quote(file) + " " + shell_quote(original));
        const std::string keys =
            std::string(c.extra) +
            "nclc=9,16,9 gama=2.40 fiel=1 pasp=4,3 clli=1000,400 "
            "mdcv=8500,39850,6550,2300,35400,14600,15635,16450,10000000,50 tc=01:00:00:10 reel=Take_\xc3\xa9";
        auto r = probe_meta(file, keys);
        ASSERT_EQ(r.status, 0) << r.out;
        // The probe echoes each key it wrote back in order, one per line, after reading the file
        // again.
        EXPECT_EQ(r.out,
                  "nclc=9,16,9\ngama=2.40\nfiel=1\npasp=4,3\nclli=1000,400\n"
                  "mdcv=8500,39850,6550,2300,35400,14600,15635,16450,10000000,50\ntc=01:00:00:10\n"
                  "reel=Take_\xc3\xa9\n");
        // Codes 9, 16 and 9 are BT.2020 primaries, the PQ transfer and the BT.2020 non-constant
        // matrix.
        EXPECT_EQ(mediainfo_field(file, "colour_primaries"), "BT.2020");
        EXPECT_EQ(mediainfo_field(file, "transfer_characteristics"), "PQ");
        EXPECT_EQ(mediainfo_field(file, "matrix_coefficients"), "BT.2020 non-constant");
        // Luminance is stored in 0.0001 cd/m2 steps, so 10000000 reads as 1000 and 50 as 0.0050.
        EXPECT_EQ(mediainfo_field(file, "MasteringDisplay_Luminance"), "min: 0.0050 cd/m2, max: 1000 cd/m2");
        EXPECT_EQ(mediainfo_field(file, "MaxCLL"), "1000 cd/m2");
        EXPECT_EQ(mediainfo_field(file, "Gamma"), "2.400");
        auto tags = testsupport::run("ffprobe -v error -show_streams " + shell_quote(file), 60).out;
        EXPECT_NE(tags.find("TAG:timecode=01:00:00:10"), std::string::npos) << tags;
        EXPECT_NE(tags.find("TAG:reel_name=Take_\xc3\xa9"), std::string::npos) << tags;
        expect_only_headers_changed(original, file, false);

        // Removing reads back as absent and leaves the media alone too.
        r = probe_meta(file, "nclc=- gama=- fiel=- pasp=- clli=- mdcv=- reel=-");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "nclc=-\ngama=-\nfiel=-\npasp=-\nclli=-\nmdcv=-\nreel=-\n");
        EXPECT_EQ(mediainfo_field(file, "MaxCLL"), "");
        // The comparison is against the original again, so removal also leaves every frame
        // untouched.
        expect_only_headers_changed(original, file, false);
    }
}

TEST(MetaModelFiles, FrameHeadersPatchedInEveryFrame) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_model_prores");
    for (const char* fixture : {"prores_std_free.mov", "mxf_prores_op1a.mxf"}) {
        SCOPED_TRACE(fixture);
        std::string file = testsupport::scratch_copy(fixture, dir);
        std::string original = dir + "/original_" + fixture;
        testsupport::run("cp " + shell_quote(file) + " " + shell_quote(original));
        // Transfer code 18 is HLG, which ffprobe names arib-std-b67.
        auto r = probe_meta(file, "prores=9,18,9");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "prores=9,18,9\n");
        auto frames = testsupport::run("ffprobe -v error -select_streams v:0 -show_frames -show_entries "
                                       "frame=color_primaries,color_transfer -of csv=p=0 " + shell_quote(file), 120).out;
        std::istringstream lines(frames);
        std::string line;
        int n = 0;
        while (std::getline(lines, line)) {
            // Each decoded frame reports its own header, so every line must carry the new values.
            EXPECT_EQ(line, "bt2020,arib-std-b67") << "frame " << n;
            ++n;
        }
        // More than one frame must be checked for the patch to count as reaching every frame.
        EXPECT_GT(n, 1);
        // Here changes are allowed in the frame-header window.
        expect_only_headers_changed(original, file, true);
    }
}

TEST(MetaModelFiles, MxfDescriptorReadBackByOutsideTools) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_model_mxf_files");
    for (const char* fixture : {"mxf_prores_op1a.mxf", "mxf_dnxhr_opatom.mxf"}) {
        SCOPED_TRACE(fixture);
        std::string file = testsupport::scratch_copy(fixture, dir);
        std::string original = dir + "/original_" + fixture;
        testsupport::run("cp " + shell_quote(file) + " " + shell_quote(original));
        // The display list pairs green, blue, then red chromaticities, each in 0.00002 units.
        const std::string keys =
            "mxf.primaries=3 mxf.transfer=9 mxf.matrix=5 mxf.display=8500,39850,6550,2300,35400,14600 "
            "mxf.white_point=15635,16450 mxf.luma=10000000,50 mxf.range=0";
        auto r = probe_meta(file, keys);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("mxf.primaries=3\nmxf.transfer=9\nmxf.matrix=5\n"
                             "mxf.display=8500,39850,6550,2300,35400,14600\nmxf.white_point=15635,16450\n"
                             "mxf.luma=10000000,50\nmxf.range=0\n"),
                  std::string::npos)
            << r.out;
        auto s = testsupport::run("ffprobe -v error -select_streams v:0 -show_streams " + shell_quote(file), 60).out;
        // Red x 35400 reads back over 50000, which is 0.708.
        EXPECT_NE(s.find("red_x=35400/50000"), std::string::npos) << s;
        EXPECT_NE(s.find("max_luminance=10000000/10000"), std::string::npos) << s;
        // The DNxHR file is checked through ffprobe's stream fields, and the ProRes one through
        // mediainfo. Range 0 reads back as full (pc) range.
        if (std::string(fixture).find("dnxhr") != std::string::npos) {
            EXPECT_NE(s.find("color_primaries=bt2020"), std::string::npos) << s;
            EXPECT_NE(s.find("color_transfer=smpte2084"), std::string::npos);
            EXPECT_NE(s.find("color_range=pc"), std::string::npos);
        } else {
            EXPECT_EQ(mediainfo_field(file, "colour_primaries"), "BT.2020");
            EXPECT_EQ(mediainfo_field(file, "transfer_characteristics"), "PQ");
        }
        expect_only_headers_changed(original, file, false);
    }
}

}  // namespace

namespace {

// A write the interface cannot make says why on the line under its
// message, not just "writing failed": here the file may be written by the
// user but its folder not, so the undo journal cannot be made beside it.
TEST(MetaModelFiles, AFailedWriteNamesItsCause) {
    std::string dir = testsupport::scratch_dir("meta_model_folder_locked");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    // An empty prefix means the probe cannot be run as another user.
    const std::string as_user = testsupport::read_only_for(dir, file);
    if (as_user.empty()) GTEST_SKIP() << "needs root to run the probe as another user";
    // The file is the user's to write; the folder is not.
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string sha = testsupport::sha256(file);
    auto r = probe_meta(file, "nclc=1,1,1", as_user);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the probe cannot be run as another user here";
    // The second line names the folder and the journal, not a general write failure.
    EXPECT_EQ(r.out, "Failed to save video file\n" + file + ": the folder " + dir +
                         " is not writable, so the undo journal cannot be made there\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::sha256(file), sha);
    // Gives the folder back write access for everyone once the check is done.
    chmod(dir.c_str(), 0777);
}

}  // namespace

namespace {

// On a full disk the undo journal cannot take the bytes a save would
// change: nothing is written and the line says the disk is full.
TEST(MetaModelFiles, AFullDiskIsNamedAsTheCause) {
    const std::string dir = testsupport::scratch_dir("meta_model_full_disk");
    const std::string mnt = dir + "/mnt";
    testsupport::run("mkdir -p " + shell_quote(mnt));
    // A 1 MiB tmpfs needs mount rights, and the test is skipped without them.
    if (testsupport::run("mount -t tmpfs -o size=1m tmpfs " + shell_quote(mnt) + " 2>&1", 30).status != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    const std::string file = mnt + "/clip.mov";
    // dd fills the disk until it fails, and true keeps that expected failure from failing the
    // command.
    ASSERT_EQ(testsupport::run("cp " + shell_quote(testsupport::fixture("prores_std_free.mov")) + " " +
                               shell_quote(file) + " && (dd if=/dev/zero of=" + shell_quote(mnt + "/filler") +
                               " bs=4k 2>/dev/null; sync; true)",
                               60)
                  .status,
              0);
    const std::string sha = testsupport::sha256(file);
    {
        MetaModel m;
        ASSERT_TRUE(m.open(QString::fromStdString(file)));
        // Flipping between 0 and 1 makes sure the primaries really change, whatever the file held.
        m.set_nclc_primaries(m.nclc_primaries() == 0 ? 1 : 0);
        m.set_gamma(QStringLiteral("2.40"));
        // The file-data apply reports its result at once. The error has no trailing line break,
        // and no status text is left.
        m.apply_file_data();
        EXPECT_EQ(m.error().toStdString(),
                  "Failed to save video file\n" + file + ": no space left on the device");
        EXPECT_EQ(m.status(), QString());
    }
    // The file is unchanged, since the journal had no room before anything was written.
    EXPECT_EQ(testsupport::sha256(file), sha);
    // Unmounting gets rid of the filler and the copy with the tmpfs.
    testsupport::run("umount " + shell_quote(mnt), 30);
}

}  // namespace
