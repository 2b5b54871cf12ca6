#include "fakes.h"

#include "pipeline/core_impl.h"
#include "pipeline/meta_editor.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

#include <cstring>
#include <fstream>

namespace {

// A listener that reads the file at the moment it hears of the end: what
// it sees is what the caller sees when its wait returns.
struct FileSnapshotListener : RecordingWriter {
    std::string path;
    std::vector<unsigned char> seen;
    int flush(int code) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = testsupport::read_file(path);
        }
        return RecordingWriter::flush(code);
    }
};

// Three synthetic ProRes frame starts at 100, 300, 500 and three timecode
// samples at 900, 904, 908.
std::string write_clip(const std::string& dir, FakeInfo* info) {
    std::string path = testsupport::scratch_dir(dir) + "/clip.mov";
    std::vector<unsigned char> bytes(1000, 0xEE);
    for (int i = 0; i < 3; ++i) {
        unsigned char* f = &bytes[100 + 200 * i];
        std::memcpy(f + 4, "icpf", 4);
        f[20] = 0x80;
        info->index.offsets[0].push_back(100 + 200 * i);
        info->index.offsets[1].push_back(900 + 4 * i);
    }
    info->with_timecode = true;
    testsupport::write_file(path, bytes);
    return path;
}

// The last bytes written are on disk before the listener is told: a
// listener (the batch mode) that goes on to save the file or exits must
// never race the editor's buffered writes.
TEST(MetaEditorWrites, BytesAreOnDiskWhenTheListenerHearsOfTheEnd) {
    FakeInfo info;
    FileSnapshotListener listener;
    listener.path = write_clip("meta_flush", &info);
    ORVEXThreadPool pool(1);
    {
        MetaEditorEditor e(listener.path.c_str());
        set_info(&e, &info, 0);
        set_raw_filter(&e, &listener, 0);
        orvex_timecode_info tc{};
        tc.start_frame = 0x01020304;
        orvex_property p{orvex_prop_timecode_values, &tc};
        e.set_property(&p);
        set_thread_pool(&e, &pool);
        e.start();
        wait_for_flush(listener);
    }
    ASSERT_EQ(listener.flushes, std::vector<int>{2});
    ASSERT_EQ(listener.seen.size(), 1000u);
    const unsigned char want[12] = {1, 2, 3, 4, 1, 2, 3, 5, 1, 2, 3, 6};
    EXPECT_EQ(std::memcmp(&listener.seen[900], want, 12), 0) << "every sample, the last one included";
}

// With both records only the frame headers are patched; a video track
// without frames writes nothing and still reports its end.
TEST(MetaEditorWrites, HeaderRecordWinsAndAnEmptyTrackStillEnds) {
    struct Case { bool empty_video; };
    for (const Case& c : {Case{false}, Case{true}}) {
        FakeInfo info;
        std::string path = write_clip(c.empty_video ? "meta_empty" : "meta_both", &info);
        if (c.empty_video) info.index.offsets[0].clear();
        auto before = testsupport::read_file(path);
        RecordingWriter listener;
        ORVEXThreadPool pool(1);
        int result = -1;
        {
            MetaEditorEditor e(path.c_str());
            set_info(&e, &info, 0);
            set_raw_filter(&e, &listener, 0);
            const unsigned int header[7] = {0, 0, 0, 9, 16, 9, 0};
            orvex_timecode_info tc{};
            tc.start_frame = 77;
            orvex_property h{orvex_prop_frame_header_values, const_cast<unsigned int*>(header)};
            orvex_property t{orvex_prop_timecode_values, &tc};
            e.set_property(&h);
            e.set_property(&t);
            set_thread_pool(&e, &pool);
            e.start();
            wait_for_flush(listener);
            result = get_job_result(&e, -1);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(listener.flushes, std::vector<int>{1});
        auto after = testsupport::read_file(path);
        EXPECT_EQ(std::vector<unsigned char>(after.begin() + 900, after.end()),
                  std::vector<unsigned char>(before.begin() + 900, before.end()))
            << "timecode samples untouched";
        if (c.empty_video) {
            EXPECT_EQ(after, before);
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(after[100 + 200 * i + 22], 9) << i;
        }
    }
}

// The core builds a metadata editor even on a path it cannot open for
// update; the job then reports that instead of success, and logs nothing.
TEST(MetaEditorWrites, CoreBuildsAnEditorOnAnUnopenablePath) {
    std::string dir = testsupport::scratch_dir("meta_core");
    std::string log = dir + "/log.txt";
    {
        auto core = create_core(log.c_str());
        FakeInfo info;
        info.with_timecode = true;
        RecordingWriter listener;
        auto editor = core->create_meta_editor((dir + "/missing.mov").c_str(), &info, &listener);
        ASSERT_TRUE(editor);
        EXPECT_STREQ(editor->name(), "Metadata editor");
        orvex_timecode_info tc{};
        orvex_property p{orvex_prop_timecode_values, &tc};
        editor->set_property(&p);
        editor->start();
        wait_for_flush(listener);
        EXPECT_EQ(get_job_result(editor.get(), 0), orvex_error_code::open_failed);
        editor.reset();
        EXPECT_EQ(listener.flushes, std::vector<int>{-2});
    }
    EXPECT_TRUE(testsupport::read_file(log).empty());
}

}  // namespace

namespace {

// Streams the core cannot copy between are refused without a message:
// different codec families, or VC-3 frames whose coding parameters (their
// first 45 bytes) differ.
TEST(Core, IncompatibleStreamsGiveNoInserterAndNoMessage) {
    std::string dir = testsupport::scratch_dir("core_f2f_streams");
    std::string log = dir + "/log.txt";
    struct Case { const char* src; const char* dst; };
    const Case cases[] = {
        {"mxf_prores_op1a.mxf", "mxf_dnxhr_op1a.mxf"},
        {"dnxhr_lb.mov", "dnxhd_1080.mov"},
        {"mxf_dnxhd_op1a.mxf", "mxf_dnxhr_op1a.mxf"},
    };
    {
        auto core = create_core(log.c_str());
        for (const Case& c : cases) {
            std::string src = testsupport::fixture(c.src);
            std::string dst = testsupport::scratch_copy(c.dst, dir);
            auto dst_before = testsupport::sha256(dst);
            auto si = core->create_media_info(src.c_str());
            auto di = core->create_media_info(dst.c_str());
            ASSERT_TRUE(si && di) << c.src << " " << c.dst;
            RecordingWriter listener;
            EXPECT_FALSE(core->create_f2f_inserter(src.c_str(), dst.c_str(), si.get(), di.get(), &listener, 0))
                << c.src << " -> " << c.dst;
            EXPECT_TRUE(listener.flushes.empty());
            EXPECT_EQ(testsupport::sha256(dst), dst_before);
        }
    }
    EXPECT_TRUE(testsupport::read_file(log).empty());
}

}  // namespace

namespace {

// Writes that do not reach the file (a full device) are reported, not
// taken for success.
TEST(MetaEditorWrites, FailedWritesAreReported) {
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    struct Case { size_t samples; };
    for (const Case& c : {Case{1}, Case{3}}) {
        FakeInfo info;
        info.with_timecode = true;
        info.index.offsets[0] = {100};
        for (size_t i = 0; i < c.samples; ++i) info.index.offsets[1].push_back(900 + 4 * i);
        RecordingWriter listener;
        ORVEXThreadPool pool(1);
        int result = 0;
        {
            MetaEditorEditor e("/dev/full");
            set_info(&e, &info, 0);
            set_raw_filter(&e, &listener, 0);
            orvex_timecode_info tc{};
            orvex_property p{orvex_prop_timecode_values, &tc};
            e.set_property(&p);
            set_thread_pool(&e, &pool);
            e.start();
            wait_for_flush(listener);
            result = get_job_result(&e, 0);
        }
        // A device cannot be written with an undo journal.
        EXPECT_EQ(result, orvex_error_code::open_failed) << c.samples << " samples";
        EXPECT_EQ(listener.flushes, std::vector<int>{-2});
    }
}

}  // namespace
