/*
 * Tests the file-to-file copy processor and the metadata editor against in-memory fakes and small
 * scratch files. F2FRig wires a BasicF2FProcessor to source info (index 1), target info (index 0),
 * a MemoryClipReader, a RecordingWriter and a two-thread pool. Each test sets points, starts the
 * job, waits for the writer's flush and destroys the processor before it checks the writes, reads
 * and flush codes. MetaRig writes a 1000-byte file with three fake ProRes frame starts and three
 * timecode samples, runs a MetaEditorEditor with header and/or timecode properties, and returns
 * the job result, after which tests inspect the bytes and the listener's flushes.
 */
#include "fakes.h"

#include "pipeline/basic_f2f_processor.h"
#include "pipeline/meta_editor.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

#include <cstring>

namespace {

// Gives n frames of 16 bytes each, with every byte equal to the frame number, so a written frame's
// bytes show which source frame it came from.
std::vector<std::vector<unsigned char>> numbered_frames(unsigned int n) {
    std::vector<std::vector<unsigned char>> frames;
    for (unsigned int i = 0; i < n; ++i) frames.push_back(std::vector<unsigned char>(16, static_cast<unsigned char>(i)));
    return frames;
}

struct F2FRig {
    ORVEXThreadPool pool{2};
    std::shared_ptr<MemoryClipReader> reader = std::make_shared<MemoryClipReader>();
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
    FakeInfo source, target;

    // The reader is attached with role 128 and index 1 (the source) unless a test says otherwise.
    // Frame counts are taken when make runs, so reader->frames must be filled before make is
    // called.
    std::unique_ptr<BasicF2FProcessor> make(int reader_role = 128, int reader_index = 1) {
        auto p = std::make_unique<BasicF2FProcessor>();
        source.video.frame_count = unsigned(reader->frames.size());
        // The target always claims 20 frames, so the source or the points decide how much is
        // copied.
        target.video.frame_count = 20;
        set_info(p.get(), &source, 1);
        set_info(p.get(), &target, 0);
        set_reader(p.get(), reader, reader_role, reader_index);
        set_thread_pool(p.get(), &pool);
        set_writer(p.get(), writer, 128);
        return p;
    }
};

// Cases: source 2..11 (10 frames) against target 5..8 (4) copies 4; source 0..2 (3) against target
// 10..19 (10) copies 3; a source out point before its in point copies nothing. Write k must land
// on target frame dst_in + k and carry source frame src_in + k.
TEST(BasicF2F, CopiesTheShorterRangeByteForByte) {
    struct Case { unsigned int src_in, src_out, dst_in, dst_out; size_t copied; };
    const Case cases[] = {{2, 11, 5, 8, 4}, {0, 2, 10, 19, 3}, {4, 3, 0, 5, 0}};
    for (const Case& c : cases) {
        F2FRig rig;
        rig.reader->frames = numbered_frames(12);
        {
            auto p = rig.make();
            p->set_in_point(c.src_in, 1);
            p->set_out_point(c.src_out, 1);
            p->set_in_point(c.dst_in, 0);
            p->set_out_point(c.dst_out, 0);
            p->start();
            wait_for_flush(*rig.writer);
        }
        ASSERT_EQ(rig.writer->written.size(), c.copied);
        for (size_t k = 0; k < c.copied; ++k) {
            EXPECT_EQ(rig.writer->written[k].first, c.dst_in + k);
            EXPECT_EQ(rig.writer->written[k].second, rig.reader->frames[c.src_in + k]);
        }
        EXPECT_EQ(rig.writer->flushes, (std::vector<int>{1, 1})) << "job end and loop end";
        if (c.copied) {
            // The range is half-open: the first case expects {5, 9}.
            EXPECT_EQ(rig.writer->range, (std::vector<unsigned int>{c.dst_in, c.dst_in + unsigned(c.copied)}));
        }
    }
}

// A frame the writer refuses (a failed write, a frame too large for its
// slot) ends the run, so the frames copied are the first ones of the run,
// as the job reports them; the run once went on past it.
TEST(BasicF2F, RefusedFrameEndsTheRun) {
    // The writer accepts two frames and refuses the third with each refusal code in turn. The run
    // still ends with the same two flushes of 1.
    for (int refusal : {int(orvex_error_code::write_failed), int(orvex_error_code::frame_too_large)}) {
        F2FRig rig;
        rig.reader->frames = numbered_frames(8);
        rig.writer->refuse_after = 2;
        rig.writer->refusal = refusal;
        {
            auto p = rig.make();
            p->start();
            wait_for_flush(*rig.writer);
        }
        ASSERT_EQ(rig.writer->written.size(), 2u) << refusal;
        // Three reads: frames 0 and 1 were written, frame 2 was read and refused, and nothing
        // after it was read.
        EXPECT_EQ(rig.reader->reads.load(), 3) << refusal;
        EXPECT_EQ(rig.writer->flushes, (std::vector<int>{1, 1})) << refusal;
    }
}

// Without in or out points, all 3 source frames are copied.
TEST(BasicF2F, DefaultOutPointsStopAtTheSourceEnd) {
    F2FRig rig;
    rig.reader->frames = numbered_frames(3);
    {
        auto p = rig.make();
        p->start();
        wait_for_flush(*rig.writer);
    }
    EXPECT_EQ(rig.writer->written.size(), 3u);
}

// Destroying a processor that was never started writes nothing, yet still flushes exactly once
// with 1.
TEST(BasicF2F, DestroyedWithoutStartFlushesOnce) {
    F2FRig rig;
    rig.reader->frames = numbered_frames(3);
    { auto p = rig.make(); }
    EXPECT_TRUE(rig.writer->written.empty());
    EXPECT_EQ(rig.writer->flushes, std::vector<int>{1});
}

// A reader attached with index 0 (the target side) is never read, and the run still ends with two
// flushes of 1.
TEST(BasicF2F, TargetReaderIsIgnored) {
    F2FRig rig;
    rig.reader->frames = numbered_frames(3);
    {
        auto p = rig.make(128, 0);
        p->start();
        wait_for_flush(*rig.writer);
    }
    EXPECT_EQ(rig.reader->reads.load(), 0);
    EXPECT_EQ(rig.writer->flushes, (std::vector<int>{1, 1}));
}

TEST(BasicF2F, AbortStopsAfterTheCurrentFrame) {
    F2FRig rig;
    // 200 reads of 5 ms each take at least one second, so the abort after 40 ms is sure to land
    // mid-run.
    rig.reader->frames = numbered_frames(200);
    rig.reader->delay_ms = 5;
    auto p = rig.make();
    p->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    p->abort();
    p.reset();
    EXPECT_LT(rig.writer->written.size(), 200u);
    EXPECT_EQ(rig.writer->flushes, (std::vector<int>{1, 1}));
}

TEST(BasicF2F, SecondPoolIsIgnored) {
    F2FRig rig;
    rig.reader->frames = numbered_frames(2);
    auto p = rig.make();
    ORVEXThreadPool other(1);
    // A second set_thread_pool call returns 0 at once, and the job still copies both frames.
    EXPECT_EQ(set_thread_pool(p.get(), &other), 0);  // must not block on the job semaphore
    p->start();
    wait_for_flush(*rig.writer);
    p.reset();
    EXPECT_EQ(rig.writer->written.size(), 2u);
}

// A file of three synthetic ProRes frame starts and three timecode samples.
struct MetaRig {
    std::string path;
    FakeInfo info;
    ORVEXThreadPool pool{1};
    RecordingWriter listener;

    // The three frame starts sit at 100, 300 and 500, with the tag at +4 (icpx when icpf is false)
    // and byte 20 as given. Timecode samples sit at 900, 904 and 908 (track 1 of the index). Every
    // other byte is 0xEE, so any stray write shows up.
    MetaRig(const std::string& name, unsigned char byte20, bool icpf = true) {
        path = testsupport::scratch_dir(name) + "/clip.mov";
        std::vector<unsigned char> bytes(1000, 0xEE);
        for (int i = 0; i < 3; ++i) {
            unsigned char* f = &bytes[100 + 200 * i];
            std::memcpy(f + 4, icpf ? "icpf" : "icpx", 4);
            f[20] = byte20;
            info.index.offsets[0].push_back(100 + 200 * i);
            info.index.offsets[1].push_back(900 + 4 * i);
        }
        testsupport::write_file(path, bytes);
        info.with_timecode = true;
    }
    // Property 21 carries the seven header values and 22 the timecode record. Each property object
    // dies right after its set_property call. The result is read before the editor is destroyed.
    int run(const unsigned int* header, const orvex_timecode_info* tc) {
        int result;
        {
            MetaEditorEditor e(path.c_str());
            set_info(&e, &info, 0);
            set_raw_filter(&e, &listener, 0);
            set_thread_pool(&e, &pool);
            if (header) e.set_property(std::make_unique<orvex_property>(orvex_property{21, const_cast<unsigned*>(header)}).get());
            if (tc) e.set_property(std::make_unique<orvex_property>(orvex_property{22, const_cast<orvex_timecode_info*>(tc)}).get());
            e.start();
            wait_for_flush(listener);
            result = get_job_result(&e, -1);
        }
        return result;
    }
    std::vector<unsigned char> bytes() { return testsupport::read_file(path); }
};

// Only the interlace bits 0x0C of byte 20 follow the mode. Byte 21 joins the low nibbles of 0x12
// and 0x1B into 0x2B. Byte 25 must still be 0xEE, so the patch stops at byte 24.
TEST(MetaEditor, PatchesEveryFrameHeader) {
    struct Case { unsigned char stored; unsigned int mode; unsigned char expected; };
    const Case cases[] = {
        {0x84, 0, 0x84},  // mode 0 leaves an interlaced frame as stored
        {0x84, 2, 0x88},  // mode 2 over mode 1
        {0x80, 1, 0x80},  // a progressive frame never becomes interlaced
        {0xC8, 1, 0xC4},  // chroma bits stay
    };
    for (const Case& c : cases) {
        MetaRig rig("meta_headers", c.stored);
        const unsigned int header[7] = {c.mode, 0x12, 0x1B, 9, 16, 9, 0};
        EXPECT_EQ(rig.run(header, nullptr), 0);
        auto b = rig.bytes();
        for (int i = 0; i < 3; ++i) {
            const unsigned char* f = &b[100 + 200 * i];
            EXPECT_EQ(f[20], c.expected);
            EXPECT_EQ(f[21], 0x2B);
            EXPECT_EQ(f[22], 9);
            EXPECT_EQ(f[23], 16);
            EXPECT_EQ(f[24], 9);
            EXPECT_EQ(f[25], 0xEE);
        }
        EXPECT_EQ(rig.listener.flushes, std::vector<int>{1});
    }
}

// A start of 0xFFFFFFFE writes three big-endian 32-bit samples, FFFFFFFE, FFFFFFFF and then 0
// after the wrap. A timecode-only run ends with flush code 2, where a header run ends with 1.
TEST(MetaEditor, RewritesTimecodeSamplesWrapping) {
    MetaRig rig("meta_tc", 0x80);
    auto tc = std::make_unique<orvex_timecode_info>();
    tc->start_frame = 0xFFFFFFFEull;
    EXPECT_EQ(rig.run(nullptr, tc.get()), 0);
    auto b = rig.bytes();
    const unsigned char want[12] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[900], want, 12), 0);
    EXPECT_EQ(rig.listener.flushes, std::vector<int>{2});
}

// The record is destroyed before the pool is set and the job starts. Bytes 903 and 907, the low
// bytes of the first two big-endian samples, must still read 5 and 6.
TEST(MetaEditor, KeepsItsOwnCopyOfTheRecords) {
    MetaRig rig("meta_copy", 0x80);
    MetaEditorEditor e(rig.path.c_str());
    set_info(&e, &rig.info, 0);
    set_raw_filter(&e, &rig.listener, 0);
    {
        auto tc = std::make_unique<orvex_timecode_info>();
        tc->start_frame = 5;
        orvex_property p{22, tc.get()};
        e.set_property(&p);
    }  // the caller's record is gone before the job runs
    set_thread_pool(&e, &rig.pool);
    e.start();
    wait_for_flush(rig.listener);
    auto b = rig.bytes();
    EXPECT_EQ(b[903], 5);
    EXPECT_EQ(b[907], 6);
}

// Frames tagged icpx make a header run return 14, leave the file untouched and flush -1. A path
// that cannot be opened makes a timecode run return 8 and flush -2.
TEST(MetaEditor, ReportsFailuresInsteadOfSuccess) {
    {
        MetaRig rig("meta_not_prores", 0x80, false);
        const unsigned int header[7] = {0, 0, 0, 1, 1, 1, 0};
        auto before = rig.bytes();
        EXPECT_EQ(rig.run(header, nullptr), 14);
        EXPECT_EQ(rig.bytes(), before) << "a frame that is not ProRes is never patched";
        EXPECT_EQ(rig.listener.flushes, std::vector<int>{-1}) << "not the completion code";
    }
    {
        MetaRig rig("meta_unopenable", 0x80);
        rig.path += ".missing";
        auto tc = std::make_unique<orvex_timecode_info>();
        EXPECT_EQ(rig.run(nullptr, tc.get()), 8);
        EXPECT_EQ(rig.listener.flushes, std::vector<int>{-2});
    }
}

// Aborted before a pool is set, the job never runs: the file is unchanged and the listener gets
// -1.
TEST(MetaEditor, AbortBeforeStartTouchesNothing) {
    MetaRig rig("meta_abort", 0x84);
    auto before = rig.bytes();
    {
        MetaEditorEditor e(rig.path.c_str());
        set_info(&e, &rig.info, 0);
        set_raw_filter(&e, &rig.listener, 0);
        const unsigned int header[7] = {2, 0, 0, 1, 1, 1, 0};
        orvex_property p{21, const_cast<unsigned int*>(header)};
        e.set_property(&p);
        e.abort();
        set_thread_pool(&e, &rig.pool);
    }
    EXPECT_EQ(rig.bytes(), before);
    EXPECT_EQ(rig.listener.flushes, std::vector<int>{-1}) << "a job that never ran did not complete";
}

// An index that aborts its editor when the patch loop reaches a frame:
// the count of frames asks first, so the loop's own asking starts after it.
struct AbortingIndex : FakeIndex {
    orvex_linear_editor* editor = nullptr;
    // Mutable because sample_offset is const but still has to count its calls.
    mutable int calls = 0;
    int abort_at = 0;
    uint64_t sample_offset(unsigned long track, unsigned long frame, unsigned long m) const override {
        if (++calls == abort_at && editor) editor->abort();
        return FakeIndex::sample_offset(track, frame, m);
    }
};
struct AbortingInfo : FakeInfo {
    AbortingIndex aborting;
    // Returns 0 for any property, and fills in the aborting index only when the offset reader is
    // asked for.
    int get_property(orvex_property* p) override {
        if (p->id == orvex_prop_offset_reader) p->value = static_cast<orvex_offset_reader*>(&aborting);
        return 0;
    }
};

// Cancelled part-way, a job leaves the file as it was and says so: its
// result is a failure, its tally 0 of the frames it had, its end is not
// the completion code. Before it has run its result is no success either.
TEST(MetaEditor, AbortedPartWayIsAFailureWithItsTally) {
    struct Case { bool header; int abort_at; };
    // The editor is aborted at frame 1 of a header run, at frame 1 of a timecode run, and while
    // the frames are still being counted (call 4).
    for (const Case& c : {Case{true, 6}, Case{false, 6}, Case{true, 4}}) {
        MetaRig rig("meta_abort_part", 0x84);
        AbortingInfo info;
        info.with_timecode = true;
        info.aborting.offsets = rig.info.index.offsets;
        info.aborting.abort_at = c.abort_at;  // 4 calls count 3 frames; 5 is frame 0, 6 frame 1
        auto before = rig.bytes();
        orvex_job_result_value r{0};
        orvex_frame_tally_value tally{99, 99};
        {
            MetaEditorEditor e(rig.path.c_str());
            info.aborting.editor = &e;
            orvex_property q{orvex_prop_job_result, &r};
            e.get_property(&q);
            EXPECT_EQ(r.result, orvex_error_code::busy) << "no result before the job has run";
            set_info(&e, &info, 0);
            // Reset after set_info, so that any sample_offset calls made while attaching the info
            // do not count toward abort_at.
            info.aborting.calls = 0;
            set_raw_filter(&e, &rig.listener, 0);
            const unsigned int header[7] = {2, 0, 0, 9, 16, 9, 0};
            auto tc = std::make_unique<orvex_timecode_info>();
            tc->start_frame = 1000;
            orvex_property h{orvex_prop_frame_header_values, const_cast<unsigned int*>(header)};
            orvex_property t{orvex_prop_timecode_values, tc.get()};
            e.set_property(c.header ? &h : &t);
            set_thread_pool(&e, &rig.pool);
            e.start();
            wait_for_flush(rig.listener);
            e.get_property(&q);
            orvex_property qt{orvex_prop_frame_tally, &tally};
            e.get_property(&qt);
        }
        // In every case the result is frames_failed, the tally reads 3 expected and 0 written, no
        // byte changes, and the flush is -1 for a header run or -2 for a timecode run.
        EXPECT_EQ(r.result, orvex_error_code::frames_failed) << c.header << " " << c.abort_at;
        EXPECT_EQ(tally.expected, 3u);
        EXPECT_EQ(tally.written, 0u);
        EXPECT_EQ(rig.bytes(), before) << "no frame patched";
        EXPECT_EQ(rig.listener.flushes, std::vector<int>{c.header ? -1 : -2});
    }
    // Run to its end, the tally holds every frame.
    MetaRig rig("meta_tally", 0x84);
    // A run that reaches its end tallies 3 of 3 frames and flushes the completion code 1.
    orvex_frame_tally_value tally{0, 0};
    {
        MetaEditorEditor e(rig.path.c_str());
        set_info(&e, &rig.info, 0);
        set_raw_filter(&e, &rig.listener, 0);
        const unsigned int header[7] = {2, 0, 0, 9, 16, 9, 0};
        orvex_property h{orvex_prop_frame_header_values, const_cast<unsigned int*>(header)};
        e.set_property(&h);
        set_thread_pool(&e, &rig.pool);
        e.start();
        wait_for_flush(rig.listener);
        orvex_property qt{orvex_prop_frame_tally, &tally};
        e.get_property(&qt);
    }
    EXPECT_EQ(tally.expected, 3u);
    EXPECT_EQ(tally.written, 3u);
    EXPECT_EQ(rig.listener.flushes, std::vector<int>{1});
}

}  // namespace
