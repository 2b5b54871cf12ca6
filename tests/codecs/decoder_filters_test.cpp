// The ProRes and VC-3 decoder filters in a chain, and the VC-3 header
// reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "codecs/decoder_filters.h"
#include "prores_test_util.h"
#include "runtime/end_filter.h"
#include "runtime/sample.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using prores_test::Bytes;

// Records what reaches it.
class Sink : public EndFilter {
public:
    const char* name() override { return "sink"; }
    // Keeps every sample it gets and answers with process_result, so a test can see the filter
    // hand back the next filter's code.
    int process(std::shared_ptr<orvex_sample> s) override {
        samples.push_back(s);
        return process_result;
    }
    // Records each flush code in order; flush_result lets a test tell a forwarded result from a
    // code the filter returns itself.
    int flush(int code) override {
        flushes.push_back(code);
        return flush_result;
    }
    // The first call takes f as next, and each later call is handed on down, so two calls build
    // filter, then a, then b, as ChainEndOfStreamFlushAndProperties checks.
    int set_next_filter(orvex_filter* f) override {
        if (!next) {
            next = f;
            return 0;
        }
        return next->set_next_filter(f);
    }

    std::vector<std::shared_ptr<orvex_sample>> samples;
    std::vector<int> flushes;
    // 3 and 9 differ from every other code these tests expect, so seeing either one means the
    // sink's answer was passed back.
    int process_result = 3;
    int flush_result = 9;
    orvex_filter* next = nullptr;
};

using Log = prores_test::LineLog;

// Wraps coded bytes as a sample for the given frame and sets flags, duration and timecode to known
// values, so tests can check that the decoded picture carries them over.
std::shared_ptr<orvex_sample> coded(const Bytes& b, unsigned int frame) {
    auto s = create_basic_sample(const_cast<unsigned char*>(b.data()), unsigned(b.size()), 128, frame);
    s->set_flags(0x10000000);
    s->set_duration(2);
    s->set_timecode(86400);
    return s;
}

Bytes fixture_frame(const char* name) { return testsupport::read_file(testsupport::fixture(name)); }

// Each case gives the expected color space and size, and the buffer plane 0 must cover at two
// bytes per sample: for the 80x48 frame that is at least 2 * 96 * 64 = 12288 bytes.
TEST(ProresDecoderFilter, DecodesIntoAPlanarPictureCarryingTheFrameIdentity) {
    struct Case {
        const char* file;
        int format, width, height;
        unsigned buffer_w, buffer_h;
    } cases[] = {
        {"decode_hq_96x64.prores", 6, 96, 64, 96, 64},
        {"decode_4444_80x48.prores", 5, 80, 48, 96, 64},
        {"decode_hq_tff_96x64.prores", 6, 96, 64, 96, 64},
    };
    ORVEXThreadPool pool(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto filter = create_prores_decoder();
        ASSERT_TRUE(filter);
        EXPECT_STREQ(filter->name(), "orvex prores decoder filter");
        Sink sink;
        filter->set_next_filter(&sink);
        EXPECT_EQ(set_thread_pool(filter.get(), &pool), 0);
        const Bytes f = fixture_frame(c.file);
        // process returns the sink's 3 once the decoded picture has been passed on.
        EXPECT_EQ(filter->process(coded(f, 41)), 3);
        ASSERT_EQ(sink.samples.size(), 1u);
        auto& out = sink.samples[0];
        EXPECT_EQ(out->color_space(), c.format);
        EXPECT_EQ(out->width(), unsigned(c.width));
        EXPECT_EQ(out->height(), unsigned(c.height));
        EXPECT_EQ(out->frame(), 41u);
        EXPECT_EQ(out->flags(), 0x10000000);
        EXPECT_EQ(out->duration(), 2u);
        EXPECT_EQ(out->timecode(), 86400u);
        // This is only a lower bound; the plane may be padded beyond width x height.
        EXPECT_GE(out->size(0), 2u * c.buffer_w * c.buffer_h);
        // The same pixels as the frame decoder's own read.
        ORVEXPRDecoder d;
        ASSERT_EQ(d.decode(f.data(), int(f.size())), 1);
        // The reference planes take the output's sizes and pitches, so both reads lay the pixels
        // out alike and memcmp can compare each plane byte for byte.
        std::vector<uint16_t> y(out->size(0) / 2), u(out->size(1) / 2), v(out->size(2) / 2);
        void* planes[3] = {y.data(), u.data(), v.data()};
        const int pitches[3] = {out->pitch(0), out->pitch(1), out->pitch(2)};
        d.read(planes, pitches, 3, 0);
        EXPECT_EQ(0, std::memcmp(out->data(0), y.data(), out->size(0)));
        EXPECT_EQ(0, std::memcmp(out->data(1), u.data(), out->size(1)));
        EXPECT_EQ(0, std::memcmp(out->data(2), v.data(), out->size(2)));
    }
}

TEST(ProresDecoderFilter, ABadFrameIsDroppedAndTheNextOneDecodes) {
    auto filter = create_prores_decoder();
    Sink sink;
    filter->set_next_filter(&sink);
    Log log;
    set_logger(filter.get(), &log);
    const Bytes good = fixture_frame("decode_hq_96x64.prores");
    // A 100-byte head and a frame missing its last ten bytes both return 0 and deliver nothing,
    // and the next good frame must still decode.
    const Bytes shorter(good.begin(), good.begin() + 100);
    EXPECT_EQ(filter->process(coded(shorter, 1)), 0);
    Bytes truncated(good.begin(), good.end() - 10);
    EXPECT_EQ(filter->process(coded(truncated, 2)), 0);
    EXPECT_TRUE(sink.samples.empty());
    EXPECT_EQ(filter->process(coded(good, 3)), 3);
    ASSERT_EQ(sink.samples.size(), 1u);
    EXPECT_EQ(sink.samples[0]->frame(), 3u);

    // Alpha: not supported, said once in the log.
    Bytes alpha = good;
    // Setting the low bit of byte 25 makes the filter refuse the frame with code 14, each time.
    alpha[25] |= 1;
    EXPECT_EQ(filter->process(coded(alpha, 4)), 14);
    EXPECT_EQ(filter->process(coded(alpha, 5)), 14);
    EXPECT_EQ(sink.samples.size(), 1u);
    // Two frames were refused but the log has one line, and that line names the first, frame 4.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("frame 4"), std::string::npos);
}

// Frames decoded several at once on the pool reach the next filter in
// order with the pixels of one-at-a-time decoding, also where the picture
// size switches between the two ways; a bad frame is dropped as before; a
// show's target frame is there when process returns; an empty sample
// delivers the rest and a seek's flush drops them.
TEST(ProresDecoderFilter, FramesInFlightArriveInOrderWithTheSamePixels) {
    const Bytes hq = fixture_frame("decode_hq_96x64.prores");
    const Bytes full = fixture_frame("decode_4444_80x48.prores");
    const Bytes fields = fixture_frame("decode_hq_tff_96x64.prores");
    const Bytes truncated(hq.begin(), hq.end() - 10);
    // Nine frames mixing the sizes, with a truncated frame at index 2, so eight pictures are
    // expected.
    const std::vector<const Bytes*> stream = {&hq, &full, &truncated, &fields, &hq, &full, &hq, &fields, &full};
    constexpr unsigned kTarget = 5;
    // Feeds frames numbered 0 to 8, with only frame 5 flagged as target, then a null sample as end
    // of stream; with check_target, the target picture must already be the latest at the sink when
    // its process call returns.
    auto feed = [&](orvex_filter& filter, Sink& sink, bool check_target) {
        for (unsigned i = 0; i < stream.size(); ++i) {
            auto s = coded(*stream[i], i);
            s->set_flags(i == kTarget ? orvex_flag_target : 0);
            filter.process(s);
            if (check_target && i == kTarget) {
                ASSERT_FALSE(sink.samples.empty());
                EXPECT_EQ(sink.samples.back()->frame(), kTarget);
            }
        }
        // The null sample delivers any frames still decoding and flushes the sink with code 1.
        filter.process(nullptr);
    };
    ORVEXThreadPool pool(3);
    // The filter from create_prores_decoder, given the pool, produces the reference that the
    // in-flight runs are compared with.
    auto plain = create_prores_decoder();
    Sink expect;
    plain->set_next_filter(&expect);
    set_thread_pool(plain.get(), &pool);
    feed(*plain, expect, false);
    ASSERT_EQ(expect.samples.size(), stream.size() - 1);
    // From 5000 pixels: the 96x64 frames fly, the 80x48 ones go one at a
    // time, so the stream switches between the two ways back and forth.
    const struct {
        unsigned frames;
        int64_t above_pixels;
    } ways[] = {{2, 0}, {3, 0}, {2, 5000}};
    for (const auto& way : ways) {
        const unsigned frames = way.frames;
        SCOPED_TRACE(testing::Message() << frames << " from " << way.above_pixels);
        auto filter = std::make_shared<ProresDecoder>();
        filter->set_frames_in_flight(frames, way.above_pixels);
        Sink sink;
        filter->set_next_filter(&sink);
        set_thread_pool(filter.get(), &pool);
        feed(*filter, sink, true);
        // In-flight decoding must match the reference in count, order and bytes, with the
        // truncated frame dropped as before.
        ASSERT_EQ(sink.samples.size(), expect.samples.size());
        for (size_t k = 0; k < sink.samples.size(); ++k) {
            auto& a = *expect.samples[k];
            auto& b = *sink.samples[k];
            EXPECT_EQ(b.frame(), a.frame());
            EXPECT_EQ(b.color_space(), a.color_space());
            EXPECT_EQ(b.width(), a.width());
            EXPECT_EQ(b.height(), a.height());
            EXPECT_EQ(b.timecode(), a.timecode());
            for (unsigned p = 0; p < 3; ++p) {
                ASSERT_EQ(b.size(p), a.size(p));
                EXPECT_EQ(0, std::memcmp(b.data(p), a.data(p), a.size(p))) << "frame " << a.frame() << " plane " << p;
            }
        }
        // One flush, code 1, from the end-of-stream null.
        EXPECT_EQ(sink.flushes, std::vector<int>{1});
        // The seek check runs only for the two ways without a pixel threshold.
        if (way.above_pixels) continue;

        // A seek: what is still decoding never arrives.
        sink.samples.clear();
        // frames - 1 frames are fed: one when 2 may fly, two when 3 may; flush(0) must then
        // discard them without delivering any.
        for (unsigned i = 0; i + 1 < frames; ++i) {
            auto s = coded(hq, 100 + i);
            s->set_flags(0);
            filter->process(s);
        }
        filter->flush(0);
        EXPECT_TRUE(sink.samples.empty());
        auto last = coded(hq, 200);
        last->set_flags(0);
        // Since frames is at least 2, this lone frame stays in flight after the flush; only the
        // null sample brings it out, and it must be the sole picture, frame 200.
        filter->process(last);
        EXPECT_TRUE(sink.samples.empty());
        filter->process(nullptr);
        ASSERT_EQ(sink.samples.size(), 1u);
        EXPECT_EQ(sink.samples[0]->frame(), 200u);
    }
}

TEST(DecoderFilters, ChainEndOfStreamFlushAndProperties) {
    for (auto make : {create_prores_decoder, create_vc3_decoder}) {
        auto filter = make();
        SCOPED_TRACE(filter->name());
        // Without a next filter.
        EXPECT_EQ(filter->process(nullptr), 0);
        EXPECT_EQ(filter->flush(7), 0);

        Sink a, b;
        EXPECT_EQ(filter->set_next_filter(&a), 0);
        EXPECT_EQ(filter->set_next_filter(&b), 0);
        EXPECT_EQ(a.next, &b);
        // A null sample flushes the next filter with code 1 and returns its answer, 9; flush(7)
        // passes 7 on but returns 0 rather than the sink's 9.
        EXPECT_EQ(filter->process(nullptr), 9);
        EXPECT_EQ(a.flushes, std::vector<int>{1});
        EXPECT_EQ(filter->flush(7), 0);
        EXPECT_EQ(a.flushes, (std::vector<int>{1, 7}));

        // Null property pointers give 5 from both calls; the queue-depth query gives 14, a zero id
        // gives 0, and setting private data or info returns 0.
        EXPECT_EQ(filter->set_property(nullptr), 5);
        EXPECT_EQ(filter->get_property(nullptr), 5);
        orvex_property depth{orvex_prop_queue_depth, nullptr};
        EXPECT_EQ(filter->get_property(&depth), 14);
        orvex_property zero{0, nullptr};
        EXPECT_EQ(filter->get_property(&zero), 0);
        int dummy = 0;
        orvex_property other{orvex_prop_private_data, &dummy};
        EXPECT_EQ(filter->set_property(&other), 0);
        orvex_property info{orvex_prop_info, &dummy};
        EXPECT_EQ(filter->set_property(&info), 0);
        EXPECT_EQ(filter->init(), 0);
    }
}

// A VC-3 header with the fields the reader looks at.
Bytes vc3_header(int width, int height, int rows = 68, size_t size = 1000) {
    // The header is zero-filled, 1000 bytes by default; height and width go big-endian into bytes
    // 24-25 and 26-27 and the row count into 364-365, so 1080 writes 0x04 at 24 and 0x38 at 25;
    // the other fixed bytes make the default header one the reader accepts.
    Bytes h(size, 0);
    h[2] = 0x02;
    h[3] = 0x80;
    h[4] = 0x01;
    h[24] = uint8_t(height >> 8);
    h[25] = uint8_t(height);
    h[26] = uint8_t(width >> 8);
    h[27] = uint8_t(width);
    h[33] = 0x20;
    h[43] = 0xD1;
    h[364] = uint8_t(rows >> 8);
    h[365] = uint8_t(rows);
    return h;
}

TEST(VC3Decoder, HeaderAcceptance) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        int result;
    } cases[] = {
        {"plain", [](Bytes&) {}, 1},
        {"byte 4 = 3", [](Bytes& h) { h[4] = 3; }, 1},
        {"byte 4 = 4", [](Bytes& h) { h[4] = 4; }, 0},
        {"prefix byte 3", [](Bytes& h) { h[3] = 0x81; }, 0},
        {"prefix byte 0", [](Bytes& h) { h[0] = 1; }, 0},
        {"byte 33 = 0x1F", [](Bytes& h) { h[33] = 0x1F; }, 0},
        {"byte 33 = 0xFF", [](Bytes& h) { h[33] = 0xFF; }, 1},
        {"639 bytes", [](Bytes& h) { h.resize(639); }, 0},
        {"640 bytes", [](Bytes& h) { h.resize(640); }, 1},
    };
    // The cases mark edges the reader keeps: byte 4 passes at 3 and fails at 4; byte 33 fails at
    // 0x1F and passes at 0x20 and 0xFF; a 1920x1080 header passes at 640 bytes but not at 639.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes h = vc3_header(1920, 1080);
        c.change(h);
        ORVEXVC3Decoder d;
        EXPECT_EQ(d.decode(h.data(), int(h.size())), c.result);
    }
    ORVEXVC3Decoder d;
    // A null buffer returns 0 even with a non-zero length.
    EXPECT_EQ(d.decode(nullptr, 1000), 0);

    // Byte 33 is checked after the size is taken.
    Bytes h = vc3_header(1280, 720);
    // The refused header still leaves width and height read, so a caller sees the size of a frame
    // that decode turned down.
    h[33] = 0;
    EXPECT_EQ(d.decode(h.data(), int(h.size())), 0);
    EXPECT_EQ(d.width(), 1280);
    EXPECT_EQ(d.height(), 720);
    EXPECT_FALSE(d.is_444());
}

TEST(VC3Decoder, FieldModeAndHeaderSize) {
    struct Case {
        uint8_t byte5;
        int rows;
        int field_mode;
        int header_size;
    } cases[] = {{0x00, 68, 0, 640}, {0x01, 68, 0, 640}, {0x02, 68, 1, 640}, {0x03, 69, 2, 644}, {0x02, 135, 1, 908}};
    // In these cases byte 5 at 0 or 1 gives field mode 0, 2 gives 1 and 3 gives 2, and the header
    // grows 4 bytes per row past 68: 640 + 4 * (135 - 68) = 908.
    for (const auto& c : cases) {
        Bytes h = vc3_header(1920, 1080, c.rows);
        h[5] = c.byte5;
        ORVEXVC3Decoder d;
        ASSERT_EQ(d.decode(h.data(), int(h.size())), 1);
        EXPECT_EQ(d.field_mode(), c.field_mode);
        EXPECT_EQ(d.header_size(), c.header_size);
        EXPECT_EQ(d.mb_rows(), c.rows);
        // Byte 43 as vc3_header writes it comes back as the compression id.
        EXPECT_EQ(d.compression_id(), 0xD1);
    }
}

TEST(VC3DecoderFilter, PassesAZeroPictureOfTheHeaderGeometry) {
    auto filter = create_vc3_decoder();
    EXPECT_STREQ(filter->name(), "orvex vc3 decoder filter");
    Sink sink;
    filter->set_next_filter(&sink);
    const Bytes h = vc3_header(1000, 562);
    // One byte short of 640 bytes, so nothing is passed on and process returns 0.
    EXPECT_EQ(filter->process(coded(Bytes(h.begin(), h.begin() + 639), 1)), 0);
    EXPECT_TRUE(sink.samples.empty());
    // The header alone is enough: the picture takes its size from the header and its frame and
    // timecode from the sample.
    EXPECT_EQ(filter->process(coded(h, 6)), 3);
    ASSERT_EQ(sink.samples.size(), 1u);
    auto& out = sink.samples[0];
    EXPECT_EQ(out->color_space(), 6);
    EXPECT_EQ(out->width(), 1000u);
    EXPECT_EQ(out->height(), 562u);
    EXPECT_EQ(out->frame(), 6u);
    EXPECT_EQ(out->timecode(), 86400u);
    // For 1000x562 the least plane 0 may hold is 2 bytes per sample over a 1024x576 buffer,
    // 1179648 bytes.
    EXPECT_GE(out->size(0), 2u * 1024 * 576);
    for (unsigned p = 0; p < out->planes(); ++p)
        for (unsigned i = 0; i < out->size(p); ++i) ASSERT_EQ(out->data(p)[i], 0) << p;
    // A zero-sized header is not passed on.
    EXPECT_EQ(filter->process(coded(vc3_header(0, 0), 7)), 0);
    EXPECT_EQ(sink.samples.size(), 1u);
}

TEST(VC3DecoderFilter, RealDnxFramesFromTheFixtures) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("vc3_fixture_frames");
    struct Case {
        const char* file;
        unsigned width, height;
    } cases[] = {{"dnxhd_1080.mov", 1920, 1080}, {"dnxhr_lb.mov", 320, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string raw = dir + "/" + c.file + ".dnx";
        // ffmpeg stream-copies the first video frame's coded bytes into a raw file, so the reader
        // sees the frame as stored in the fixture.
        const auto r = testsupport::run("ffmpeg -nostdin -v error -y -i " +
                                            testsupport::shell_quote(testsupport::fixture(c.file)) +
                                            " -map 0:v -frames:v 1 -c:v copy -f rawvideo " +
                                            testsupport::shell_quote(raw) + " 2>&1",
                                        60);
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes f = testsupport::read_file(raw);
        ORVEXVC3Decoder d;
        ASSERT_EQ(d.decode(f.data(), int(f.size())), 1);
        EXPECT_EQ(unsigned(d.width()), c.width);
        EXPECT_EQ(unsigned(d.height()), c.height);
        // Both fixture frames must read as field mode 0.
        EXPECT_EQ(d.field_mode(), 0);
    }
}

}  // namespace
