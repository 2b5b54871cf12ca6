// ProRes frames copied between files through the core: byte for byte where
// they fit, re-encoded whole for another chroma format or field order, and
// by rectangle between frame sizes. ffmpeg, ffprobe and cmp judge the
// files afterwards.
#include "fakes.h"

#include "pipeline/core_impl.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using testsupport::shell_quote;

struct Copy {
    unsigned int src_in = 0, src_last = 0, dst_in = 0, dst_last = 0;
    const rect_of_interest* src_rect = nullptr;
    const rect_of_interest* dst_rect = nullptr;
};

struct Outcome {
    bool built = false;
    bool finished = false;
    std::vector<unsigned int> written;
    std::vector<int> flushes;
    orvex_frame_tally_value tally{0, 0};
    unsigned int failed() const { return tally.expected - tally.written; }
};

// Runs one copy through the core as the batch mode does, with a time limit.
Outcome copy(const std::string& dir, const std::string& src, const std::string& dst, const Copy& c) {
    Outcome o;
    auto core = create_core((dir + "/log.txt").c_str());
    auto src_info = core->create_media_info(src.c_str());
    auto dst_info = core->create_media_info(dst.c_str());
    if (!src_info || !dst_info) return o;
    RecordingWriter listener;
    listener.keep_bytes = false;
    {
        auto job = core->create_f2f_inserter(src.c_str(), dst.c_str(), src_info.get(), dst_info.get(), &listener, 0);
        if (!job) return o;
        o.built = true;
        orvex_property p{orvex_prop_region, nullptr};
        if (c.src_rect) {
            p.value = const_cast<rect_of_interest*>(c.src_rect);
            job->set_property(&p);
        }
        if (c.dst_rect) {
            p.value = const_cast<rect_of_interest*>(c.dst_rect);
            job->set_property(&p);
        }
        job->set_in_point(c.src_in, 1);
        job->set_in_point(c.dst_in, 0);
        job->set_out_point(c.src_last, 1);
        job->set_out_point(c.dst_last, 0);
        job->start();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!listener.flushed() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        o.finished = listener.flushed();
        o.tally = get_frame_tally(job.get());
    }
    for (const auto& frame : listener.written) o.written.push_back(frame.first);
    o.flushes = listener.flushes;
    return o;
}

// ffprobe places an MXF packet at its KLV key; the frame is the value
// behind the key and the BER length.
std::vector<media::Packet> values(const std::string& file, std::vector<media::Packet> packets) {
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".mxf") != 0) return packets;
    const auto bytes = testsupport::read_file(file);
    for (auto& p : packets) {
        const unsigned char ber = bytes.at(p.pos + 16);
        p.pos += 17 + (ber & 0x80 ? (ber & 0x7F) : 0);
    }
    return packets;
}

std::vector<unsigned char> stored(const std::vector<unsigned char>& file, const media::Packet& p) {
    return std::vector<unsigned char>(file.begin() + long(p.pos), file.begin() + long(p.pos + p.size));
}

const char* kSmooth = "testsrc2=s=320x180:r=25";
const char* kNoisy = "testsrc=s=320x180:r=25,noise=alls=40:allf=t";
// 4:2:2 named: from an RGB source ffmpeg would pick 4:4:4.
const std::string kHq = "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";
const std::string kLt = "-c:v prores_ks -profile:v 1 -pix_fmt yuv422p10le";

using media::Clips;

class F2FProres : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::have_tool("ffmpeg") || !testsupport::have_tool("ffprobe") || !testsupport::have_tool("cmp")) {
            if (testsupport::in_ci()) FAIL() << "missing ffmpeg, ffprobe or cmp in CI";
            GTEST_SKIP() << "needs ffmpeg, ffprobe and cmp";
        }
    }
};

// Same profile and geometry, target slots larger than the source frames:
// the stored bytes land unchanged and nothing outside the range's slots
// moves.
TEST_F(F2FProres, SameProfileCopiesTheStoredBytes) {
    const Clips clips("f2f_prores_copy");
    ASSERT_TRUE(clips.make(kSmooth, 6, kHq, kNoisy, 8, kHq));
    const auto& [dir, src, dst, before] = clips;
    const auto src_packets = media::video_packets(src), dst_packets = media::video_packets(dst);
    ASSERT_EQ(src_packets.size(), 6u);
    ASSERT_EQ(dst_packets.size(), 8u);
    for (unsigned i = 1; i <= 3; ++i) ASSERT_LT(src_packets[i].size, dst_packets[i + 1].size) << "fixture: slots";
    const auto src_pictures = media::picture_md5(src), dst_pictures = media::picture_md5(dst);

    Outcome o = copy(dir, src, dst, {1, 3, 2, 4});
    ASSERT_TRUE(o.built && o.finished);
    EXPECT_EQ(o.written, (std::vector<unsigned int>{2, 3, 4}));
    EXPECT_EQ(o.flushes, (std::vector<int>{1, 1}));
    EXPECT_EQ(o.failed(), 0u);

    const auto src_bytes = testsupport::read_file(src), dst_bytes = testsupport::read_file(dst);
    for (unsigned i = 1; i <= 3; ++i) {
        auto want = stored(src_bytes, src_packets[i]);
        auto slot = stored(dst_bytes, dst_packets[i + 1]);
        slot.resize(want.size());
        EXPECT_EQ(slot, want) << "target frame " << i + 1 << " holds source frame " << i << " byte for byte";
    }
    const std::vector<media::Packet> range(dst_packets.begin() + 2, dst_packets.begin() + 5);
    const auto changed = media::changed_bytes(before, dst);
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(media::inside(changed, range)) << "a byte outside the range's slots changed";
    const auto after = media::picture_md5(dst);
    ASSERT_EQ(after.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(after[i], i >= 2 && i <= 4 ? src_pictures[i - 1] : dst_pictures[i]) << "frame " << i;
    EXPECT_EQ(media::decode_errors(dst), "");
}

// An HQ frame is larger than an LT slot of the same geometry: it is
// re-encoded whole at LT into the slot.
TEST_F(F2FProres, FrameLargerThanItsSlotIsReencodedToFit) {
    const Clips clips("f2f_prores_full_road");
    ASSERT_TRUE(clips.make(kSmooth, 4, kHq, kSmooth, 4, kLt));
    const auto& [dir, src, dst, before] = clips;
    const auto src_packets = media::video_packets(src), dst_packets = media::video_packets(dst);
    ASSERT_EQ(dst_packets.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) ASSERT_GT(src_packets[i].size, dst_packets[i].size) << "fixture: HQ > LT";

    Outcome o = copy(dir, src, dst, {0, 3, 0, 3});
    ASSERT_TRUE(o.built && o.finished);
    EXPECT_EQ(o.written.size(), 4u);
    EXPECT_EQ(o.failed(), 0u);
    const auto bytes = testsupport::read_file(dst);
    for (const auto& p : dst_packets) {
        auto frame = stored(bytes, p);
        EXPECT_EQ(std::string(frame.begin() + 12, frame.begin() + 16), "orv0") << "re-encoded by us";
    }
    EXPECT_EQ(media::video_packets(dst).size(), 4u);
    EXPECT_TRUE(media::inside(media::changed_bytes(before, dst), dst_packets));
    EXPECT_EQ(media::decode_errors(dst), "");
    const auto psnr = media::psnr(dst, "null", src, "null");
    EXPECT_GE(psnr.min, 50.0) << "LT floor against the source (y " << psnr.y << ")";
}

// 4444 into 4:2:2 HQ of the same size: every frame re-encoded to 4:2:2,
// stamped with the target's colour bytes, the file's size unchanged.
TEST_F(F2FProres, ChromaFormatChangeReencodesEveryFrame) {
    const std::string dir = testsupport::scratch_dir("f2f_prores_4444_to_hq");
    const std::string src = dir + "/src.mov", dst = dir + "/dst.mov";
    ASSERT_TRUE(media::make_prores(src, kSmooth, 5, "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le"));
    ASSERT_TRUE(media::make_prores(dst, kNoisy, 5,
                                   kHq + " -color_primaries bt709 -color_trc bt709 -colorspace bt709"));
    const auto size_before = testsupport::read_file(dst).size();
    const auto dst_packets = media::video_packets(dst);
    const auto dst_md5 = media::frame_md5(dst);
    const auto frame0 = stored(testsupport::read_file(dst), dst_packets[0]);

    Outcome o = copy(dir, src, dst, {0, 2, 1, 3});
    ASSERT_TRUE(o.built && o.finished);
    EXPECT_EQ(o.written, (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(o.failed(), 0u);
    const auto bytes = testsupport::read_file(dst);
    EXPECT_EQ(bytes.size(), size_before);
    for (unsigned i = 1; i <= 3; ++i) {
        auto frame = stored(bytes, dst_packets[i]);
        EXPECT_EQ(frame[20] >> 6, 2) << "frame " << i << " is 4:2:2";
        EXPECT_TRUE(std::equal(frame.begin() + 22, frame.begin() + 25, frame0.begin() + 22)) << "colour bytes " << i;
        EXPECT_EQ(frame[27] & 3, 3) << "frame " << i << " carries the matrices it was coded with";
    }
    const auto md5 = media::frame_md5(dst);
    ASSERT_EQ(md5.size(), 5u);
    EXPECT_EQ(md5[0], dst_md5[0]);
    EXPECT_EQ(md5[4], dst_md5[4]);
    EXPECT_EQ(media::decode_errors(dst), "");
    // The decoder takes every other chroma sample for 4:2:2 (no filter), so
    // the source is brought to 4:2:2 the same way.
    const auto psnr = media::psnr(dst, media::frames(1, 4, "format=yuv422p10le"), src,
                                  media::frames(0, 3, "scale=flags=neighbor,format=yuv422p10le"));
    EXPECT_GT(psnr.min, 40.0) << "y " << psnr.y << " average " << psnr.average;
}

// Field order changes re-encode whole frames in the target's order.
TEST_F(F2FProres, FieldOrderChangesReencodeWholeFrames) {
    struct Case {
        const char* name;
        const char* src_field;  // setfield of the source's pictures, or none
        const char* dst_field;
        int dst_mode;  // interlace bits of the target's frame header
    };
    const Case cases[] = {
        {"tff_to_progressive", "tff", "", 0},
        {"bff_to_progressive", "bff", "", 0},
        {"progressive_to_tff", "", "tff", 1},
        {"progressive_to_bff", "", "bff", 2},
    };
    for (const Case& c : cases) {
        const std::string dir = testsupport::scratch_dir(std::string("f2f_prores_") + c.name);
        const std::string src = dir + "/src.mov", dst = dir + "/dst.mov";
        auto clip = [](const std::string& path, const std::string& source, const std::string& field) {
            if (field.empty()) return media::make_prores(path, source, 3, kHq);
            // prores_ks takes the field order from -top, not from -field_order.
            return media::make_prores(path, source, 3,
                                      kHq + " -flags +ildct+ilme -top " + (field == "tff" ? "1" : "0"));
        };
        ASSERT_TRUE(clip(src, kSmooth, c.src_field));
        ASSERT_TRUE(clip(dst, kNoisy, c.dst_field));
        const auto dst_packets = media::video_packets(dst);
        Outcome o = copy(dir, src, dst, {0, 2, 0, 2});
        ASSERT_TRUE(o.built && o.finished) << c.name;
        EXPECT_EQ(o.written.size(), 3u) << c.name;
        const auto bytes = testsupport::read_file(dst);
        for (const auto& p : dst_packets) {
            auto frame = stored(bytes, p);
            EXPECT_EQ((frame[20] >> 2) & 3, c.dst_mode) << c.name;
            EXPECT_EQ(std::string(frame.begin() + 12, frame.begin() + 16), "orv0") << c.name;
        }
        EXPECT_EQ(media::decode_errors(dst), "") << c.name;
        EXPECT_GT(media::psnr(dst, "null", src, "null").min, 40.0) << c.name;
    }
}

// A 1920x1080 rectangle into a 1280x720 one: the target rectangle shows the
// source's pixels, and the pixels of every slice outside it stay.
TEST_F(F2FProres, RectangleBetweenFrameSizes) {
    const Clips clips("f2f_prores_rect");
    ASSERT_TRUE(
        clips.make("testsrc2=s=1920x1080:r=25", 2, kHq, "testsrc=s=1280x720:r=25,noise=alls=20:allf=t", 3, kHq));
    const auto& [dir, src, dst, before] = clips;
    const rect_of_interest src_rect{0, 0, 900, 500, 320, 200, 1};
    const rect_of_interest dst_rect{0, 0, 100, 66, 320, 200, 0};
    const auto dst_packets = media::video_packets(dst);

    Outcome o = copy(dir, src, dst, {0, 1, 1, 2, &src_rect, &dst_rect});
    ASSERT_TRUE(o.built && o.finished);
    EXPECT_EQ(o.written, (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(o.failed(), 0u);
    EXPECT_EQ(testsupport::read_file(dst).size(), testsupport::read_file(before).size());
    EXPECT_TRUE(media::inside(media::changed_bytes(before, dst), {dst_packets[1], dst_packets[2]}));
    EXPECT_EQ(media::decode_errors(dst), "");

    const auto psnr = media::psnr(dst, media::frames(1, 3, "crop=320:200:100:66"), src,
                                  media::frames(0, 2, "crop=320:200:900:500"));
    EXPECT_GT(psnr.min, 40.0);

    // Every luma sample outside the slices that meet the rectangle decodes
    // as before.
    const auto frame = stored(testsupport::read_file(before), dst_packets[1]);
    const auto luma = media::luma_changes_by_slices(before, dst, 1280, 720, 1, 3, frame, 100, 66, 320, 200);
    ASSERT_TRUE(luma.decoded);
    EXPECT_EQ(luma.outside, 0u);
    EXPECT_GT(luma.inside, 0u);
}

// ProRes between QuickTime and MXF, both ways: the frames of the range are
// the source's pictures, every other packet is unchanged and ffprobe still
// counts every frame.
TEST_F(F2FProres, AcrossContainers) {
    for (const char* way : {"mov_to_mxf", "mxf_to_mov"}) {
        const bool to_mxf = std::string(way) == "mov_to_mxf";
        const Clips clips(std::string("f2f_prores_") + way, to_mxf ? ".mov" : ".mxf", to_mxf ? ".mxf" : ".mov");
        // ffmpeg's MXF muxer takes ProRes from its other encoder only.
        const std::string aw = "-c:v prores -profile:v 3 -pix_fmt yuv422p10le";
        ASSERT_TRUE(clips.make(kSmooth, 4, aw, kNoisy, 6, aw));
        const auto& [dir, src, dst, before] = clips;
        const auto src_pictures = media::picture_md5(src);
        const auto dst_md5 = media::frame_md5(dst);
        const auto dst_packets = values(dst, media::video_packets(dst));
        ASSERT_EQ(dst_packets.size(), 6u);

        Outcome o = copy(dir, src, dst, {1, 3, 2, 4});
        ASSERT_TRUE(o.built && o.finished) << way;
        EXPECT_EQ(o.written, (std::vector<unsigned int>{2, 3, 4})) << way;
        EXPECT_EQ(o.failed(), 0u) << way;

        EXPECT_EQ(media::video_packets(dst).size(), 6u) << way;
        const auto md5 = media::frame_md5(dst);
        ASSERT_EQ(md5.size(), 6u) << way;
        for (size_t i : {size_t(0), size_t(1), size_t(5)}) EXPECT_EQ(md5[i], dst_md5[i]) << way << " frame " << i;
        const auto pictures = media::picture_md5(dst);
        for (size_t i = 2; i <= 4; ++i) EXPECT_EQ(pictures[i], src_pictures[i - 1]) << way << " frame " << i;
        EXPECT_TRUE(media::inside(media::changed_bytes(before, dst),
                                  {dst_packets[2], dst_packets[3], dst_packets[4]}))
            << way;
        EXPECT_EQ(media::decode_errors(dst), "") << way;
    }
}

// Ranges and rectangles that ask for nothing leave the file as it was.
TEST_F(F2FProres, NothingAskedNothingWritten) {
    const std::string dir = testsupport::scratch_dir("f2f_prores_nothing");
    const std::string src = dir + "/src.mov", dst = dir + "/dst.mov";
    ASSERT_TRUE(media::make_prores(src, kSmooth, 3, kHq));
    ASSERT_TRUE(media::make_prores(dst, kNoisy, 3, kHq));
    const std::string hash = testsupport::sha256(dst);
    const rect_of_interest outside{0, 0, 400, 0, 16, 16, 0};
    struct Case {
        const char* name;
        Copy copy;
        unsigned int failed;
    };
    const Case cases[] = {
        {"out point before in point", {2, 1, 0, 2}, 0},
        {"target out point before in point", {0, 2, 2, 0}, 0},
        {"target rectangle right of the picture", {0, 2, 0, 2, nullptr, &outside}, 3},
    };
    for (const Case& c : cases) {
        Outcome o = copy(dir, src, dst, c.copy);
        ASSERT_TRUE(o.built && o.finished) << c.name;
        EXPECT_TRUE(o.written.empty()) << c.name;
        const int code = c.failed ? int(orvex_error_code::frames_failed) : 1;
        EXPECT_EQ(o.flushes, (std::vector<int>{code, code})) << c.name;
        EXPECT_EQ(o.failed(), c.failed) << c.name;
        EXPECT_EQ(testsupport::sha256(dst), hash) << c.name;
    }
}

}  // namespace
