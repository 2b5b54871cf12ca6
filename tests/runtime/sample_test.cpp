/*
 * Checks sample memory and samples. orvex_smart_alloc gives 64-byte-aligned blocks or an empty
 * pointer, and plane_pitch sets each plane's row width per format. create_planar_sample and
 * create_basic_sample build zeroed or copied samples carrying the given timing fields, and their
 * clone overloads copy data. PicturePool hands released planes of one shape back to the next take
 * of that shape.
 */
#include "runtime/media_id.h"
#include "runtime/sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AlignedBuffer, AlignedForAnySizeIncludingZero) {
    for (unsigned int n : {0u, 1u, 63u, 64u, 65u, 1000u, 4096u}) {
        auto block = orvex_smart_alloc(n);
        ASSERT_NE(block.get(), nullptr) << n;
        // Every size, zero included, must give a block on a 64-byte boundary; the memset shows the
        // n bytes can be written.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 64, 0u) << n;
        if (n) std::memset(block.get(), 0xAB, n);
    }
    orvex_free(nullptr);
}

TEST(AlignedBuffer, SizeNearTheLimitFailsCleanly) {
    EXPECT_EQ(orvex_smart_alloc(0xFFFFFFFFu).get(), nullptr);
    // Rounding either size up to a multiple of 64 would pass 2^32; both must give an empty
    // pointer.
    EXPECT_EQ(orvex_smart_alloc(0xFFFFFFFFu - 100u).get(), nullptr);
}

TEST(AlignedBuffer, Align64) {
    EXPECT_EQ(align_64(0), 0u);
    EXPECT_EQ(align_64(1), 64u);
    EXPECT_EQ(align_64(64), 64u);
    EXPECT_EQ(align_64(65), 128u);
}

TEST(PlaneLayout, PitchesPerFormat) {
    struct Case { int format; unsigned int width; unsigned int p0, p1; unsigned int planes; };
    // Each row gives format, width, pitch of plane 0, the pitch shared by planes 1 and 2, and
    // plane count; e.g. format 1 at width 1001 has pitches 1024 and 512.
    const Case cases[] = {
        {0, 100, 128, 128, 3}, {1, 1001, 1024, 512, 3}, {2, 100, 100, 100, 3}, {3, 100, 256, 256, 3},
        {4, 1920, 3840, 1920, 3}, {5, 1000, 2048, 2048, 3}, {6, 1920, 3840, 1920, 3}, {7, 10, 64, 64, 3},
        {8, 10, 64, 64, 3}, {9, 16, 64, 64, 3}, {10, 7, 7, 7, 3}, {11, 1001, 1001, 1001, 3},
        {12, 100, 448, 448, 3}, {13, 100, 448, 448, 4}, {14, 33, 33, 33, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plane_pitch(c.format, c.width, 0), c.p0) << c.format;
        EXPECT_EQ(plane_pitch(c.format, c.width, 1), c.p1) << c.format;
        EXPECT_EQ(plane_pitch(c.format, c.width, 2), c.p1) << c.format;
        // After width come height 4, frame 7, flags 3 and duration 2, so each plane holds pitch ×
        // 4 zero bytes, and the timecode follows the frame.
        auto s = create_planar_sample(c.format, c.width, 4, 7, 3, 2);
        ASSERT_TRUE(s) << c.format;
        EXPECT_EQ(s->planes(), c.planes);
        for (unsigned int p = 0; p < s->planes(); ++p) {
            EXPECT_EQ(unsigned(s->pitch(p)), plane_pitch(c.format, c.width, int(p)));
            EXPECT_EQ(s->size(p), unsigned(s->pitch(p)) * 4u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(s->data(p)) % 64, 0u);
            for (unsigned int i = 0; i < s->size(p); ++i) ASSERT_EQ(s->data(p)[i], 0) << "plane " << p;
        }
        if (c.planes == 3) {
            EXPECT_EQ(s->data(3), nullptr);
            EXPECT_EQ(s->size(3), 0u);
        }
        EXPECT_EQ(s->type(), 128);
        EXPECT_EQ(s->color_space(), c.format);
        EXPECT_EQ(s->frame(), 7u);
        EXPECT_EQ(s->timecode(), 7u);
        EXPECT_EQ(s->flags(), 3);
        EXPECT_EQ(s->duration(), 2u);
    }
}

TEST(PlanarSample, PlaneTooLargeGivesEmptyPointer) {
    EXPECT_FALSE(create_planar_sample(13, 0x40000000u, 16, 0, 0, 1));
}

TEST(PlanarSample, CloneCopiesTheNarrowerPitch) {
    auto s = create_planar_sample(5, 16, 2, 0, 0, 1);  // pitch 64
    ASSERT_TRUE(s);
    std::vector<unsigned char> wide(3 * 128 * 2, 0x11), narrow(3 * 32 * 2, 0x22);
    unsigned char* wp[3] = {&wide[0], &wide[256], &wide[512]};
    int wpitch[3] = {128, 128, 128};
    // The wide source has rows of 128 against the sample's 64, so only 64 bytes per row are taken,
    // as bytes 63 and 127 of plane 1 show.
    ASSERT_EQ(s->clone(wp, wpitch), 0);
    EXPECT_EQ(s->data(1)[63], 0x11);
    EXPECT_EQ(s->data(1)[64 + 63], 0x11);

    unsigned char* np[3] = {&narrow[0], &narrow[64], &narrow[128]};
    int npitch[3] = {32, 32, 32};
    // With pitch 32 only 32 bytes per row are copied, so byte 32 of plane 2 keeps 0x11 from the
    // wide clone.
    ASSERT_EQ(s->clone(np, npitch), 0);
    EXPECT_EQ(s->data(2)[31], 0x22);
    EXPECT_EQ(s->data(2)[32], 0x11) << "bytes past the caller's pitch are left";
    EXPECT_FALSE(s->clone()) << "a planar sample is not duplicated by clone()";
}

TEST(BasicSample, CopiesAndClonesWithDefaults) {
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    auto s = create_basic_sample(bytes, 5, 64, 9);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::memcmp(s->data(0), bytes, 5), 0);
    // A basic sample has one buffer, returned for any plane index, with pitch 1, color space 10
    // and duration 1.
    EXPECT_EQ(s->data(3), s->data(0));
    EXPECT_EQ(s->planes(), 1u);
    EXPECT_EQ(s->size(0), 5u);
    EXPECT_EQ(s->pitch(0), 1);
    EXPECT_EQ(s->color_space(), 10);
    EXPECT_EQ(s->type(), 64);
    EXPECT_EQ(s->timecode(), 9u);
    EXPECT_EQ(s->duration(), 1u);
    EXPECT_STREQ(s->name(), "basic sample");
    s->set_flags(0x40000000);
    s->set_timecode(100);
    s->set_duration(3);
    // The clone copies the bytes into a new buffer but takes flags, timecode and duration from
    // creation, not from the setters above: 0, 9 and 1.
    auto c = s->clone();
    ASSERT_TRUE(c);
    EXPECT_NE(c->data(0), s->data(0));
    EXPECT_EQ(std::memcmp(c->data(0), bytes, 5), 0);
    EXPECT_EQ(c->flags(), 0);
    EXPECT_EQ(c->timecode(), 9u);
    EXPECT_EQ(c->duration(), 1u);
    unsigned char* planes[1] = {bytes};
    int pitches[1] = {5};
    // A basic sample answers the planes-and-pitches clone with 14, not the 0 a planar sample
    // gives.
    EXPECT_EQ(s->clone(planes, pitches), 14);
}

TEST(BasicSample, ZeroSizeAndHugeSize) {
    auto empty = create_basic_sample(nullptr, 0, 128, 0);
    ASSERT_TRUE(empty);
    // A zero size yields a non-null buffer even with null data, while 0xFFFFFFF0 is refused.
    EXPECT_NE(empty->data(0), nullptr);
    EXPECT_FALSE(create_basic_sample(nullptr, 0xFFFFFFF0u, 128, 0));
}

}  // namespace

namespace {

// Released pictures' planes come back for the next picture of the same
// shape, keeping what was written into them; a new shape, or a picture
// outliving the pool, gets planes of its own, cleared.
TEST(PicturePool, ReusesReleasedPlanesOfOneShape) {
    auto pool = std::make_unique<PicturePool>(2);
    auto first = pool->take(6, 64, 32, 3, 1, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame(), 3u);
    EXPECT_EQ(first->flags(), 1);
    EXPECT_EQ(first->duration(), 2u);
    // Format 6 at width 64 gives plane 0 pitch 128 and planes 1 and 2 pitch 64, with sizes of
    // pitch × height 32.
    EXPECT_EQ(first->pitch(0), 128);
    EXPECT_EQ(first->pitch(1), 64);
    EXPECT_EQ(first->size(0), 128u * 32);
    for (unsigned p = 0; p < 3; ++p)
        for (unsigned i = 0; i < first->size(p); ++i) ASSERT_EQ(first->data(p)[i], 0) << p;
    unsigned char* planes[3] = {first->data(0), first->data(1), first->data(2)};
    std::memset(planes[1], 0x5A, first->size(1));

    // Held: a second picture has other planes.
    auto second = pool->take(6, 64, 32, 4, 0, 1);
    ASSERT_TRUE(second);
    EXPECT_NE(second->data(0), planes[0]);
    first.reset();
    // Once first is released, its three planes come back in order for the same format and size,
    // contents kept.
    auto again = pool->take(6, 64, 32, 5, 0, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame(), 5u);
    for (unsigned p = 0; p < 3; ++p) EXPECT_EQ(again->data(p), planes[p]) << p;
    EXPECT_EQ(again->data(1)[0], 0x5A);  // not cleared again

    // Another shape: fresh, cleared planes of that shape.
    again.reset();
    // Format 5 at width 128 is a new shape and gets planes of its own, pitch 256 in plane 1.
    auto wide = pool->take(5, 128, 16, 0, 0, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->color_space(), 5);
    EXPECT_EQ(wide->pitch(1), 256);
    for (unsigned i = 0; i < wide->size(1); ++i) ASSERT_EQ(wide->data(1)[i], 0);

    // Pictures may outlive their pool (the sanitizer build sees the frees).
    pool.reset();
    second.reset();
    EXPECT_EQ(wide->data(0)[0], 0);
}

TEST(PicturePool, RefusesWhatCreatePlanarSampleRefuses) {
    PicturePool pool;
    // The pool refuses the same oversized plane create_planar_sample refuses, and still serves a
    // small picture afterwards.
    EXPECT_FALSE(pool.take(13, 0x40000000u, 16, 0, 0, 1));
    EXPECT_TRUE(pool.take(13, 16, 16, 0, 0, 1));
}

}  // namespace
