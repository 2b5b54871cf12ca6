// decode_read with its slices shared out on the pool, frames back to back as
// the player and the decoding benchmark give them: each frame as ffmpeg
// decodes it and bit for bit as the calling thread alone decodes it, and a
// frame with a damaged slice fails without harming the frames after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/prores_decoder.h"
#include "prores_test_util.h"
#include "runtime/thread_pool.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Holds the ffmpeg encoder options for one clip; is444 picks the reference pixel format and the
// tolerance.
struct CrewCase {
    const char* name;
    const char* options;
    bool is444;
};

// Covers slices of one, eight (going by the name), four interlaced top field first, and two
// macroblocks in 4:4:4.
const CrewCase kCrewCases[] = {
    {"hq_mbs1", "-c:v prores_ks -profile:v 3 -mbs_per_slice 1", false},
    {"lt_mbs8", "-c:v prores_ks -profile:v 1", false},
    {"std_mbs4_tff", "-c:v prores_ks -profile:v 2 -mbs_per_slice 4 -flags +ildct+ilme -field_order tt", false},
    {"4444_mbs2", "-c:v prores_ks -profile:v 4 -mbs_per_slice 2 -pix_fmt yuv444p10le", true},
};

// Zeroed output planes with the width rounded up to 16 and the height to 32. For 640x360 4:2:2
// that is 640x384 luma and 320x384 chroma. The pitch is in bytes, two per sample, and ptr points
// into this object's own vectors.
struct Planes {
    int pitch[3];
    std::vector<uint16_t> plane[3];
    void* ptr[3];
    Planes(int w, int h, bool is444) {
        const int pw = (w + 15) & ~15, ph = (h + 31) & ~31, pcw = is444 ? pw : pw / 2;
        for (int i = 0; i < 3; ++i) {
            plane[i].assign(size_t(i ? pcw : pw) * ph, 0);
            ptr[i] = plane[i].data();
            pitch[i] = 2 * (i ? pcw : pw);
        }
    }
};

// The frame with the middle slice of its first picture claiming more luma
// bytes than the slice holds.
Bytes damage_middle_slice(Bytes frame) {
    // The picture header's size is the top five bits of its first byte, and the slice count sits
    // big-endian in bytes 5 and 6. The table of two-byte slice sizes follows, and adding the first
    // count/2 sizes reaches the middle slice.
    const size_t picture = ORVEXPRDecoder::kFrameStart;
    const int header = frame[picture] >> 3;
    const int count = (frame[picture + 5] << 8) | frame[picture + 6];
    size_t offset = picture + header + 2 * size_t(count);
    for (int k = 0; k < count / 2; ++k)
        offset += (frame[picture + header + 2 * k] << 8) | frame[picture + header + 2 * k + 1];
    // Bytes 2 and 3 of a slice hold its luma size, so 0xFFFF claims more luma bytes than the slice
    // holds.
    frame[offset + 2] = 0xFF;
    frame[offset + 3] = 0xFF;
    return frame;
}

TEST(ProresDecodeOnTheCrew, BackToBackFramesAsFfmpegAndAsOneThread) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    constexpr int kFrames = 3;
    for (const CrewCase& c : kCrewCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testsupport::scratch_dir(std::string("decode_crew_") + c.name);
        prores_test::Reference ref;
        std::string error;
        ASSERT_TRUE(prores_test::make_reference(dir, c.name, "testsrc2=s=640x360:r=25,noise=alls=30:allf=t",
                                                c.options, kFrames, c.is444 ? "yuv444p12le" : "yuv422p10le", ref,
                                                error))
            << error;
        // The chroma width rounds up for odd widths, matching the reference's layout.
        const int w = ref.width, h = ref.height, cw = c.is444 ? w : (w + 1) / 2;
        const size_t frame_words = size_t(w) * h + 2 * size_t(cw) * h;

        // Only shared gets the pool and the four-slot semaphore; alone decodes every slice on the
        // calling thread.
        ORVEXThreadPool pool(4);
        ORVEXSemaphore semaphore(4);
        ORVEXPRDecoder shared, alone;
        shared.set_thread_pool(&pool, &semaphore);
        const Bytes damaged = damage_middle_slice(ref.frames[1]);
        // Twice through the clip, the damaged frame between the rounds.
        for (int round = 0; round < 2; ++round) {
            for (int f = 0; f < kFrames; ++f) {
                SCOPED_TRACE("round " + std::to_string(round) + ", frame " + std::to_string(f));
                const Bytes& frame = ref.frames[f];
                Planes ours(w, h, c.is444), serial(w, h, c.is444);
                // decode_read returns 1 for a decoded frame, writing three planes.
                ASSERT_EQ(shared.decode_read(frame.data(), int(frame.size()), ours.ptr, ours.pitch, 3), 1);
                ASSERT_EQ(alone.decode_read(frame.data(), int(frame.size()), serial.ptr, serial.pitch, 3), 1);
                // Reference frames lie back to back in ref.decoded, each frame_words samples long.
                const uint16_t* r = reinterpret_cast<const uint16_t*>(ref.decoded.data()) + frame_words * f;
                const int widths[3] = {w, cw, cw};
                for (int p = 0; p < 3; ++p) {
                    SCOPED_TRACE("plane " + std::to_string(p));
                    // Bit-for-bit match between pool and single-thread output, padding included.
                    EXPECT_EQ(ours.plane[p], serial.plane[p]);
                    // The pitch halved gives samples per row, so padded rows compare against the
                    // packed reference.
                    const auto s = prores_test::compare_plane(ours.plane[p].data(), ours.pitch[p] / 2, r, widths[p],
                                                              h, !c.is444);
                    r += size_t(widths[p]) * h;
                    EXPECT_LE(s.max_diff, c.is444 ? 2 : 1);
                }
            }
            Planes ours(w, h, c.is444), serial(w, h, c.is444);
            // Both decoders must report 0 for the damaged frame. The second round then checks that
            // the frames after it still decode correctly.
            EXPECT_EQ(shared.decode_read(damaged.data(), int(damaged.size()), ours.ptr, ours.pitch, 3), 0);
            EXPECT_EQ(alone.decode_read(damaged.data(), int(damaged.size()), serial.ptr, serial.pitch, 3), 0);
            EXPECT_EQ(shared.decode(damaged.data(), int(damaged.size())), 0);
        }
        // After every round, failed frames included, the semaphore must be back at its full count.
        EXPECT_EQ(semaphore.count, semaphore.total);
    }
}

}  // namespace
