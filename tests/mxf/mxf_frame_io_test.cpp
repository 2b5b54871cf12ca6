/*
 * Checks the MXF frame reader and the in-place frame writer against fixture files and against
 * ffmpeg's own packets. Each test opens an info object with mxftest::open_info, then builds a
 * reader or writer over the same path and that info. The info's index (frames, sample_offset,
 * sample_size) is what every byte check is measured against. Writer tests work on scratch copies
 * and compare whole files before and after, so any byte changed outside a frame's slot is caught.
 * The robustness test runs truncated and bit-flipped copies through open, read, seek and property
 * calls with no result checks, so it only requires that each call returns.
 */
#include "mxf_test_helpers.h"

#include "mxf/mxf_inplace_writer.h"
#include "mxf/mxf_reader.h"
#include "runtime/end_filter.h"
#include "runtime/sample.h"

#include <cstring>

using testsupport::fixture;
using testsupport::shell_quote;

namespace {

// Builds a picture sample over the vector's bytes, numbered frame. The size is narrowed to
// unsigned int, and const_cast is needed because create_basic_sample takes a non-const pointer.
std::shared_ptr<orvex_sample> sample_of(const std::vector<unsigned char>& bytes, unsigned int frame) {
    auto s = create_basic_sample(const_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()),
                                 orvex_sample_picture, frame);
    return s;
}

// Reads the whole file and returns bytes [offset, offset + size). The iterators are not
// bounds-checked, so offset + size must not exceed the file length.
std::vector<unsigned char> file_bytes(const std::string& path, uint64_t offset, uint64_t size) {
    const auto all = testsupport::read_file(path);
    return std::vector<unsigned char>(all.begin() + static_cast<long>(offset),
                                      all.begin() + static_cast<long>(offset + size));
}

// Counts what passes through it.
class Recorder final : public EndFilter {
public:
    const char* name() override { return "recorder"; }
    // Counts each sample and reports success. The sample is not forwarded, so a Recorder ends the
    // processing chain even when next is set.
    int process(std::shared_ptr<orvex_sample>) override { return ++processed, 0; }
    // Records the code and then hands it on, so a flush reaches every Recorder chained after this
    // one.
    int flush(int code) override {
        flushed = code;
        return next ? next->flush(code) : 0;
    }
    // Appends rather than replaces: once next is set, later calls pass down the chain. Calling it
    // on the writer with first and then second therefore builds writer -> first -> second.
    int set_next_filter(orvex_filter* f) override {
        if (next) return next->set_next_filter(f);
        next = f;
        return 0;
    }
    int processed = 0;
    // Starts at -1 so a test can tell a Recorder that was never flushed from one flushed with code
    // 0.
    int flushed = -1;
    orvex_filter* next = nullptr;
};

// Decodes the whole file into ffmpeg's null output at error verbosity, with stderr merged into the
// captured output. An empty result means ffmpeg reported no errors.
std::string ffmpeg_errors(const std::string& path) {
    const auto r = testsupport::run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -f null - 2>&1", 120);
    return r.out;
}

}  // namespace

// For every fixture, reads all video frames with our reader and requires the data to equal
// ffmpeg's packets for stream 0:v.
TEST(MXFFrameReader, EveryFrameEqualsFFmpegsPackets) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("mxf_read_all");
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        auto info = mxftest::open_info(fixture(name));
        ASSERT_TRUE(info);
        auto reader = create_mxf_reader(fixture(name).c_str(), info.get());
        ASSERT_TRUE(reader);
        unsigned int count = 0;
        const auto ours = mxftest::read_all(*reader, &count);
        // The count filled in by read_all must match the index's frame count, so no frame is
        // skipped or repeated.
        EXPECT_EQ(count, info->reader()->frames());
        const auto theirs = mxftest::ffmpeg_packets(fixture(name), "0:v", dir);
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(ours == theirs) << ours.size() << " vs " << theirs.size();
    }
}

// Opens a fresh reader for each sound track and selects the track through orvex_prop_audio_track.
// The value counts tracks from 1 (1 + t), while ffmpeg's selector 0:a:t counts from 0.
TEST(MXFFrameReader, EachSoundTrackReturnsItsOwnSound) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("mxf_read_sound");
    const std::string path = fixture("mxf_prores_2pcm_tc.mxf");
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    std::vector<unsigned char> got[2];
    for (unsigned int t = 0; t < 2; ++t) {
        auto reader = create_mxf_reader(path.c_str(), info.get());
        ASSERT_TRUE(reader);
        orvex_audio_track_value v{static_cast<unsigned int>(orvex_role_audio), 1 + t};
        orvex_property p{orvex_prop_audio_track, &v};
        ASSERT_EQ(reader->set_property(&p), 0);
        auto first = reader->read(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->type(), orvex_sample_audio);
        // 3840 matches one picture's worth of this fixture's sound: the reader tests record 48000
        // Hz, 16-bit, one channel and 25 fps, so 48000 / 25 = 1920 samples × 2 bytes.
        EXPECT_EQ(first->size(0), 3840u);
        // Rewinds after the probe read so that read_all starts at frame 0 and the comparison
        // covers the whole track.
        reader->seek(0, 0);
        got[t] = mxftest::read_all(*reader);
        const auto theirs = mxftest::ffmpeg_packets(path, "0:a:" + std::to_string(t), dir);
        EXPECT_TRUE(got[t] == theirs) << "track " << t << ": " << got[t].size() << " vs " << theirs.size();
    }
    // The two tracks must differ, which shows that the property really switched tracks instead of
    // returning the same data twice.
    EXPECT_NE(got[0], got[1]);
}

TEST(MXFFrameReader, EndSeekNumbersAndTimecode) {
    const std::string path = fixture("mxf_prores_2pcm_tc.mxf");
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    auto reader = create_mxf_reader(path.c_str(), info.get());
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->name(), "ORVEX file parser");
    // The fixture has three frames, numbered 0 to 2, and their timecodes run on from 90000, the
    // start recorded for this fixture in the reader tests. Each sample's size must equal the
    // index's size for that frame.
    for (unsigned int f = 0; f < 3; ++f) {
        auto s = reader->read(0);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->frame(), f);
        EXPECT_EQ(s->timecode(), 90000u + f);
        EXPECT_EQ(s->type(), orvex_sample_picture);
        EXPECT_EQ(s->size(0), info->reader()->sample_size(0, f));
    }
    // Both reads past the end return nothing, so the end stays reached until a seek.
    EXPECT_FALSE(reader->read(0));
    EXPECT_FALSE(reader->read(0));
    // A seek to frame 1 resumes reading there, not at frame 0.
    EXPECT_EQ(reader->seek(1, 0), 0);
    auto again = reader->read(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame(), 1u);

    // Argument checks. A null property is a bad argument and an unhandled property id is not
    // supported. The factory refuses a null path, a null info and a file that cannot be opened.
    EXPECT_EQ(reader->set_property(nullptr), orvex_error_code::bad_argument);
    orvex_property six{orvex_prop_queue_depth, nullptr};
    EXPECT_EQ(reader->set_property(&six), orvex_error_code::not_supported);
    EXPECT_FALSE(create_mxf_reader(nullptr, info.get()));
    EXPECT_FALSE(create_mxf_reader(path.c_str(), nullptr));
    EXPECT_FALSE(create_mxf_reader("/nonexistent/x.mxf", info.get()));
}

TEST(MXFFrameReader, AnEditUnitWithAZeroedKeyIsPassedOver) {
    const std::string dir = testsupport::scratch_dir("mxf_zero_key");
    const std::string path = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    uint64_t key_pos = 0;
    {
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        // Position of frame 1's key: the value's offset minus the length field (essence_llen
        // bytes) minus the 16-byte key. For example, a value at 10000 with a 4-byte length puts
        // the key at 9980.
        key_pos = info->reader()->sample_offset(0, 1, 1) - 16 - info->reader()->essence_llen();
    }
    auto bytes = testsupport::read_file(path);
    // With its key zeroed, frame 1's edit unit is not recognised. The reader must go from frame 0
    // straight to frame 2 and then end, because the fixture has three frames.
    std::memset(bytes.data() + key_pos, 0, 16);
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    auto reader = create_mxf_reader(path.c_str(), info.get());
    ASSERT_TRUE(reader);
    auto a = reader->read(0);
    auto b = reader->read(0);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->frame(), 0u);
    EXPECT_EQ(b->frame(), 2u);
    EXPECT_FALSE(reader->read(0));
}

TEST(MXFInplaceWriter, WritesWithinTheFramesOwnValueOnly) {
    // Frame-wrapped with sound after the picture, frame-wrapped with system
    // items, and clip-wrapped where the next frame follows at once.
    for (const char* name : {"mxf_prores_2pcm_tc.mxf", "mxf_prores_op1a.mxf", "mxf_prores_opatom.mxf"}) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_writer_slot");
        const std::string path = testsupport::scratch_copy(name, dir);
        const auto original = testsupport::read_file(path);
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        MXFReader& idx = *info->reader();
        // off is where frame 0's value starts and slot is its size in the index. Every write in
        // this test must land only within these bytes.
        const uint64_t off = idx.sample_offset(0, 0, 1), slot = idx.sample_size(0, 0);
        auto writer = create_mxf_inplace_writer(path.c_str(), info.get());
        ASSERT_TRUE(writer);

        // One byte too large: 7, nothing written.
        std::vector<unsigned char> big(slot + 1, 0x5A);
        EXPECT_EQ(writer->process(sample_of(big, 0)), orvex_error_code::frame_too_large);
        // Each process is followed by flush before the file is read back, so the check sees the
        // state after the writer has finished with the frame.
        writer->flush(0);
        EXPECT_EQ(testsupport::read_file(path), original);

        // Exact size: every byte of the slot replaced, nothing else.
        std::vector<unsigned char> exact(slot, 0xA5);
        ASSERT_EQ(writer->process(sample_of(exact, 0)), 0);
        writer->flush(0);
        auto now = testsupport::read_file(path);
        ASSERT_EQ(now.size(), original.size());
        // Every byte outside [off, off + slot) must equal the untouched copy. The file length must
        // not change either.
        for (size_t i = 0; i < now.size(); ++i)
            if (i < off || i >= off + slot) {
                ASSERT_EQ(now[i], original[i]) << "byte " << i;
            }
        EXPECT_EQ(file_bytes(path, off, slot), exact);

        // One byte short: one zero byte of fill, and nothing beyond the value.
        std::vector<unsigned char> shorter(slot - 1, 0x3C);
        ASSERT_EQ(writer->process(sample_of(shorter, 0)), 0);
        writer->flush(0);
        now = testsupport::read_file(path);
        for (size_t i = 0; i < now.size(); ++i)
            if (i < off || i >= off + slot) {
                ASSERT_EQ(now[i], original[i]) << "byte " << i;
            }
        EXPECT_EQ(now[off + slot - 2], 0x3C);
        EXPECT_EQ(now[off + slot - 1], 0x00);
    }
}

// Moves the smallest frame's data into the largest frame's slot. Every other byte, the re-read
// index and an ffmpeg decode must then all be unchanged or free of errors.
TEST(MXFInplaceWriter, ASmallerFrameKeepsEveryFollowingKLVAndDecodesCleanly) {
    REQUIRE_TOOL("ffmpeg");
    for (const char* name : {"mxf_prores_2pcm_tc.mxf", "mxf_prores_op1a.mxf", "mxf_prores_opatom.mxf"}) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_writer_smaller");
        const std::string path = testsupport::scratch_copy(name, dir);
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        MXFReader& idx = *info->reader();
        // Put the smallest frame into the largest frame's slot.
        unsigned small = 0, large = 0;
        // Both indices start at frame 0 and the scan begins at 1, so ties keep the earliest frame.
        // The assert below requires the two sizes to differ, so the write really is shorter than
        // the slot.
        for (unsigned f = 1; f < idx.frames(); ++f) {
            if (idx.sample_size(0, f) < idx.sample_size(0, small)) small = f;
            if (idx.sample_size(0, f) > idx.sample_size(0, large)) large = f;
        }
        ASSERT_LT(idx.sample_size(0, small), idx.sample_size(0, large));
        auto reader = create_mxf_reader(path.c_str(), info.get());
        reader->seek(small, 0);
        auto frame = reader->read(0);
        ASSERT_TRUE(frame);
        // The writer places data by frame number (frame 3 of a three-frame file is refused below),
        // so renumbering the sample sends it to the large frame's slot.
        frame->set_frame(large);
        const auto before = testsupport::read_file(path);
        auto writer = create_mxf_inplace_writer(path.c_str(), info.get());
        ASSERT_EQ(writer->process(frame), 0);
        ASSERT_EQ(writer->flush(1), 0);
        // The writer is destroyed before the file is read back.
        writer.reset();
        const auto after = testsupport::read_file(path);
        const uint64_t off = idx.sample_offset(0, large, 1), slot = idx.sample_size(0, large);
        for (size_t i = 0; i < after.size(); ++i)
            if (i < off || i >= off + slot) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        // The frame index read afresh is unchanged.
        auto reopened = mxftest::open_info(path);
        ASSERT_TRUE(reopened);
        for (unsigned f = 0; f < idx.frames(); ++f) {
            EXPECT_EQ(reopened->reader()->sample_offset(0, f, 1), idx.sample_offset(0, f, 1));
            EXPECT_EQ(reopened->reader()->sample_size(0, f), idx.sample_size(0, f));
        }
        EXPECT_EQ(ffmpeg_errors(path), "");
    }
}

TEST(MXFInplaceWriter, ResultsSlotPropertyAndChain) {
    const std::string dir = testsupport::scratch_dir("mxf_writer_results");
    const std::string path = testsupport::scratch_copy("mxf_dnxhr_op1a.mxf", dir);
    auto info = mxftest::open_info(path);
    ASSERT_TRUE(info);
    auto writer = create_mxf_inplace_writer(path.c_str(), info.get());
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->process(nullptr), orvex_error_code::bad_argument);
    std::vector<unsigned char> bytes(10, 1);
    // Frame 3 lies outside this three-frame fixture (frames 0 to 2), so the writer answers
    // frame_out_of_range.
    EXPECT_EQ(writer->process(sample_of(bytes, 3)), orvex_error_code::frame_out_of_range);

    // get_property fills in the value. The preset 99s show that the call overwrote both size and
    // zero. For frame 1 the slot is 8192 bytes and zero comes back as 0.
    orvex_slot_size_value v{1, 99, 99};
    orvex_property p{orvex_prop_slot_size, &v};
    EXPECT_EQ(writer->get_property(&p), 0);
    EXPECT_EQ(v.size, 8192u);
    EXPECT_EQ(v.zero, 0u);
    v.frame = 3;
    writer->get_property(&p);
    // For a frame outside the index, the reported size is 0.
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(writer->get_property(nullptr), orvex_error_code::bad_argument);
    orvex_property six{orvex_prop_queue_depth, nullptr};
    EXPECT_EQ(writer->set_property(&six), orvex_error_code::not_supported);

    // Recorder's set_next_filter appends, so the two calls build writer -> first -> second.
    // process is checked on first only, while flush must reach both.
    Recorder first, second;
    writer->set_next_filter(&first);
    writer->set_next_filter(&second);
    EXPECT_EQ(first.next, &second);
    // A 10-byte frame fits within frame 1's 8192-byte slot, so the write succeeds and the sample
    // is passed to the next filter.
    EXPECT_EQ(writer->process(sample_of(bytes, 1)), 0);
    EXPECT_EQ(first.processed, 1);
    EXPECT_EQ(writer->flush(1), 0);
    EXPECT_EQ(first.flushed, 1);
    EXPECT_EQ(second.flushed, 1);

    EXPECT_FALSE(create_mxf_inplace_writer(nullptr, info.get()));
    EXPECT_FALSE(create_mxf_inplace_writer(path.c_str(), nullptr));
}

TEST(MXFRobustness, TruncatedAndFlippedCopiesOpenOrFailCleanly) {
    const std::string dir = testsupport::scratch_dir("mxf_robust");
    const std::string path = dir + "/damaged.mxf";
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed produces the same damaged copies on every
    // run.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        const auto original = testsupport::read_file(fixture(name));
        const size_t n = original.size();
        std::vector<std::vector<unsigned char>> variants;
        // Eight truncations are made per fixture. Each cut is clamped to n, so a cut beyond a
        // small file reproduces the whole file; if n is below 200, n - 200 wraps around and is
        // clamped too.
        for (size_t cut : {size_t(0), size_t(16), size_t(130), size_t(600), size_t(3000), n / 2, n - 200, n - 1})
            variants.emplace_back(original.begin(), original.begin() + static_cast<long>(std::min(cut, n)));
        for (int k = 0; k < 48; ++k) {
            auto v = original;
            // Mostly the structure near the start and the end, some anywhere.
            const size_t span = std::min<size_t>(n, 6000);
            // k % 3 picks the region: 0 means anywhere, 1 means within the first span bytes, 2
            // means within the last span bytes. For example, with n = 50000, span = 6000 and
            // next() % span = 10, at = 49989.
            size_t at = k % 3 == 0 ? next() % n : k % 3 == 1 ? next() % span : n - 1 - next() % span;
            // Up to four bytes from at are XORed with an odd mask, which is never zero, so each
            // byte is certain to change. The loop stops at the end of the file.
            for (int b = 0; b < 4 && at + b < n; ++b) v[at + b] ^= static_cast<unsigned char>(next() | 1);
            variants.push_back(std::move(v));
        }
        for (const auto& v : variants) {
            ASSERT_TRUE(testsupport::write_file(path, v));
            auto info = mxftest::open_info(path);
            // A copy that fails to open is acceptable; only copies that open go on to the track,
            // reader and property calls.
            if (!info) continue;
            for (unsigned int t = 0; t < info->tracks(); ++t) {
                orvex_track_info ti;
                info->track_info(t, &ti);
            }
            auto reader = create_mxf_reader(path.c_str(), info.get());
            if (reader) {
                mxftest::read_all(*reader);
                orvex_audio_track_value a{static_cast<unsigned int>(orvex_role_audio), 1};
                orvex_property p{orvex_prop_audio_track, &a};
                reader->set_property(&p);
                reader->seek(0, 0);
                mxftest::read_all(*reader);
            }
            // Reading and saving the descriptor record of a damaged file.
            orvex_mxf_meta m{};
            orvex_property mp{orvex_prop_mxf_meta, &m};
            info->get_property(&mp);
            // The fetched descriptor record is edited and applied back to the damaged file; the
            // results of both property calls are ignored.
            m.color_range = orvex_mxf_absent;
            m.primaries = 3;
            m.white_point = {1, 100, 200};
            orvex_property ap{orvex_prop_mxf_apply, &m};
            info->set_property(&ap);
        }
    }
}

TEST(MXFFrameReader, BerLengthAndTripletReadersTreatTheEndOfTheFileAsZeros) {
    struct Case {
        std::vector<unsigned char> bytes;
        bool ok;
        long long length;
        unsigned char count;
    };
    // Worked values: 0x82 0x01 0x00 names two length bytes, so the length is 0x0100 = 256. 0x84
    // 0x01 names four bytes but only 0x01 exists, and the three zeros that follow give 0x01000000.
    // 0x89 names nine bytes, which is refused with length 0 and count 9.
    const Case cases[] = {
        {{0x05}, true, 5, 0},
        {{0x82, 0x01, 0x00}, true, 256, 2},
        {{0x84, 0x01}, true, 0x01000000, 4},  // the missing bytes read as 0
        {{}, true, 0, 0},
        {{0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0, 9},
    };
    const std::string dir = testsupport::scratch_dir("mxf_ber_stdio");
    for (const Case& c : cases) {
        const std::string path = dir + "/ber.bin";
        ASSERT_TRUE(testsupport::write_file(path, c.bytes));
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        long long length = -1;
        unsigned char count = 99;
        EXPECT_EQ(read_ber_length(f, &length, &count), c.ok);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(count, c.count);
        // After rewinding, a null length pointer makes the call fail. read_klv_triplet must also
        // refuse null arguments.
        std::rewind(f);
        EXPECT_FALSE(read_ber_length(f, nullptr, &count));
        EXPECT_FALSE(read_klv_triplet(nullptr, nullptr));
        std::fclose(f);
    }
}

TEST(MXFInplaceWriter, AFailedWriteOrFlushAnswers12) {
    // The index of a real file, the bytes sent to a device that is always full.
    auto info = mxftest::open_info(fixture("mxf_prores_op1a.mxf"));
    ASSERT_TRUE(info);
    // Uses a real file's index but opens /dev/full as the target, where writes fail. If the device
    // cannot be opened, the test is skipped.
    auto writer = create_mxf_inplace_writer("/dev/full", info.get());
    if (!writer) GTEST_SKIP() << "/dev/full cannot be opened";
    Recorder next;
    writer->set_next_filter(&next);
    // A device cannot be written with an undo journal: refused.
    const std::vector<unsigned char> frame(info->reader()->sample_size(0, 0), 0x42);
    EXPECT_EQ(writer->process(sample_of(frame, 0)), orvex_error_code::open_failed);
    EXPECT_EQ(next.processed, 0);  // a failed frame is not passed on

    // The flush of a run with a refused frame reports the failure.
    auto tiny = mxftest::open_info(fixture("mxf_prores_long.mxf"));
    ASSERT_TRUE(tiny);
    auto buffered = create_mxf_inplace_writer("/dev/full", tiny.get());
    ASSERT_TRUE(buffered);
    buffered->set_next_filter(&next);
    // The frame is one byte short of frame 0's slot, so it passes the size check and any failure
    // comes from the target rather than the frame's size.
    const std::vector<unsigned char> small(tiny->reader()->sample_size(0, 0) - 1, 0x42);
    EXPECT_EQ(buffered->process(sample_of(small, 0)), orvex_error_code::open_failed);
    EXPECT_EQ(buffered->flush(1), orvex_error_code::write_failed);
    // The listener hears of the failure, not of a completion.
    EXPECT_EQ(next.flushed, int(orvex_error_code::write_failed));
}
