/*
 * Tests the PNG writer. make_picture builds synthetic planar pictures, set_rect chooses a region,
 * and process() writes base__frame_N.png. That file is then checked with ffprobe and ffmpeg,
 * compared byte for byte, or read back through the PNG reader. expected_rgb recomputes the
 * conversion from video-range Y'CbCr to 16-bit RGB in double precision, with its coefficient set
 * picked by the matrix value. FakeInfo supplies track tables from which the writer takes that
 * matrix. Further cases cover file naming, overwriting, error codes, a full disk simulated with
 * RLIMIT_FSIZE, forwarding along the filter chain, and a round trip through the reader and colour
 * conversion.
 */
#include "counting_filter.h"
#include "image/csc.h"
#include "image/image_factories.h"
#include "image/png_writer.h"
#include "runtime/sample.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Values of the planes of the synthetic pictures: smooth ramps over the
// video range, different per plane and row.
uint16_t luma_at(unsigned r, unsigned c) { return uint16_t(256 + (c * 97 + r * 31) % 3505); }
// Cb spans 256..3840 because the remainder runs 0..3584; Cr mirrors it downward from 3840. Luma
// above spans 256..3760.
uint16_t cb_at(unsigned r, unsigned k) { return uint16_t(256 + (k * 211 + r * 53) % 3585); }
uint16_t cr_at(unsigned r, unsigned k) { return uint16_t(3840 - (k * 157 + r * 71) % 3585); }

// Fills three 16-bit planes. Format 6 has half-width chroma, rounded up so that an odd width keeps
// a chroma sample for its last pixel: w=29 gives 15.
std::shared_ptr<orvex_sample> make_picture(int format, unsigned w, unsigned h, unsigned frame) {
    auto s = create_planar_sample(format, w, h, frame, 0, 1);
    const unsigned cw = format == 6 ? (w + 1) / 2 : w;
    for (unsigned r = 0; r < h; ++r) {
        // Rows are pitch bytes apart, so each row pointer is found in bytes before the cast to
        // 16-bit samples.
        auto* y = reinterpret_cast<uint16_t*>(s->data(0) + size_t(r) * s->pitch(0));
        auto* cb = reinterpret_cast<uint16_t*>(s->data(1) + size_t(r) * s->pitch(1));
        auto* cr = reinterpret_cast<uint16_t*>(s->data(2) + size_t(r) * s->pitch(2));
        for (unsigned c = 0; c < w; ++c) y[c] = luma_at(r, c);
        for (unsigned k = 0; k < cw; ++k) {
            cb[k] = cb_at(r, k);
            cr[k] = cr_at(r, k);
        }
    }
    return s;
}

// The export formulas in double precision, video range in.
void expected_rgb(unsigned matrix, uint16_t y, uint16_t cb, uint16_t cr, double out[3]) {
    struct M {
        double crr, crg, cbg, cbb;
    } m[3] = {{1.402, -0.71413624, -0.34413627, 1.772},
              {1.5748, -0.46812427, -0.18732426, 1.8556},
              {1.4746, -0.5713532, -0.16455314, 1.8814}};
    // Matrix 0 and matrix 2 pick their own rows; any other value falls back to the middle set.
    const M& k = m[matrix == 0 ? 0 : matrix == 2 ? 2 : 1];
    // Y 256 maps to 0 and 3760 to 1, and chroma is centred on 2048. For example, Cb 3840 gives
    // (3840-2048)/3584 = 0.5.
    double yy = (y - 256) / 3504.0, b = (cb - 2048) / 3584.0, c = (cr - 2048) / 3584.0;
    double v[3] = {yy + k.crr * c, yy + k.cbg * b + k.crg * c, yy + k.cbb * b};
    // Results outside 0..1 are clamped before scaling, since 16-bit unsigned samples cannot hold
    // them.
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(v[i], 0.0, 1.0) * 65535.0;
}

// Covers frames 0..0 with selector 0. Because this uses ASSERT, a refused region ends only this
// helper, not the test.
void set_rect(orvex_filter& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    rect_of_interest roi{0, 0, x, y, w, h, 0};
    orvex_property prop{orvex_prop_region, &roi};
    ASSERT_EQ(f.set_property(&prop), 0);
}

// Media information with a table of tracks; a kind of 0xFFFF makes
// track_info fail for that index.
class FakeInfo final : public orvex_media_info {
public:
    // videos_ is sized once here and never resized, so the pointers that track_info hands out stay
    // valid for the object's life.
    explicit FakeInfo(std::vector<std::pair<unsigned, unsigned>> tracks) : tracks_(std::move(tracks)) {
        videos_.resize(tracks_.size());
    }
    const char* name() override { return "fake info"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    unsigned int tracks() override { return unsigned(tracks_.size()); }
    // Each call resets the entry for i and sets only color_matrix; out->info points into this
    // object.
    int track_info(unsigned int i, orvex_track_info* out) override {
        if (i >= tracks_.size() || tracks_[i].first == 0xFFFF) return orvex_error_code::bad_argument;
        out->kind = tracks_[i].first;
        videos_[i] = orvex_video_info{};
        videos_[i].color_matrix = tracks_[i].second;
        out->info = &videos_[i];
        return 0;
    }

private:
    std::vector<std::pair<unsigned, unsigned>> tracks_;
    std::vector<orvex_video_info> videos_;
};

// The line ends with a newline, so callers compare only a prefix of it.
std::string ffprobe_stream(const std::string& path) {
    auto r = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt,width,height -of csv=p=0 " +
                                  testsupport::shell_quote(path),
                              60);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

// The decoded output has three 16-bit words per pixel, in row-major order.
std::vector<uint16_t> ffmpeg_rgb48(const std::string& path) {
    auto r = testsupport::run("ffmpeg -v error -i " + testsupport::shell_quote(path) +
                                  " -f rawvideo -pix_fmt rgb48le -",
                              60);
    EXPECT_EQ(r.status, 0);
    std::vector<uint16_t> words(r.out.size() / 2);
    std::memcpy(words.data(), r.out.data(), words.size() * 2);
    return words;
}

TEST(PngWriter, WritesSixteenBitRgbThatFfmpegReadsBackAsTheFormulas) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("png_writer_formulas");
    struct Case {
        int format;
        unsigned matrix;
        unsigned x, y, w, h;
    } cases[] = {
        {5, 1, 4, 2, 30, 17},
        {6, 1, 4, 2, 30, 17},
        {6, 0, 6, 1, 29, 9},  // odd width in 4:2:2: the last pixel uses its pair's chroma
        {5, 2, 0, 0, 40, 24},
    };
    // Frame numbers start at 7 and rise per case, so each case writes and checks its own file.
    unsigned frame = 7;
    for (const Case& c : cases) {
        // The second track carries the matrix under test; the first track, of kind 64, must not
        // affect it.
        FakeInfo info({{64, 0}, {128, c.matrix}});
        auto writer = create_png_writer((dir + "/clip").c_str(), &info);
        set_rect(*writer, c.x, c.y, c.w, c.h);
        auto pic = make_picture(c.format, 40, 24, frame);
        ASSERT_EQ(writer->process(pic), 0);
        const std::string path = dir + "/clip__frame_" + std::to_string(frame) + ".png";
        ASSERT_TRUE(fs::exists(path)) << path;
        std::ostringstream want;
        want << c.w << "," << c.h << ",rgb48be";  // csv keeps ffprobe's own field order
        EXPECT_EQ(ffprobe_stream(path).substr(0, want.str().size()), want.str()) << path;

        auto rgb = ffmpeg_rgb48(path);
        ASSERT_EQ(rgb.size(), size_t(c.w) * c.h * 3);
        for (unsigned r = 0; r < c.h; ++r) {
            for (unsigned i = 0; i < c.w; ++i) {
                // Output pixel (i, r) is picture pixel (x+i, y+r). In format 6 its chroma sits at
                // col/2, so in the odd-width case column 34 uses chroma 17.
                const unsigned col = c.x + i, row = c.y + r;
                const unsigned k = c.format == 6 ? col / 2 : col;
                double e[3];
                expected_rgb(c.matrix, luma_at(row, col), cb_at(row, k), cr_at(row, k), e);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(rgb[(size_t(r) * c.w + i) * 3 + ch], e[ch], 1.0)
                        << "format " << c.format << " matrix " << c.matrix << " at " << col << "," << row << " ch " << ch;
            }
        }
        ++frame;
    }
}

TEST(PngWriter, OddXIn422StartsOnThePairOnEveryPicture) {
    const std::string dir = testsupport::scratch_dir("png_writer_odd_x");
    auto writer = create_png_writer((dir + "/odd").c_str(), nullptr);
    // The export editor hands the rectangle again before every picture.
    for (unsigned frame : {1u, 2u}) {
        // Starting at x=5 in 4:2:2 must give the same file as x=4, which shows the writer begins
        // on the pair that holds column 5.
        set_rect(*writer, 5, 3, 12, 6);
        ASSERT_EQ(writer->process(make_picture(6, 32, 16, frame)), 0);
    }
    auto even = create_png_writer((dir + "/even").c_str(), nullptr);
    set_rect(*even, 4, 3, 12, 6);
    ASSERT_EQ(even->process(make_picture(6, 32, 16, 1)), 0);

    auto first = testsupport::read_file(dir + "/odd__frame_1.png");
    ASSERT_FALSE(first.empty());
    // make_picture ignores the frame number for content, so frame 2 must match frame 1 byte for
    // byte, and the even start must too.
    EXPECT_EQ(testsupport::read_file(dir + "/odd__frame_2.png"), first);
    EXPECT_EQ(testsupport::read_file(dir + "/even__frame_1.png"), first);
}

TEST(PngWriter, MatrixComesFromTheLastVideoTrack) {
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> tracks;
        unsigned matrix;
    } cases[] = {
        {{}, 1},
        {{{64, 0}}, 1},                          // audio only
        {{{128, 0}}, 0},
        {{{128, 0}, {0xFFFF, 2}, {128, 2}}, 2},  // a failing track is skipped
        {{{128, 2}, {1024, 0}}, 2},
    };
    // Only kind 128 tracks supply the matrix, and the last readable one wins; tracks of kind 64 or
    // 1024 are passed over, and with none the default is 1.
    for (const Case& c : cases) {
        FakeInfo info(c.tracks);
        PNGWriter w("x", &info);
        EXPECT_EQ(w.matrix(), c.matrix);
    }
    EXPECT_EQ(PNGWriter("x", nullptr).matrix(), 1u);
}

TEST(PngWriter, FileNameIsBaseFrameNumberWithoutPadding) {
    PNGWriter w("/out/clip", nullptr);
    // The name is the base, "__frame_", the decimal frame number and ".png".
    EXPECT_EQ(w.file_name(7), "/out/clip__frame_7.png");
    EXPECT_EQ(w.file_name(1234567), "/out/clip__frame_1234567.png");
}

TEST(PngWriter, SameFrameNumberOverwritesTheFile) {
    const std::string dir = testsupport::scratch_dir("png_writer_overwrite");
    auto writer = create_png_writer((dir + "/c").c_str(), nullptr);
    set_rect(*writer, 0, 0, 16, 8);
    ASSERT_EQ(writer->process(make_picture(5, 16, 8, 3)), 0);
    auto before = testsupport::read_file(dir + "/c__frame_3.png");
    auto other = make_picture(5, 16, 8, 3);
    // Zeroing luma makes a different picture under the same frame number 3.
    std::memset(other->data(0), 0, other->size(0));
    ASSERT_EQ(writer->process(other), 0);
    auto after = testsupport::read_file(dir + "/c__frame_3.png");
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
    // Only one entry exists afterwards, so the second write replaced the file instead of adding
    // another.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(PngWriter, FailuresAreReportedAndNotPassedOn) {
    CountingFilter next;
    auto writer = create_png_writer("/nonexistent-dir/for/sure/clip", nullptr);
    writer->set_next_filter(&next);
    set_rect(*writer, 0, 0, 16, 8);
    // The target directory does not exist, so opening the file fails.
    EXPECT_EQ(writer->process(make_picture(6, 16, 8, 0)), orvex_error_code::open_failed);
    EXPECT_EQ(writer->process(nullptr), orvex_error_code::bad_argument);
    // Format 12 is refused as a writer input.
    EXPECT_EQ(writer->process(create_planar_sample(12, 16, 8, 0, 0, 1)), orvex_error_code::not_supported);
    set_rect(*writer, 20, 0, 16, 8);  // wholly outside the picture
    EXPECT_EQ(writer->process(make_picture(6, 16, 8, 0)), orvex_error_code::bad_argument);
    // None of the failing calls passed its sample downstream.
    EXPECT_TRUE(next.samples.empty());
}

// The disk fills up while libpng writes: the error comes back and the
// partial file is removed.
TEST(PngWriter, WriteErrorLeavesNoPartialFile) {
    const std::string dir = testsupport::scratch_dir("png_writer_full");
    CountingFilter next;
    auto writer = create_png_writer((dir + "/full").c_str(), nullptr);
    writer->set_next_filter(&next);
    // Noise does not compress, so libpng's own writes fail as well as the close.
    auto pic = create_planar_sample(5, 256, 128, 0, 0, 1);
    std::mt19937 rng(1);
    for (int p = 0; p < 3; ++p)
        for (unsigned i = 0; i < pic->size(unsigned(p)) / 2; ++i)
            reinterpret_cast<uint16_t*>(pic->data(unsigned(p)))[i] = uint16_t(rng() & 4095);
    // A full disk, as a file size limit: writes past 16 bytes fail (EFBIG).
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of ending the
    // process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = was;
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    for (unsigned w : {256u, 2u}) {  // big: fails inside libpng; tiny: fails on close
        const std::string path = dir + "/full__frame_0.png";
        set_rect(*writer, 0, 0, w, w == 256 ? 128 : 1);
        EXPECT_EQ(writer->process(pic), orvex_error_code::write_failed) << w;
        // symlink_status also catches a leftover entry that is only a link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << w;
        EXPECT_TRUE(fs::is_empty(dir)) << w << ": a partial file was left";
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(next.samples.empty());
}

TEST(PngWriter, FilterChainBehaviour) {
    const std::string dir = testsupport::scratch_dir("png_writer_chain");
    auto writer = create_png_writer((dir + "/c").c_str(), nullptr);
    EXPECT_STREQ(writer->name(), "orvex png writer");
    EXPECT_EQ(writer->set_property(nullptr), orvex_error_code::bad_argument);
    EXPECT_EQ(writer->get_property(nullptr), orvex_error_code::bad_argument);
    orvex_queue_depth_value depth{0, 128};
    orvex_property q{orvex_prop_queue_depth, &depth};
    EXPECT_EQ(writer->get_property(&q), orvex_error_code::not_supported);

    CountingFilter first(9), second;
    writer->set_next_filter(&first);
    // A second set_next_filter call appends to the filter already in place instead of replacing
    // it.
    writer->set_next_filter(&second);
    ASSERT_EQ(first.appended.size(), 1u);
    EXPECT_EQ(first.appended[0], &second);
    set_rect(*writer, 0, 0, 8, 8);
    auto pic = make_picture(5, 8, 8, 1);
    // process returns the downstream result: 9, from CountingFilter(9).
    EXPECT_EQ(writer->process(pic), 9);
    ASSERT_EQ(first.samples.size(), 1u);
    EXPECT_EQ(first.samples[0], pic);
    // flush is forwarded with its argument unchanged.
    EXPECT_EQ(writer->flush(1), 0);
    EXPECT_EQ(first.flushes, std::vector<int>{1});
}

// Export through the writer, read the file back with the reader and convert
// it to Y'CbCr as the insertion editor does: the original comes back.
TEST(PngWriter, ExportedFileReadsBackToTheOriginalPicture) {
    const std::string dir = testsupport::scratch_dir("png_writer_round_trip");
    const unsigned w = 26, h = 6;
    std::mt19937 rng(17);
    // Values stay inside 0.02..0.98, away from the clamps at 0 and 1.
    std::uniform_real_distribution<float> unit(0.02f, 0.98f);
    for (unsigned matrix : {0u, 1u, 2u}) {
        for (int format : {5, 6}) {
            // Source colours: pairs share one, so 4:2:2 stays inside the cube.
            auto rgb = create_planar_sample(12, w, h, 0, 0, 1);
            for (unsigned r = 0; r < h; ++r)
                for (unsigned c = 0; c < w; c += 2)
                    for (unsigned p = 0; p < 3; ++p) {
                        float* row = reinterpret_cast<float*>(rgb->data(p) + size_t(r) * rgb->pitch(p));
                        row[c] = row[c + 1] = unit(rng);
                    }
            auto convert = [&](orvex_sample& from, orvex_sample& to) {
                // Both conversions use the same parameters, from format 12 to the planar format:
                // once for the source colours and once for the reader's output.
                void* ctx = create_csc_context(CSCParams{matrix, w, h, 12, unsigned(format), 0});
                const void* src[3] = {from.data(0), from.data(1), from.data(2)};
                unsigned sp[3] = {unsigned(from.pitch(0)), unsigned(from.pitch(1)), unsigned(from.pitch(2))};
                void* dst[3] = {to.data(0), to.data(1), to.data(2)};
                unsigned dp[3] = {unsigned(to.pitch(0)), unsigned(to.pitch(1)), unsigned(to.pitch(2))};
                csc_convert(ctx, src, sp, dst, dp, 3);
                destroy_context(ctx);
            };
            auto original = create_planar_sample(format, w, h, 5, 0, 1);
            convert(*rgb, *original);

            FakeInfo info({{128, matrix}});
            auto writer = create_png_writer((dir + "/rt").c_str(), &info);
            ASSERT_EQ(writer->process(original), 0);
            // The writer names the file after the picture's frame number, 5.
            auto reader = create_png_reader((dir + "/rt__frame_5.png").c_str(), nullptr);
            ASSERT_TRUE(reader);
            auto image = reader->read(0);
            ASSERT_EQ(image->color_space(), 12);
            auto back = create_planar_sample(format, w, h, 0, 0, 1);
            convert(*image, *back);
            for (unsigned p = 0; p < 3; ++p) {
                // Chroma planes of format 6 hold w/2 = 13 samples per row.
                const unsigned pw = format == 6 && p > 0 ? w / 2 : w;
                for (unsigned r = 0; r < h; ++r)
                    for (unsigned c = 0; c < pw; ++c) {
                        auto at = [&](orvex_sample& s) {
                            return reinterpret_cast<const uint16_t*>(s.data(p) + size_t(r) * s.pitch(p))[c];
                        };
                        // After export, read-back and reconversion, each code value may move by at
                        // most one step.
                        ASSERT_NEAR(at(*back), at(*original), 1)
                            << "matrix " << matrix << " format " << format << " plane " << p << " at " << c << "," << r;
                    }
            }
        }
    }
}

}  // namespace
