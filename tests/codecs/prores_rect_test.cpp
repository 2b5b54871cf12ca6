// Decoding a rectangle of slices: geometry, read-out against the whole
// frame, the kept bytes of the slices left alone, and fields.
#include <gtest/gtest.h>

#include "codecs/prores_decoder.h"
#include "codecs/prores_picture.h"
#include "prores_test_util.h"
#include "support/test_support.h"

namespace {

using prores_test::Bytes;

Bytes frame(const char* name) { return testsupport::read_file(testsupport::fixture(name)); }

struct Plane3 {
    int pitch_words[3];
    std::vector<uint16_t> p[3];
    void* ptr[3];
    int pitch[3];
    Plane3(int w, int h, bool wide_chroma) {
        for (int i = 0; i < 3; ++i) {
            pitch_words[i] = (i && !wide_chroma) ? w / 2 : w;
            p[i].assign(size_t(pitch_words[i]) * h, 0xBEEF);
            ptr[i] = p[i].data();
            pitch[i] = 2 * pitch_words[i];
        }
    }
    uint16_t at(int i, int x, int y) const { return p[i][size_t(y) * pitch_words[i] + x]; }
};

uint32_t be16(const Bytes& b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }

TEST(ProresRect, SliceAtTheEndOfA720Row) {
    const Bytes f = frame("decode_lt_720x32.prores");
    ORVEXPRDecoder d;
    ASSERT_EQ(d.decode_rect(f.data(), int(f.size()), 650, 0, 60, 0), 1);
    // Slices at 640 (4 macroblocks) and 704 (1); the one at 512 ends at 640.
    EXPECT_EQ(d.x(), 640);
    EXPECT_EQ(d.w(), 80);
    EXPECT_EQ(d.y(), 0);
    EXPECT_EQ(d.h(), 16);
    const auto& slices = d.picture(0)->slices();
    ASSERT_EQ(slices.size(), 14u);
    for (size_t k = 0; k < slices.size(); ++k) {
        const bool decoded = k == 5 || k == 6;
        EXPECT_EQ(slices[k]->is_final(), !decoded) << k;
    }
    // rect_size: frame start, picture header, and size + 2 per decoded slice.
    const uint32_t table = 156 + 8;
    EXPECT_EQ(d.rect_size(), int(156 + 8 + be16(f, table + 2 * 5) + 2 + be16(f, table + 2 * 6) + 2));
    // The slices left alone keep their coded bytes exactly.
    size_t offset = table + 2 * 14;
    for (size_t k = 0; k < slices.size(); ++k) {
        const size_t size = be16(f, table + 2 * k);
        if (slices[k]->is_final())
            EXPECT_EQ(slices[k]->kept_bytes(), Bytes(f.begin() + offset, f.begin() + offset + size)) << k;
        else
            EXPECT_TRUE(slices[k]->kept_bytes().empty());
        offset += size;
    }
    // An encoding picture of the rectangle's width has the same slices.
    const auto cells = PRPicture::grid(d.w(), d.h());
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].macroblocks, 4);
    EXPECT_EQ(cells[1].macroblocks, 1);
}

TEST(ProresRect, ReadRectEqualsTheCropOfAWholeRead) {
    struct Case {
        const char* name;
        int x, y, w, h;
    } cases[] = {
        {"decode_hq_96x64.prores", 20, 20, 10, 5},
        {"decode_hq_96x64.prores", 64, 16, 0, 0},  // a point on slice corners
        {"decode_4444_80x48.prores", 70, 40, 100, 100},
        {"decode_hq_tff_96x64.prores", 10, 33, 20, 10},
        {"decode_hq_tff_96x64.prores", 0, 0, 96, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        const Bytes f = frame(c.name);
        ORVEXPRDecoder whole, part;
        ASSERT_EQ(whole.decode(f.data(), int(f.size())), 1);
        ASSERT_EQ(part.decode_rect(f.data(), int(f.size()), c.x, c.y, c.w, c.h), 1);
        ASSERT_GT(part.w(), 0);
        EXPECT_LE(part.x(), c.x);
        EXPECT_LE(part.y(), c.y);
        EXPECT_GE(part.x() + part.w(), std::min(c.x + c.w, whole.width()));
        EXPECT_EQ(part.y() % (whole.field_order() ? 2 : 1), 0);
        EXPECT_EQ(part.h() % (whole.field_order() ? 32 : 16), 0);
        const int W = (whole.width() + 15) & ~15, H = (whole.height() + 31) & ~31;
        for (int mode = 0; mode < 3; ++mode) {
            const bool wide = mode == 2 || (mode == 0 && whole.is_444());
            Plane3 all(W, H, wide), rect(part.w(), part.h(), wide);
            if (mode == 0) {
                whole.read(all.ptr, all.pitch, 3, 0);
                part.read_rect(rect.ptr, rect.pitch, 3, part.x(), part.y());
            } else if (mode == 1) {
                whole.read422(all.ptr, all.pitch, 3);
                part.read_rect422(rect.ptr, rect.pitch, 3, part.x(), part.y());
            } else {
                whole.read444(all.ptr, all.pitch, 3);
                part.read_rect444(rect.ptr, rect.pitch, 3, part.x(), part.y());
            }
            for (int i = 0; i < 3; ++i) {
                const int div = (i && !wide) ? 2 : 1;
                for (int y = 0; y < part.h(); ++y)
                    for (int x = 0; x < part.w() / div; ++x)
                        ASSERT_EQ(rect.at(i, x, y), all.at(i, part.x() / div + x, part.y() + y))
                            << "mode " << mode << " plane " << i << " at " << x << "," << y;
            }
        }
    }
}

TEST(ProresRect, RectangleMeetingNoSliceDecodesNothing) {
    for (const char* name : {"decode_hq_96x64.prores", "decode_hq_tff_96x64.prores"}) {
        SCOPED_TRACE(name);
        const Bytes f = frame(name);
        ORVEXPRDecoder d;
        ASSERT_EQ(d.decode_rect(f.data(), int(f.size()), 500, 500, 10, 10), 1);
        EXPECT_EQ(d.x(), 0);
        EXPECT_EQ(d.y(), 0);
        EXPECT_EQ(d.w(), 0);
        EXPECT_EQ(d.h(), 0);
        EXPECT_EQ(d.rect_size(), int(156 + 8 * d.picture_count()));
        Plane3 out(16, 16, false);
        d.read_rect(out.ptr, out.pitch, 3, 0, 0);
        EXPECT_EQ(out.at(0, 0, 0), 0xBEEF);
        for (size_t i = 0; i < d.picture_count(); ++i)
            for (const auto& s : d.picture(i)->slices()) EXPECT_TRUE(s->is_final());
    }
}

// An origin inside the rectangle would put its first slices before the
// planes: those are left out instead of written out of bounds.
TEST(ProresRect, OriginPastTheRectangleWritesNothingBeforeThePlanes) {
    const Bytes f = frame("decode_hq_96x64.prores");
    ORVEXPRDecoder d;
    ASSERT_EQ(d.decode_rect(f.data(), int(f.size()), 0, 0, 96, 64), 1);
    Plane3 out(96, 64, false);
    d.read_rect(out.ptr, out.pitch, 3, 64, 16);
    // Only the slices at x >= 64 and y >= 16 were written, from the origin.
    EXPECT_NE(out.at(0, 0, 0), 0xBEEF);
    EXPECT_EQ(out.at(0, 40, 0), 0xBEEF);
    EXPECT_EQ(out.at(0, 0, 48), 0xBEEF);
}

// A whole-frame decode after a rectangle decodes every slice: none keeps
// the bytes of the earlier frame for a later merge.
TEST(ProresRect, WholeDecodeClearsTheRectangle) {
    const Bytes f = frame("decode_hq_96x64.prores");
    ORVEXPRDecoder d;
    ASSERT_EQ(d.decode_rect(f.data(), int(f.size()), 0, 0, 1, 1), 1);
    ASSERT_EQ(d.w(), 64);
    ASSERT_EQ(d.decode(f.data(), int(f.size())), 1);
    EXPECT_EQ(d.w(), 96);
    EXPECT_EQ(d.h(), 64);
    for (const auto& s : d.picture(0)->slices()) EXPECT_TRUE(s->kept_bytes().empty());
    // Every slice decoded: the rectangle's size is the whole frame's.
    const uint32_t stored = (uint32_t(f[0]) << 24) | (uint32_t(f[1]) << 16) | (uint32_t(f[2]) << 8) | f[3];
    EXPECT_EQ(uint32_t(d.rect_size()), stored);
}

}  // namespace
