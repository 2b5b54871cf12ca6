/*
 * Tests the media helpers on hand-made inputs and on real fixture frames. It covers file kinds by
 * extension, ProRes and DNx four-character codes and profile names, float frame rates mapped to
 * the rational rate of their range, and the ProRes frame header parsers. frame_with builds a frame
 * start whose header size, load flags and picture sizes each test sets, so every expected size is
 * a plain sum.
 */
#include "runtime/media_id.h"
#include "support/test_support.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <vector>

namespace {

TEST(FileType, ByExtension) {
    struct Case { const char* path; unsigned int kind; };
    const Case cases[] = {
        {"clip.mov", 1}, {"CLIP.Mp4", 1}, {"a.3gp", 1}, {"x.mxf", 0}, {"X.MXF", 0}, {"still.png", 2},
        {"movie.mpeg", 0xFFFFFFFFu}, {"noext", 0xFFFFFFFFu}, {"dir.mov/file", 0xFFFFFFFFu}, {"", 0xFFFFFFFFu},
        {"a.mo", 0xFFFFFFFFu}, {"/some/where/clip.MOV", 1},
    };
    // Extensions match without regard to case and only in the last path component, so dir.mov/file
    // and a.mo give no kind.
    for (const Case& c : cases) EXPECT_EQ(file_type(c.path), c.kind) << c.path;
    EXPECT_EQ(file_type(nullptr), 0xFFFFFFFFu);
}

TEST(FileType, ExistingDirectoryIsNone) {
    std::string dir = testsupport::scratch_dir("filetype") + "/folder.mov";
    std::filesystem::create_directories(dir);
    // A folder named like a movie still has no kind, so the check looks at what is on disk, not
    // only at the name.
    EXPECT_EQ(file_type(dir.c_str()), 0xFFFFFFFFu);
}

TEST(FourCC, ProresDnxAndProfiles) {
    for (const char* f : {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"}) {
        // Packs the four characters big-endian, first character in the top byte.
        unsigned int v = (unsigned(f[0]) << 24) | (unsigned(f[1]) << 16) | (unsigned(f[2]) << 8) | unsigned(f[3]);
        EXPECT_TRUE(is_mov_prores(int(v))) << f;
    }
    EXPECT_FALSE(is_mov_prores(int(orvex_fourcc("apci"))));
    EXPECT_FALSE(is_mov_prores(int(orvex_fourcc("apcp"))));
    EXPECT_TRUE(is_mov_dnx(orvex_fourcc("AVdn")));
    EXPECT_TRUE(is_mov_dnx(orvex_fourcc("AVdh")));
    EXPECT_FALSE(is_mov_dnx(orvex_fourcc("AVd1")));
    struct Case { const char* fourcc; const char* name; };
    const Case names[] = {{"ap4h", "4444"}, {"ap4x", "XQ"}, {"apch", "HQ"}, {"apcn", "Normal"}, {"apcs", "LT"},
                          {"apco", "Proxy"}, {"avc1", "Unknown"}};
    for (const Case& c : names) {
        unsigned int v = (unsigned(c.fourcc[0]) << 24) | (unsigned(c.fourcc[1]) << 16) |
                         (unsigned(c.fourcc[2]) << 8) | unsigned(c.fourcc[3]);
        EXPECT_STREQ(profile_name(int(v)), c.name);
    }
    // Zero and codes outside ProRes, such as avc1, both name Unknown.
    EXPECT_STREQ(profile_name(0), "Unknown");
}

// A rate falls to the standard rate at the bottom of its range, not the nearest one: 10 gives
// 24000/1001, 47.952 gives 30000/1000 and 99 gives 60000/1000, while 240 and NaN both give
// 120000/1000.
TEST(FrameRate, Ranges) {
    struct Case { float fps; unsigned int num, den; };
    const Case cases[] = {
        {10.f, 24000, 1001},  {23.976f, 24000, 1001}, {24.f, 24000, 1000},   {25.f, 25000, 1000},
        {29.97f, 30000, 1001}, {30.f, 30000, 1000},   {47.952f, 30000, 1000}, {48.f, 48000, 1000},
        {50.f, 50000, 1000},  {59.94f, 60000, 1001},  {60.f, 60000, 1000},    {99.f, 60000, 1000},
        {100.f, 100000, 1000}, {119.88f, 120000, 1001}, {120.f, 120000, 1000}, {240.f, 120000, 1000},
        {std::nanf(""), 120000, 1000},
    };
    for (const Case& c : cases) {
        unsigned int n = 0, d = 0;
        float_fps_to_rational(c.fps, n, d);
        EXPECT_EQ(n, c.num) << c.fps;
        EXPECT_EQ(d, c.den) << c.fps;
    }
}

// A synthetic frame start: size word, "icpf", header bytes (a header of
// `header` bytes loading the matrices `flags` names), picture sizes.
std::vector<unsigned char> frame_with(unsigned char b20, unsigned char b21, unsigned int first, unsigned int second,
                                      unsigned int header = 148, unsigned char flags = 3) {
    // Pictures begin after the 8 bytes of size word and tag plus the header, at 156 with the
    // defaults.
    const unsigned int start = 8 + header;
    std::vector<unsigned char> f(start + first + second, 0);
    std::memcpy(&f[4], "icpf", 4);
    f[8] = uint8_t(header >> 8);
    f[9] = uint8_t(header);
    f[20] = b20;
    f[21] = b21;
    // Bytes 8 and 9 hold the header size big-endian, and byte 27 holds the matrix load flags.
    f[27] = flags;
    auto put = [&](size_t at, unsigned int v) {
        f[at] = v >> 24; f[at + 1] = v >> 16; f[at + 2] = v >> 8; f[at + 3] = v;
    };
    // Each picture's size is a big-endian word one byte into that picture; a zero second size
    // writes no second picture.
    put(start + 1, first);
    if (second) put(start + first + 1, second);
    return f;
}

TEST(ProresHeader, FrameSize) {
    auto progressive = frame_with(0x80, 0, 1000, 0);
    // 8 + 148 + 1000 = 1156. With the 0x84 interlace bits the second picture is added too: 156 +
    // 1000 + 900 = 2056.
    EXPECT_EQ(prores_frame_size(progressive.data(), progressive.size()), 1156u);
    auto interlaced = frame_with(0x84, 0, 1000, 900);
    EXPECT_EQ(prores_frame_size(interlaced.data(), interlaced.size()), 2056u);
    // Shorter than what its picture sizes claim, or not icpf: 0.
    EXPECT_EQ(prores_frame_size(interlaced.data(), 1500), 0u);
    EXPECT_EQ(prores_frame_size(progressive.data(), 100), 0u);
    progressive[4] = 'x';
    EXPECT_EQ(prores_frame_size(progressive.data(), progressive.size()), 0u);
    EXPECT_EQ(prores_frame_size(nullptr, 2000), 0u);
}

// The pictures start after the header the size field gives; the field must
// cover the fixed fields and every matrix the load flags announce.
TEST(ProresHeader, PicturesStartAfterTheHeaderItsSizeGives) {
    // The header must hold 20 fixed bytes plus 64 for each flag bit set. Flags 3 therefore need
    // 148, so 147 is refused, and 84 covers one matrix but not both; larger sizes such as 150 are
    // accepted and move the pictures along.
    struct Case {
        unsigned int header;
        unsigned char flags;
        unsigned int offset;  // 0: refused
    } cases[] = {
        {148, 3, 156}, {20, 0, 28}, {84, 2, 92}, {84, 1, 92}, {150, 3, 158}, {40, 0, 48},
        {147, 3, 0},   {84, 3, 0},  {19, 0, 0},  {20, 1, 0},  {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.header) + "/" + std::to_string(c.flags));
        auto f = frame_with(0x84, 0, 1000, 900, c.header, c.flags);
        EXPECT_EQ(prores_picture_offset(f.data(), f.size()), c.offset);
        // A refused header makes the frame size 0 as well; an accepted one gives the offset plus
        // both pictures, 1900 bytes.
        EXPECT_EQ(prores_frame_size(f.data(), f.size()), c.offset ? c.offset + 1900 : 0u);
    }
}

TEST(ProresHeader, InfoClamps) {
    struct Case { unsigned char b20, b21, b22, b23, b24, b25; prores_stream_info want; };
    // Out-of-range bytes are clamped in the stream info: primaries 0xFF reads 12, transfer 0x30
    // reads 18, matrix 0xFF reads 9 and a frame-rate nibble of 15 reads 11. In-range values pass
    // unchanged.
    const Case cases[] = {
        {0x84, 0xFF, 0xFF, 0x30, 0xFF, 0xF0, {1, 3, 11, 12, 18, 9, 15}},
        {0x88, 0x23, 1, 1, 1, 0x20, {2, 2, 3, 1, 1, 1, 2}},
        {0x80, 0x00, 9, 16, 9, 0, {0, 0, 0, 9, 16, 9, 0}},
    };
    for (const Case& c : cases) {
        auto f = frame_with(c.b20, c.b21, 10, 0);
        f[22] = c.b22; f[23] = c.b23; f[24] = c.b24; f[25] = c.b25;
        prores_stream_info info{};
        ASSERT_TRUE(read_pr_info(f.data(), f.size(), &info));
        EXPECT_EQ(info.interlace_mode, c.want.interlace_mode);
        EXPECT_EQ(info.aspect_ratio, c.want.aspect_ratio);
        EXPECT_EQ(info.frame_rate, c.want.frame_rate);
        EXPECT_EQ(info.primaries, c.want.primaries);
        EXPECT_EQ(info.transfer, c.want.transfer);
        EXPECT_EQ(info.matrix, c.want.matrix);
        EXPECT_EQ(info.alpha_info, c.want.alpha_info);
        int chroma = -1, interlace = -1, matrix = -1;
        ASSERT_TRUE(read_frame_info(f.data(), f.size(), &chroma, &interlace, &matrix));
        EXPECT_EQ(chroma, c.b20 >> 6);
        EXPECT_EQ(interlace, (c.b20 >> 2) & 3);
        // read_frame_info returns the raw matrix byte without clamping, so 0xFF comes back as 255.
        EXPECT_EQ(matrix, c.b24);
    }
    prores_stream_info info{};
    unsigned char tiny[10] = {};
    // A 10-byte buffer cannot hold the header fields, so reading fails.
    EXPECT_FALSE(read_pr_info(tiny, sizeof tiny, &info));
}

// Frames taken from the ffmpeg fixtures: our size equals ffprobe's packet size.
TEST(ProresHeader, FrameSizeOfFixtureFrames) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("prores_frames");
    for (const char* name : {"prores_hq_moov_end.mov", "prores_4444.mov", "prores_hq_tff.mov",
                             "prores_std_bff_720x486.mov", "prores_proxy_pcm_tc.mov"}) {
        std::string in = testsupport::fixture(name);
        std::string pattern = dir + "/f%03d.bin";
        // Copies each video packet of the fixture unchanged into numbered files f001.bin, f002.bin
        // and so on, overwriting the previous fixture's files.
        auto r = testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(in) +
                                  " -map 0:v -c copy -f image2 " + testsupport::shell_quote(pattern));
        ASSERT_EQ(r.status, 0) << name;
        // ffprobe lists one packet size per line, in the same order as the numbered files.
        auto sizes = testsupport::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                                      testsupport::shell_quote(in));
        ASSERT_EQ(sizes.status, 0);
        std::istringstream lines(sizes.out);
        unsigned int expected;
        int index = 1;
        while (lines >> expected) {
            char file[32];
            std::snprintf(file, sizeof file, "/f%03d.bin", index++);
            auto bytes = testsupport::read_file(dir + file);
            ASSERT_EQ(bytes.size(), expected) << name;
            EXPECT_EQ(prores_frame_size(bytes.data(), bytes.size()), expected) << name << file;
            // The probe tool reports the same.
            auto probe = testsupport::run(testsupport::probe_path() + " prores-header " + dir + file);
            EXPECT_NE(probe.out.find("frame_size=" + std::to_string(expected) + "\n"), std::string::npos);
        }
        // At least one packet must have been checked, so an empty probe listing fails.
        EXPECT_GT(index, 1) << name;
    }
}

}  // namespace
