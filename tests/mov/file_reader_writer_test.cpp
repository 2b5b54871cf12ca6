// The frame reader and the in-place frame writer against ffmpeg: samples
// read are ffmpeg's packets byte for byte, sound follows the 29.97
// cadence, and a frame written in place changes that frame only.
#include "file_test_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_reader.h"
#include "runtime/cadence.h"
#include "runtime/end_filter.h"
#include "runtime/sample.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <fstream>

using movfile::Bytes;
using testsupport::run;
using testsupport::shell_quote;

namespace {

// Bytes of one stream's packets one after another, as ffmpeg copies them.
Bytes ffmpeg_data(const std::string& path, const std::string& map, const std::string& name) {
    // A folder per stream: the picture and sound tests of one file run side
    // by side, and each empties its own folder.
    std::string stream = map;
    // Colons in the map become underscores, so "0:v:0" names the folder "..._0_v_0".
    for (char& c : stream)
        if (c == ':') c = '_';
    const std::string out = testsupport::scratch_dir("mov_rw_data_" + name + "_" + stream) + "/data.bin";
    // -c copy -f data writes the stream's packet payloads one after another with no container
    // around them.
    auto r = run("ffmpeg -nostdin -v error -y -i " + shell_quote(path) + " -map " + map + " -c copy -f data " +
                     shell_quote(out),
                 60);
    EXPECT_EQ(r.status, 0);
    return testsupport::read_file(out);
}

// framemd5 prints one line per packet after '#' header lines. Headers and empty lines are dropped,
// so the size of the result is the packet count.
std::vector<std::string> framemd5_lines(const std::string& path) {
    auto r = run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -map 0:v -c copy -f framemd5 -", 60);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> out;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') out.push_back(line);
        // If the last line has no newline, find gives npos, substr takes the rest of the text, and
        // the loop stops here.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

void append(Bytes& all, const std::shared_ptr<orvex_sample>& s) {
    // Only plane 0 is appended, which is the only plane these file samples are compared on.
    all.insert(all.end(), s->data(0), s->data(0) + s->size(0));
}

struct Opened {
    std::shared_ptr<MOVInfo> info;
    std::shared_ptr<orvex_reader> reader;
};

Opened open_reader(const std::string& path) {
    Opened o;
    o.info = create_mov_info(path.c_str(), nullptr);
    // The reader is built only when info was created, so a null reader covers both failures.
    if (o.info) o.reader = create_mov_reader(path.c_str(), o.info.get());
    return o;
}

}  // namespace

TEST(MovFrameReader, VideoSamplesAreFfmpegsPackets) {
    REQUIRE_TOOL("ffmpeg");
    for (const char* name : {"prores_hq_moov_end.mov", "prores_std_free.mov", "prores_proxy_pcm_tc.mov",
                             "prores_hq_tff.mov", "dnxhr_lb.mov", "mpeg4_aac.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::fixture(name);
        Opened o = open_reader(path);
        ASSERT_TRUE(o.reader);
        EXPECT_STREQ(o.reader->name(), "ORVEX file parser");
        Bytes all;
        unsigned frames = 0;
        // read is passed 12345 here, and frames must still come in order from 0 until read returns
        // empty.
        while (auto s = o.reader->read(12345)) {
            EXPECT_EQ(s->frame(), frames);
            EXPECT_EQ(s->type(), orvex_sample_picture);
            append(all, s);
            ++frames;
        }
        // Both the frame count and the concatenated bytes must match ffmpeg's copy of the stream.
        EXPECT_EQ(framemd5_lines(path).size(), frames);
        EXPECT_EQ(all, ffmpeg_data(path, "0:v:0", name));
    }
}

TEST(MovFrameReader, SeekAndTimecode) {
    const std::string path = testsupport::fixture("prores_proxy_pcm_tc.mov");
    Opened o = open_reader(path);
    ASSERT_TRUE(o.reader);
    // read(9) followed by read(0) gives frames 0 and 1, so the argument does not choose the frame.
    auto first = o.reader->read(9);
    auto second = o.reader->read(0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->frame(), 0u);
    EXPECT_EQ(second->frame(), 1u);
    EXPECT_EQ(first->timecode(), 108000u) << "start of the timecode track (01:00:00:00 at 30)";
    // After seek(5, 0) the next read is frame 5 with timecode 108005, one timecode unit per frame
    // from 108000.
    EXPECT_EQ(o.reader->seek(5, 0), 0);
    auto last = o.reader->read(0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->frame(), 5u);
    EXPECT_EQ(last->timecode(), 108005u);
    EXPECT_FALSE(o.reader->read(0)) << "past the last frame";
    // The sample's size is the file model's size for frame 5.
    EXPECT_EQ(last->size(0), o.info->file_model()->sample_size(0, 5));

    // A video kind does not switch the read track; 6 is not supported.
    orvex_audio_track_value video{orvex_role_video, 0};
    orvex_property p{orvex_prop_audio_track, &video};
    // The call returns 0, yet after the seek the read is still a picture.
    EXPECT_EQ(o.reader->set_property(&p), 0);
    o.reader->seek(0, 0);
    auto again = o.reader->read(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->type(), orvex_sample_picture);
    orvex_property depth{orvex_prop_queue_depth, nullptr};
    // Queue depth is not supported, and a null property is a bad argument.
    EXPECT_EQ(o.reader->set_property(&depth), orvex_error_code::not_supported);
    EXPECT_EQ(o.reader->set_property(nullptr), orvex_error_code::bad_argument);

    // A null info, a null path or a missing file each refuse to create a reader.
    EXPECT_FALSE(create_mov_reader(path.c_str(), nullptr));
    EXPECT_FALSE(create_mov_reader(nullptr, o.info.get()));
    EXPECT_FALSE(create_mov_reader("/nonexistent.mov", o.info.get()));
}

TEST(MovFrameReader, SoundChunksAreFfmpegsDataOnTheCadence) {
    REQUIRE_TOOL("ffmpeg");
    const std::vector<std::string> names = {"prores_proxy_pcm_tc.mov", "audio_s16le.mov", "audio_s16be.mov",
                                            "audio_s24le.mov", "audio_f32be.mov"};
    for (const std::string& name : names) {
        const std::string path = testsupport::fixture(name);
        if (!std::ifstream(path)) continue;  // sound fixtures of the sample-table tests, when present
        SCOPED_TRACE(name);
        Opened o = open_reader(path);
        ASSERT_TRUE(o.reader);
        unsigned sound_track = 0;
        orvex_audio_info audio{};
        orvex_video_info video{};
        // If several tracks match, the last sound and the last video track win. sound_track stays
        // 0 if there is no sound track.
        for (unsigned i = 0; i < o.info->tracks(); ++i) {
            orvex_track_info t;
            o.info->track_info(i, &t);
            if (t.kind == orvex_track_audio) sound_track = i, audio = *static_cast<orvex_audio_info*>(t.info);
            if (t.kind == orvex_track_video) video = *static_cast<orvex_video_info*>(t.info);
        }
        orvex_audio_track_value select{orvex_role_audio, sound_track};
        orvex_property p{orvex_prop_audio_track, &select};
        ASSERT_EQ(o.reader->set_property(&p), 0);
        o.reader->seek(0, 0);
        // This is bytes per sample across all channels: 16-bit stereo gives 16 × 2 / 8 = 4.
        const unsigned bytes_per_sample = audio.bits * audio.channels / 8;
        Bytes all;
        unsigned samples = 0, reads = 0;
        while (auto s = o.reader->read(0)) {
            EXPECT_EQ(s->type(), orvex_sample_audio);
            // Each chunk is labelled with the frame whose cadence slot holds its first sample,
            // taken from the running sample count.
            EXPECT_EQ(s->frame(), frame_from_samples(samples, audio.rate_num, audio.rate_den, video.fps_num,
                                                     video.fps_den));
            samples += s->size(0) / bytes_per_sample;
            append(all, s);
            // Reads are capped at 10000 so that a reader that never returns empty fails instead of
            // hanging.
            ASSERT_LT(++reads, 10000u);
        }
        const Bytes expected = ffmpeg_data(path, "0:a:0", name);
        EXPECT_EQ(all, expected);

        // A seek lands on the cadence's first sample of that frame.
        o.reader->seek(1, 0);
        auto s = o.reader->read(0);
        ASSERT_TRUE(s);
        // At 48 kHz and 29.97 fps, frame 1 starts after 1602 samples. With 4-byte samples the
        // chunk must equal the expected bytes from offset 6408.
        const unsigned before = samples_before_frame(1, audio.rate_num, audio.rate_den, video.fps_num, video.fps_den);
        EXPECT_EQ(s->frame(), 1u);
        // The bound is checked before std::equal so that it cannot read past the expected data.
        ASSERT_LE((before * bytes_per_sample) + s->size(0), expected.size());
        EXPECT_TRUE(std::equal(s->data(0), s->data(0) + s->size(0), expected.begin() + before * bytes_per_sample));
    }
    // The 29.97 cadence at 48 kHz: 1602 and 1601 samples per frame.
    EXPECT_EQ(samples_before_frame(1, 48000, 1, 30000, 1001), 1602u);
    // Five frames take 5 × 48000 × 1001 / 30000 = 8008 samples, so the 1602/1601 pattern adds up
    // exactly.
    EXPECT_EQ(samples_before_frame(5, 48000, 1, 30000, 1001), 8008u);
}

// Regression: a compressed sound entry gives empty reads, never a division
// by zero or a cadence call with a zero rate.
TEST(MovFrameReader, CompressedSoundReadsEmpty) {
    const std::string path = testsupport::fixture("mpeg4_aac.mp4");
    Opened o = open_reader(path);
    ASSERT_TRUE(o.reader);
    // Track 1 is selected as the sound track. Setting it and seeking still succeed, but every read
    // stays empty.
    orvex_audio_track_value select{orvex_role_audio, 1};
    orvex_property p{orvex_prop_audio_track, &select};
    ASSERT_EQ(o.reader->set_property(&p), 0);
    EXPECT_EQ(o.reader->seek(2, 0), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(o.reader->read(0));
}

// Regression: sizes from the tables are bounded by the file before a buffer
// is asked for.
TEST(MovFrameReader, SizesBeyondTheFileReadEmpty) {
    movfile::FileShape shape;
    shape.layout = {"ftyp", "moov", "mdat"};
    movfile::Built built = movfile::build(shape);
    // Claim 2 GiB - 1 for every frame in the size table.
    Bytes bytes = built.bytes;
    // The search finds the "stsz" type tag, and the atom starts 4 bytes earlier at its size field.
    // If the tag is missing the result is -1.
    const long long stsz = [&] {
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            if (std::equal(bytes.begin() + i, bytes.begin() + i + 4, "stsz")) return static_cast<long long>(i) - 4;
        return -1ll;
    }();
    ASSERT_GT(stsz, 0);
    for (int f = 0; f < 3; ++f) {
        // The first entry sits 20 bytes into the atom, after size, type, version/flags, the fixed
        // sample size and the count. Entry f is 4 × f bytes further on.
        const size_t at = static_cast<size_t>(stsz) + 20 + 4 * f;
        // Each entry is set to big-endian 0x7FFFFFFF.
        bytes[at] = 0x7F, bytes[at + 1] = 0xFF, bytes[at + 2] = 0xFF, bytes[at + 3] = 0xFF;
    }
    const std::string path = testsupport::scratch_dir("mov_rw_huge") + "/f.mov";
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    Opened o = open_reader(path);
    ASSERT_TRUE(o.reader);
    // The first read is empty instead of allocating for a size the file cannot hold.
    EXPECT_FALSE(o.reader->read(0));
}

namespace {

// Recorder is an end filter that records each frame number it gets and each flush code. flush
// returns 40 + code, so the test can see the writer hand back the next filter's result.
class Recorder : public EndFilter {
public:
    const char* name() override { return "recorder"; }
    int process(std::shared_ptr<orvex_sample> s) override {
        frames.push_back(s->frame());
        return 0;
    }
    int flush(int code) override {
        flushed.push_back(code);
        return 40 + code;
    }
    int set_next_filter(orvex_filter* n) override {
        next = n;
        return 0;
    }
    std::vector<unsigned> frames;
    std::vector<int> flushed;
    orvex_filter* next = nullptr;
};

std::shared_ptr<orvex_sample> sample_of(const Bytes& bytes, unsigned frame) {
    // Wraps the bytes as a picture sample carrying the given frame number.
    return create_basic_sample(const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                               orvex_sample_picture, frame);
}

}  // namespace

TEST(MovInplaceWriter, SlotsAndResults) {
    const std::string dir = testsupport::scratch_dir("mov_writer_slots");
    const std::string path = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
    ASSERT_TRUE(info);
    std::shared_ptr<orvex_filter> writer = create_mov_inplace_writer(path.c_str(), info.get());
    ASSERT_TRUE(writer);
    EXPECT_STREQ(writer->name(), "ORVEX mov inplace writer parser");
    MOVReader* model = info->file_model();
    // The slot for frame 1 is the size the file model stores for that frame.
    const unsigned slot = static_cast<unsigned>(model->sample_size(0, 1));
    orvex_slot_size_value v{1, 0, 7};
    orvex_property q{orvex_prop_slot_size, &v};
    // The starting values are overwritten: size comes back as frame 1's slot and zero as 0.
    ASSERT_EQ(writer->get_property(&q), 0);
    EXPECT_EQ(v.size, slot);
    EXPECT_EQ(v.zero, 0u);

    const Bytes original = testsupport::read_file(path);
    Bytes bigger(slot + 1, 0xAB);
    // A frame one byte over its slot is refused, and the flush after it still returns 0.
    EXPECT_EQ(writer->process(sample_of(bigger, 1)), orvex_error_code::frame_too_large);
    EXPECT_EQ(writer->flush(1), 0);
    EXPECT_EQ(testsupport::read_file(path), original) << "a refused frame must leave the file byte-identical";
    // Frame 5 is refused as out of range for this file, and a null sample as a bad argument.
    EXPECT_EQ(writer->process(sample_of(bigger, 5)), orvex_error_code::frame_out_of_range);
    EXPECT_EQ(writer->process(nullptr), orvex_error_code::bad_argument);

    Recorder first, second;
    writer->set_next_filter(&first);
    // The second call appends to the first recorder instead of replacing it, which gives the chain
    // writer → first → second.
    writer->set_next_filter(&second);
    EXPECT_EQ(first.next, &second) << "a second filter lands at the end of the chain";
    Bytes exact(slot, 0x5C);
    EXPECT_EQ(writer->process(sample_of(exact, 1)), 0);
    EXPECT_EQ(first.frames, std::vector<unsigned>{1});
    // The flush returns first's 40 + 1, and first got frame 1 passed on.
    EXPECT_EQ(writer->flush(1), 41);
    const Bytes after = testsupport::read_file(path);
    // The file keeps its size. The slot holds the new bytes, and the bytes before and after it are
    // unchanged.
    const uint64_t at = model->sample_offset(0, 1, 1);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(after.begin() + at, after.begin() + at + slot, exact.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + at, original.begin()));
    EXPECT_TRUE(std::equal(after.begin() + at + slot, after.end(), original.begin() + at + slot));

    orvex_property depth{orvex_prop_queue_depth, nullptr};
    EXPECT_EQ(writer->set_property(&depth), orvex_error_code::not_supported);
    EXPECT_EQ(writer->get_property(nullptr), orvex_error_code::bad_argument);
    EXPECT_FALSE(create_mov_inplace_writer("/nonexistent.mov", info.get()));
    EXPECT_FALSE(create_mov_inplace_writer(path.c_str(), nullptr));
}

TEST(MovInplaceWriter, SmallerFrameOfALowerProfileChangesOnlyThatFrame) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("mov_writer_lower_profile");
    const std::string path = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    const std::string proxy = dir + "/proxy.mov";
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25 -frames:v 1 -c:v prores_ks "
                  "-profile:v 0 " + shell_quote(proxy), 60)
                  .status,
              0);
    Opened source = open_reader(proxy);
    ASSERT_TRUE(source.reader);
    auto frame = source.reader->read(0);
    ASSERT_TRUE(frame);
    // The frame is renumbered so that the writer puts it into slot 2.
    frame->set_frame(2);

    const std::vector<std::string> before = framemd5_lines(path);
    std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
    std::shared_ptr<orvex_filter> writer = create_mov_inplace_writer(path.c_str(), info.get());
    ASSERT_TRUE(writer);
    // The frame must be smaller than the slot for the write to go in place.
    ASSERT_LT(frame->size(0), info->file_model()->sample_size(0, 2));
    ASSERT_EQ(writer->process(frame), 0);
    ASSERT_EQ(writer->flush(1), 0);
    // The writer is released before ffmpeg reads the file back.
    writer.reset();

    const std::vector<std::string> after = framemd5_lines(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (i == 2)
            EXPECT_NE(after[i], before[i]);
        else
            EXPECT_EQ(after[i], before[i]) << "frame " << i;
    }
    media::expect_clean_decode(path, 60);
}

// Regression: a write that does not complete is reported, not taken for
// success.
TEST(MovInplaceWriter, FailedWritesAnswerWriteFailed) {
    // The test is skipped where the device is absent.
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string path = testsupport::fixture("prores_hq_moov_end.mov");
    std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
    ASSERT_TRUE(info);
    // The writer takes its slots from the fixture's index but writes into
    // a device, which cannot be written with an undo journal: refused, and
    // the flush reports the failed run. (A full disk: the fault sweep.)
    std::shared_ptr<orvex_filter> writer = create_mov_inplace_writer("/dev/full", info.get());
    ASSERT_TRUE(writer);
    const unsigned slot = static_cast<unsigned>(info->file_model()->sample_size(0, 0));
    Bytes frame(slot, 0x11);
    // Both a frame that fills its slot and a smaller frame are refused with open_failed.
    EXPECT_EQ(writer->process(sample_of(frame, 0)), orvex_error_code::open_failed);
    Bytes small(16, 0x22);
    EXPECT_EQ(writer->process(sample_of(small, 1)), orvex_error_code::open_failed);
    // The flush reports the failed run as write_failed instead of success.
    EXPECT_EQ(writer->flush(1), orvex_error_code::write_failed);
}
