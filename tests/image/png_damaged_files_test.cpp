// PNG files damaged inside their chunks with the checksums made right
// again, so that the damage reaches the reader's use of what libpng hands
// it rather than stopping at a checksum: the reader refuses or gives a
// picture of the header's size with its visible box inside.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "image/image_factories.h"
#include "runtime/orvex.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
uint32_t get32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A PNG written by hand: rows with filter byte 0, one IDAT.
Bytes make_png(uint32_t width, uint32_t height, int depth, int colour, bool trns, std::mt19937& rng) {
    const int channels = colour == 2 ? 3 : colour == 6 ? 4 : 1;
    const size_t row = (size_t(width) * channels * depth + 7) / 8;
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (size_t i = 0; i < row; ++i) raw.push_back(uint8_t(rng()));
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
    packed.resize(packed_size);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colour), 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (colour == 3) {
        Bytes plte;
        for (int i = 0; i < 3 * (1 << depth); ++i) plte.push_back(uint8_t(rng()));
        chunk(png, "PLTE", plte);
    }
    if (trns) {
        Bytes t;
        if (colour == 3) {
            for (int i = 0; i < (1 << depth); ++i) t.push_back(uint8_t(rng() % 3 ? 255 : 0));
        } else {
            t.assign(6, 0);  // colour key 0,0,0
        }
        chunk(png, "tRNS", t);
    }
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// Recomputes every chunk's checksum after damage; stops at a length that
// runs past the file.
void fix_crcs(Bytes& png) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = get32(&png[at]);
        if (length > png.size() - at - 12) return;
        const uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(length + 4)));
        png[at + 8 + length] = uint8_t(crc >> 24);
        png[at + 9 + length] = uint8_t(crc >> 16);
        png[at + 10 + length] = uint8_t(crc >> 8);
        png[at + 11 + length] = uint8_t(crc);
        at += 12 + length;
    }
}

TEST(PngDamagedFiles, DamageBehindGoodChecksumsIsRefusedOrReadWithinTheImage) {
    struct Kind {
        int depth, colour;
        bool trns;
    } kinds[] = {{8, 2, false}, {16, 2, true}, {8, 6, false}, {16, 6, false}, {8, 3, true}, {4, 3, false}, {1, 3, true}};
    const std::string dir = testsupport::scratch_dir("png_damage");
    std::mt19937 rng(3);
    int accepted = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(std::to_string(k.depth) + "/" + std::to_string(k.colour));
        const Bytes good = make_png(13, 7, k.depth, k.colour, k.trns, rng);
        const std::string path = dir + "/f.png";
        ASSERT_TRUE(testsupport::write_file(path, good));
        ASSERT_TRUE(create_png_reader(path.c_str(), nullptr)) << "the undamaged file reads";
        for (int i = 0; i < 150; ++i) {
            Bytes f = good;
            const int flips = 1 + int(rng() % 3);
            for (int n = 0; n < flips; ++n) {
                // Mostly in the header and the small chunks after it.
                const size_t at = (rng() % 4) ? 8 + rng() % std::min<size_t>(f.size() - 8, 60) : rng() % f.size();
                f[at] ^= uint8_t(1 + rng() % 255);
            }
            fix_crcs(f);
            ASSERT_TRUE(testsupport::write_file(path, f));
            testing::internal::CaptureStderr();
            auto reader = create_png_reader(path.c_str(), nullptr);
            testing::internal::GetCapturedStderr();
            if (!reader) continue;
            ++accepted;
            auto pic = reader->read(0);
            ASSERT_TRUE(pic);
            const uint32_t w = get32(&f[16]), h = get32(&f[20]);
            EXPECT_EQ(pic->width(), w);
            EXPECT_EQ(pic->height(), h);
            orvex_property prop{orvex_prop_region, nullptr};
            rect_of_interest roi{};
            prop.value = &roi;
            reader->get_property(&prop);
            EXPECT_GE(roi.width, 1u);
            EXPECT_GE(roi.height, 1u);
            EXPECT_LE(uint64_t(roi.x) + roi.width, w);
            EXPECT_LE(uint64_t(roi.y) + roi.height, h);
        }
    }
    EXPECT_GT(accepted, 0) << "no damaged file was read at all: the test reaches nothing";
}

}  // namespace

// A header may claim any size; nothing beyond the largest frame this
// program handles (8192 x 4320) is allocated. The child runs under an
// address-space limit far below what a 30000 x 30000 picture needs, so an
// allocation from the header would fail it (no limit under sanitizers,
// whose shadow memory needs the address space).
TEST(PngDamagedFiles, OversizedHeaderIsRefusedBeforeAllocation) {
    std::mt19937 rng(3);
    const std::string dir = testsupport::scratch_dir("png_oversized");
    struct Case {
        uint32_t width, height;
        bool read;
    };
    for (const Case& c : {Case{30000, 30000, false}, Case{8193, 2, false}, Case{2, 4321, false}, Case{64, 48, true}}) {
        // A few real rows: enough for libpng to start, far from the claim.
        Bytes png = make_png(c.width, std::min<uint32_t>(c.height, 2), 8, 2, false, rng);
        png[20] = uint8_t(c.height >> 24), png[21] = uint8_t(c.height >> 16);
        png[22] = uint8_t(c.height >> 8), png[23] = uint8_t(c.height);
        fix_crcs(png);
        const std::string path = dir + "/big.png";
        ASSERT_TRUE(testsupport::write_file(path, png));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
#if !defined(CLIPMEND_UNDER_ASAN) && !defined(CLIPMEND_UNDER_TSAN)
            struct rlimit limit{512u << 20, 512u << 20};
            setrlimit(RLIMIT_AS, &limit);
#endif
            _exit(create_png_reader(path.c_str(), nullptr) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.width << "x" << c.height << " died";
        if (c.read) continue;  // a 64x48 claim with 2 rows: damaged, refused or read
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.width << "x" << c.height << " was read";
    }
}
