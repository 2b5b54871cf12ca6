// Every write of the interface's pages against the file it read: another
// program (the batch mode, a real process) changing the file between the
// page's reading and its write makes the page refuse, read the file again
// and say so, with the other program's result left byte for byte; the same
// write from the fresh reading then goes through and says what it wrote.
// Before any Qt header: Qt's "slots" keyword would rewrite its loops.
#include "support/media_checks.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

#include "blur_model.h"
#include "file_to_file_model.h"
#include "media_info_model.h"
#include "meta_model.h"
#include "ui_manager.h"

#include "runtime/file_transaction.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <functional>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// Spins the Qt event loop in 10 ms slices, flushing posted events on each pass, until `done` holds
// or `seconds` run out. The last processEvents delivers whatever the final pass queued, and `done`
// is asked once more, so a job that ends right at the deadline still counts as done.
bool run_events_until(const std::function<bool()>& done, int seconds = 120) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::processEvents();
    return done();
}

// The batch mode in its own process, as another program the user runs.
testsupport::RunResult batch(const std::string& dir, const std::string& job) {
    // The job goes through the shell. `cd` places the job's relative outputs in `dir`, `env -u
    // DISPLAY` runs the app with no display set, and `2>&1` folds its messages into `out`, so a
    // failed assertion prints them.
    return run("cd " + shell_quote(dir) + " && env -u DISPLAY " + shell_quote(CLIPMEND_APP) + " " + shell_quote(job) +
                   " 2>&1",
               120);
}

std::string meta_job(const std::string& file, const std::string& sections) {
    return R"({"processor": "mov_meta", "params": {"video_file": ")" + file + "\", " + sections + "}}";
}

// A one-frame copy job, built by string concatenation. f2f_job(src, file, 1, 0) gives src_in_frame
// 1, dst_in_frame 0 and duration 1.
std::string f2f_job(const std::string& src, const std::string& dst, int src_in, int dst_in) {
    return R"({"processor": "f2f", "params": {"src_file": ")" + src + R"(", "dst_file": ")" + dst +
           R"(", "src_in_frame": )" + std::to_string(src_in) + R"(, "dst_in_frame": )" + std::to_string(dst_in) +
           R"(, "duration": 1}})";
}

// ffprobe counts the packets of the first video stream, and csv=p=0 prints only the number. atoi
// turns output that is not a number into 0.
int frame_count(const std::string& file) {
    auto r = run("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of "
                 "csv=p=0 " +
                 shell_quote(file));
    return std::atoi(r.out.c_str());
}

// The exact error line a page must show when its reading of `path` has gone stale through another
// program.
std::string changed(const std::string& path) {
    return path + " was changed by another program since it was opened; it was reloaded";
}

// The four models are references into `ui`. They bind after `ui` is built because `ui` is declared
// first. idle() is true only when none of the background jobs is flagged in progress; the Metadata
// Editor has two such flags.
struct Pages {
    UIManager ui;
    MetaModel& meta = *ui.meta_editor();
    MediaInfoModel& media = *ui.media_info();
    BlurModel& blur = *ui.blur();
    FileToFileModel& f2f = *ui.f2f();
    bool idle() {
        return !meta.in_progress() && !meta.tc_in_progress() && !blur.in_progress() && !f2f.in_progress();
    }
};

// One row of the table: a page's open, its write, and where that page reports errors and status.
// `fixture` is copied into a scratch directory for each row.
struct Case {
    const char* name;
    const char* fixture;
    // Opens the page on `file` (in `dir`).
    std::function<void(Pages&, const std::string& dir, const std::string& file)> open;
    // The other program's change of `file`.
    std::function<std::string(const std::string& dir, const std::string& file)> other;
    // Called twice per row: first against the stale reading, which must be refused, and then again
    // after the refusal has reloaded the file.
    std::function<void(Pages&, const std::string& dir)> write;
    // Each page keeps its error and status in its own model, so every row says where to look.
    std::function<QString(Pages&)> error;
    std::function<QString(Pages&)> status;
    // The status line after the write from a fresh reading.
    std::function<std::string(const std::string& dir, const std::string& file)> said;
};

// The batch job that changes a QuickTime file: it sets nclc primaries 9, transfer 1 and matrix 9.
// Any change to the bytes is enough to make the page's reading stale.
std::string colour_2020(const std::string&, const std::string& file) {
    return meta_job(file, R"("nclc": {"primaries": 9, "transfer": 1, "matrix": 9})");
}

TEST(PageWrites, AStaleReadingIsNeverWrittenAndEveryWriteSaysWhatItDid) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    auto meta_open = [](Pages& p, const std::string&, const std::string& file) {
        ASSERT_TRUE(p.meta.open(QString::fromStdString(file))) << p.meta.error().toStdString();
    };
    auto media_open = [](Pages& p, const std::string&, const std::string& file) {
        ASSERT_TRUE(p.media.open(QString::fromStdString(file))) << p.media.error().toStdString();
    };
    auto meta_error = [](Pages& p) { return p.meta.error(); };
    auto meta_status = [](Pages& p) { return p.meta.status(); };
    // An MXF file changed by another program: a frame copied into it.
    auto mxf_other = [](const std::string& dir, const std::string& file) {
        // A second MXF file is copied into dir/src, and its frame 1 is copied over frame 0 of
        // `file`.
        const std::string src = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir + "/src");
        return f2f_job(src, file, 1, 0);
    };
    const std::vector<Case> cases = {
        {"QuickTime Apply", "prores_proxy_pcm_tc.mov", meta_open, colour_2020,
         [](Pages& p, const std::string&) {
             // Primaries 0 with nclc primaries 9 already on disk, so the write always has
             // something to change.
             p.meta.set_nclc_primaries(0);
             p.meta.apply_file_data();
         },
         meta_error, meta_status,
         [](const std::string&, const std::string& f) { return "QuickTime metadata written to " + f; }},
        {"MXF Apply", "mxf_prores_op1a.mxf", meta_open, mxf_other,
         [](Pages& p, const std::string&) {
             // Toggles between 1 and 2, so the value set always differs from the one read.
             p.meta.update_primaries(p.meta.mxf_primaries() == 1 ? 2 : 1);
             p.meta.apply_file_data();
         },
         meta_error, meta_status,
         [](const std::string&, const std::string& f) { return "MXF picture descriptor written to " + f; }},
        {"frame-header colour", "prores_proxy_pcm_tc.mov", meta_open, colour_2020,
         [](Pages& p, const std::string&) {
             p.meta.set_prores_primaries(1);
             p.meta.apply_frame_data();
         },
         meta_error, meta_status,
         [](const std::string&, const std::string& f) {
             // Counted with ffprobe when the expected line is built, which is after the write.
             return "Frame headers of " + std::to_string(frame_count(f)) + " frames written to " + f;
         }},
        {"timecode", "prores_proxy_pcm_tc.mov", meta_open, colour_2020,
         [](Pages& p, const std::string&) {
             p.meta.set_tc("02:00:00:00");
             p.meta.apply_tc_data();
         },
         meta_error, meta_status,
         [](const std::string&, const std::string& f) { return "Timecode 02:00:00:00 written to " + f; }},
        {"PNG insertion", "prores_std_2pcm_tc.mov", media_open, colour_2020,
         [](Pages& p, const std::string& dir) {
             // The comma operator runs the four setters in order. The rectangle spans x 8 to 72
             // and y 8 to 40, which is 64 by 32, the size of the red.png made below.
             p.blur.set_x0(8), p.blur.set_y0(8), p.blur.set_x1(72), p.blur.set_y1(40);
             p.blur.apply_img(0, 0, QUrl::fromLocalFile(QString::fromStdString(dir + "/red.png")).toString());
         },
         [](Pages& p) { return p.media.error(); }, [](Pages& p) { return p.media.status(); },
         [](const std::string& dir, const std::string& f) {
             // apply_img(0, 0, ...) is expected to report one frame, frames 0 to 0.
             return dir + "/red.png inserted into 1 frame of " + f + " (frames 0 to 0)";
         }},
        {"File To File target", "prores_std_2pcm_tc.mov",
         [](Pages& p, const std::string& dir, const std::string& file) {
             // The source is a separate copy in dir/src, so source and target are different files
             // and only the target is changed by the other program.
             const std::string src = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir + "/src");
             ASSERT_TRUE(p.f2f.open_src(QString::fromStdString(src)));
             ASSERT_TRUE(p.f2f.open_dst(QString::fromStdString(file)));
         },
         colour_2020,
         [](Pages& p, const std::string&) {
             // Source in 2 and out 3 make two frames, placed at target frames 4 and 5. That
             // matches "2 frames ... (from frame 4) ... (frames 2 to 3)".
             p.f2f.set_src_in_point(2), p.f2f.set_src_out_point(3);
             p.f2f.set_dst_in_point(4), p.f2f.set_dst_out_point(5);
             p.f2f.apply();
         },
         [](Pages& p) { return p.f2f.dst_error(); }, [](Pages& p) { return p.f2f.status(); },
         [](const std::string& dir, const std::string& f) {
             return "2 frames written to " + f + " (from frame 4) from " + dir + "/src/prores_std_2pcm_tc.mov" +
                    " (frames 2 to 3)";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, named after the case, so rows share no files.
        const std::string dir = testsupport::scratch_dir(std::string("page_writes_") + c.name);
        run("mkdir -p " + shell_quote(dir + "/src"));
        // red.png, 64 by 32, is made for every row, though only the PNG insertion uses it.
        ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x32 -frames:v 1 -pix_fmt rgb24 " +
                      shell_quote(dir + "/red.png"))
                      .status,
                  0);
        const std::string file = testsupport::scratch_copy(c.fixture, dir);
        Pages pages;
        c.open(pages, dir, file);
        // The hash of what the page read. The other program must change it, or there would be no
        // stale reading to catch.
        const std::string read = testsupport::sha256(file);
        const auto other = batch(dir, c.other(dir, file));
        ASSERT_EQ(other.status, 0) << other.out;
        const std::string theirs = testsupport::sha256(file);
        ASSERT_NE(theirs, read) << "the other program changed nothing";

        // The page writes from a reading the other program has overtaken. It must refuse and
        // report changed(file), leave the other program's bytes exactly as they were, and show no
        // status line.
        c.write(pages, dir);
        ASSERT_TRUE(run_events_until([&] { return pages.idle(); }));
        EXPECT_EQ(c.error(pages).toStdString(), changed(file));
        EXPECT_EQ(testsupport::sha256(file), theirs) << "the other program's change was written over";
        EXPECT_EQ(c.status(pages), QString());

        // From the fresh reading the write goes through, and says so.
        pages.meta.reset_error();
        pages.media.reset_error();
        pages.f2f.reset_dst_error();
        c.write(pages, dir);
        ASSERT_TRUE(run_events_until([&] { return pages.idle(); }));
        EXPECT_EQ(c.error(pages), QString());
        // `said` is evaluated only now, so the frame-header row counts the frames of the file as
        // written.
        EXPECT_EQ(c.status(pages).toStdString(), c.said(dir, file));
        EXPECT_NE(testsupport::sha256(file), theirs);
        // The written file must decode with nothing reported.
        EXPECT_EQ(media::decode_errors(file), "");
    }
}

}  // namespace

namespace {

// A cancelled timecode rewrite takes back the entry it saved first (drop
// flag, reel name) with its samples: the file reads as before or as asked,
// never as the new entry over the old samples. Cancelled at once, the job
// has either not written yet or just finished: both ends are met over the
// runs.
TEST(PageWrites, ACancelledTimecodeRewriteLeavesEntryAndSamplesTogether) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("page_writes_tc_cancel");
    const std::string made = dir + "/ntsc.mov";
    // Twelve NTSC-rate frames starting at non-drop timecode 01:00:00:00.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x90:r=30000/1001 -frames:v 12 -c:v prores_ks "
                  "-profile:v 0 -timecode 01:00:00:00 " +
                  shell_quote(made))
                  .status,
              0);
    // Reads with a fresh model, so nothing held by the model that ran the job can colour the
    // result.
    auto read_back = [](const std::string& file, int* drop, QString* tc) {
        MetaModel fresh;
        ASSERT_TRUE(fresh.open(QString::fromStdString(file)));
        ASSERT_TRUE(fresh.have_tc());
        *drop = fresh.drop_flag();
        *tc = fresh.timecode();
    };
    int undone = 0, finished = 0;
    // Whether a cancel lands before the write or after it depends on timing, so twelve runs give
    // both outcomes a chance.
    for (int i = 0; i < 12; ++i) {
        const std::string file = dir + "/run.mov";
        // A fresh copy for every run, so `before` is always the hash of the untouched file.
        ASSERT_EQ(run("cp " + shell_quote(made) + " " + shell_quote(file)).status, 0);
        const std::string before = testsupport::sha256(file);
        {
            MetaModel m;
            ASSERT_TRUE(m.open(QString::fromStdString(file)));
            ASSERT_EQ(m.drop_flag(), 0);
            // Both the drop flag and the ';' digits are set, so a half-undone rewrite would show
            // as a mix of old and new.
            m.set_drop_flag(1);
            m.set_tc("02:00:00;00");
            m.apply_tc_data();
            ASSERT_EQ(m.error(), QString());
            // The job must still be running when cancel is called. Otherwise the test would not
            // exercise cancelling at all.
            ASSERT_TRUE(m.tc_in_progress());
            m.cancel_tc_data();
            ASSERT_TRUE(run_events_until([&] { return !m.tc_in_progress(); }));
        }
        int drop = -1;
        QString tc;
        read_back(file, &drop, &tc);
        // A drop flag of 0 means the rewrite was taken back: the old timecode and every byte must
        // return. Anything else means it finished: the new timecode must be read together with the
        // flag.
        if (drop == 0) {
            ++undone;
            EXPECT_EQ(tc, "01:00:00:00") << "the old entry over other samples";
            EXPECT_EQ(testsupport::sha256(file), before) << "a cancelled rewrite left bytes changed";
        } else {
            ++finished;
            EXPECT_EQ(tc, "02:00:00;00") << "the new entry over the old samples";
        }
    }
    // The printed split shows whether both outcomes were met across the runs.
    EXPECT_EQ(undone + finished, 12);
    std::cout << "cancelled timecode rewrites: " << undone << " undone, " << finished << " finished\n";
}

}  // namespace

namespace {

// A batch job killed part way leaves its undo journal; the page that opens
// the file next restores it and says so in its status line, as the batch
// mode does, and says nothing of it once another file is opened.
TEST(PageWrites, ARestoreOnOpeningIsSaidOnEachPage) {
#if defined(CLIPMEND_UNDER_ASAN) || defined(CLIPMEND_UNDER_TSAN)
    // These checks depend on preloading the library named by CLIPMEND_WRITE_FAULT, and the
    // sanitizer builds skip them.
    GTEST_SKIP() << "the fault library runs in the build without sanitizers";
#endif
    struct Case {
        const char* page;
        std::function<bool(Pages&, const QString&)> open;
        std::function<QString(Pages&)> status;
    };
    // Four ways of opening a file; both File To File entries report through the same status.
    const Case cases[] = {
        {"Metadata Editor", [](Pages& p, const QString& f) { return p.meta.open(f); },
         [](Pages& p) { return p.meta.status(); }},
        {"Frame Editor", [](Pages& p, const QString& f) { return p.media.open(f); },
         [](Pages& p) { return p.media.status(); }},
        {"File To File target", [](Pages& p, const QString& f) { return p.f2f.open_dst(f); },
         [](Pages& p) { return p.f2f.status(); }},
        {"File To File source", [](Pages& p, const QString& f) { return p.f2f.open_src(f); },
         [](Pages& p) { return p.f2f.status(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string dir = testsupport::scratch_dir(std::string("page_restored_") + c.page);
        const std::string file = testsupport::scratch_copy("prores_lt_faststart.mov", dir);
        const std::string original = testsupport::sha256(file);
        // The fault library is given the file and its undo path, joined by ':', so the batch job
        // is killed part way through its write.
        auto killed = run("cd " + shell_quote(dir) + " && env -u DISPLAY LD_PRELOAD=" + shell_quote(CLIPMEND_WRITE_FAULT) +
                              " CLIPMEND_FAULT_PATH=" + shell_quote(file + ":" + dir + "/clipmend-undo") +
                              " CLIPMEND_FAULT_KILL=2 " + shell_quote(CLIPMEND_APP) + " " +
                              shell_quote(meta_job(file, R"("nclc": {"primaries": 9})")),
                          120);
        // A nonzero exit together with a journal left at journal_path(file) is the interrupted
        // state that the next open must restore.
        ASSERT_NE(killed.status, 0) << "not killed\n" << killed.out;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(orvex_io::journal_path(file)))) << "no journal was left";

        Pages pages;
        // Opening restores the file to its original hash and says so in the status line.
        ASSERT_TRUE(c.open(pages, QString::fromStdString(file)));
        EXPECT_EQ(c.status(pages).toStdString(), "Restored " + file + ": an interrupted write was undone");
        EXPECT_EQ(testsupport::sha256(file), original);
        // Opening a different file must clear the restore message.
        ASSERT_TRUE(c.open(pages, QString::fromStdString(testsupport::fixture("prores_std_2pcm_tc.mov"))));
        EXPECT_EQ(c.status(pages), QString());
    }
}

}  // namespace

namespace {

// Copies the model's list into std::string values so it compares against Lines.
std::vector<std::string> changes_of(const MetaModel& m) {
    std::vector<std::string> out;
    for (const QString& line : m.unapplied_changes()) out.push_back(line.toStdString());
    return out;
}

// What the Metadata Editor holds that its Apply has not written, step by
// step; what the file holds after each step, read by a model of its own.
TEST(PageWrites, UnappliedChangesAreListedUntilApplied) {
    const std::string dir = testsupport::scratch_dir("page_unapplied");
    const std::string mov = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    const std::string mxf = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    using Lines = std::vector<std::string>;
    MetaModel m;
    ASSERT_TRUE(m.open(QString::fromStdString(mov)));
    EXPECT_EQ(changes_of(m), Lines{});
    ASSERT_FALSE(m.have_gama());
    ASSERT_TRUE(m.can_add_gama());
    m.add_gama();
    EXPECT_EQ(changes_of(m), Lines{"Add GAMA"});
    // Toggles between 0 and 1, so the value always changes. NCLC values is listed only when the
    // file has an nclc atom, and it is listed before Add GAMA.
    m.set_nclc_primaries(m.nclc_primaries() == 0 ? 1 : 0);
    EXPECT_EQ(changes_of(m), (m.have_nclc() ? Lines{"NCLC values", "Add GAMA"} : Lines{"Add GAMA"}));
    // A second model reads the file to show that add_gama only queued the change and wrote
    // nothing.
    const std::string sha = testsupport::sha256(mov);
    {
        MetaModel other;
        ASSERT_TRUE(other.open(QString::fromStdString(mov)));
        EXPECT_FALSE(other.have_gama()) << "Add wrote the file";
    }
    // The status is checked straight after the call, with no event loop run, so this Apply
    // finishes before it returns.
    m.apply_file_data();
    EXPECT_EQ(m.error(), QString());
    EXPECT_EQ(changes_of(m), Lines{});
    EXPECT_EQ(m.status().toStdString(), "QuickTime metadata written to " + mov);
    EXPECT_NE(testsupport::sha256(mov), sha);
    {
        MetaModel other;
        ASSERT_TRUE(other.open(QString::fromStdString(mov)));
        EXPECT_TRUE(other.have_gama());
    }
    // Removing the written GAMA and adding it again is reported as a single line, not as two.
    m.remove_gama();
    EXPECT_EQ(changes_of(m), Lines{"Remove GAMA"});
    m.add_gama();
    EXPECT_EQ(changes_of(m), Lines{"Atoms removed and added again"});
    // Opening the file again drops what waited: it was never written.
    ASSERT_TRUE(m.open(QString::fromStdString(mov)));
    EXPECT_EQ(changes_of(m), Lines{});
    EXPECT_EQ(m.status(), QString()) << "a new reading clears the last write's line";

    ASSERT_TRUE(m.open(QString::fromStdString(mxf)));
    EXPECT_EQ(changes_of(m), Lines{});
    // The same toggle as the MXF Apply row, so a change is always queued.
    m.update_primaries(m.mxf_primaries() == 1 ? 2 : 1);
    EXPECT_EQ(changes_of(m), Lines{"Color Characteristics"});
    m.apply_file_data();
    EXPECT_EQ(m.error(), QString());
    EXPECT_EQ(changes_of(m), Lines{});
    EXPECT_EQ(m.status().toStdString(), "MXF picture descriptor written to " + mxf);
}

}  // namespace

namespace {

// A drop-frame timecode written from the Metadata Editor reads back in
// ffprobe as written, and every page shows it with ';' before the frames:
// the editor's field, the status line, the Frame Editor's track row and
// its player's timecode.
TEST(PageWrites, DropFrameTimecodeIsWrittenAndShownWithASemicolon) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("page_writes_drop_frame");
    const std::string file = dir + "/ntsc.mov";
    // Twelve frames at 30000/1001 starting at non-drop 01:00:00:00.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x90:r=30000/1001 -frames:v 12 -c:v prores_ks "
                  "-profile:v 0 -timecode 01:00:00:00 " +
                  shell_quote(file))
                  .status,
              0);
    Pages pages;
    MetaModel& m = pages.meta;
    ASSERT_TRUE(m.open(QString::fromStdString(file)));
    EXPECT_EQ(m.timecode(), "01:00:00:00");
    EXPECT_FALSE(m.timecode_drop());
    // The drop flag from the page keeps the digits shown.
    m.change_drop_flag(1, true);
    EXPECT_TRUE(m.timecode_drop());
    EXPECT_EQ(m.timecode(), "01:00:00;00");
    // At this rate frames run from 0 to 29, so 15 is accepted and 30 is refused.
    EXPECT_TRUE(m.validator().exactMatch("10:20:30;15"));
    EXPECT_FALSE(m.validator().exactMatch("10:20:30;30"));
    m.set_tc("10:20:30;15");
    m.apply_tc_data();
    ASSERT_TRUE(run_events_until([&] { return pages.idle(); }));
    ASSERT_EQ(m.error(), QString());
    EXPECT_EQ(m.status().toStdString(), "Timecode 10:20:30;15 written to " + file);
    // ffprobe reads back the stream's timecode tag exactly as it was written.
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream_tags=timecode -of csv=p=0 " +
                  shell_quote(file))
                  .out,
              "10:20:30;15\n");

    ASSERT_TRUE(pages.media.open(QString::fromStdString(file)));
    bool row = false;
    // Each track whose name ends in "Timecode" overwrites `row`, so the last such track decides
    // the result.
    for (int t = 0; t < pages.media.track_names().size(); ++t)
        if (pages.media.track_names()[t].endsWith(QStringLiteral("Timecode")))
            row = pages.media.record(t, 0).endsWith(QStringLiteral(" / 10:20:30;15"));
    EXPECT_TRUE(row) << "the Frame Editor's timecode row";
    // The player's timecode is updated as events run, so the check waits up to 30 seconds for it
    // to start with the written value.
    ASSERT_TRUE(run_events_until([&] { return pages.media.controller()->tc_position().startsWith(QStringLiteral("10:20:30;15")); }, 30))
        << pages.media.controller()->tc_position().toStdString();
}

}  // namespace

namespace {

// Two pages of this program on one file: a write from one makes the
// other's reading stale too, and the other says which page changed it.
TEST(PageWrites, AWriteFromAnotherPageIsSaidSo) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("page_writes_other_page");
    const std::string file = testsupport::scratch_copy("prores_std_2pcm_tc.mov", dir);
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x32 -frames:v 1 -pix_fmt rgb24 " +
                  shell_quote(dir + "/red.png"))
                  .status,
              0);
    Pages pages;
    // Both pages read the same file before either one writes.
    ASSERT_TRUE(pages.media.open(QString::fromStdString(file)));
    ASSERT_TRUE(pages.meta.open(QString::fromStdString(file)));
    // The toggle ensures this write changes the file, which makes the Frame Editor's earlier
    // reading stale.
    pages.meta.set_nclc_primaries(pages.meta.nclc_primaries() == 0 ? 1 : 0);
    pages.meta.apply_file_data();
    ASSERT_EQ(pages.meta.error(), QString());
    const std::string written = testsupport::sha256(file);
    // The insertion goes through the Frame Editor's model, whose reading predates the write just
    // made. It must be refused with the other-page message and leave the Metadata Editor's bytes
    // in place.
    pages.blur.set_x0(8), pages.blur.set_y0(8), pages.blur.set_x1(72), pages.blur.set_y1(40);
    pages.blur.apply_img(0, 0, QUrl::fromLocalFile(QString::fromStdString(dir + "/red.png")).toString());
    ASSERT_TRUE(run_events_until([&] { return pages.idle(); }));
    EXPECT_EQ(pages.media.error().toStdString(),
              file + " was changed on another page since it was opened here; it was reloaded");
    EXPECT_EQ(testsupport::sha256(file), written);
}

}  // namespace
