// Sound reads of damaged sample tables end: a chunk smaller than one sound
// frame (the size table disagreeing with the entry's bits and channels)
// must not give the same chunk again and again.
#include "mov_test_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "support/test_support.h"

#include <cstring>

using movtest::Bytes;

namespace {

// Offset of the n-th atom of a type anywhere in the file (a plain search).
size_t find_atom(const Bytes& b, const char* type, int nth) {
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0 && nth-- == 0) return i - 4;
    return 0;
}

void put32_at(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

TEST(MovSoundReader, ChunksSmallerThanASoundFrameEndTheReads) {
    // audio_s24le.mov: 24-bit stereo, 6 bytes a sound frame, sizes in bytes.
    const Bytes original = testsupport::read_file(testsupport::fixture("audio_s24le.mov"));
    ASSERT_FALSE(original.empty());
    struct Case {
        const char* name;
        uint32_t sample_size;
        uint32_t samples_per_chunk;
    };
    const Case cases[] = {
        {"one 5-byte sample a chunk", 5, 1},
        {"one 2-byte sample a chunk", 2, 1},
        {"two 2-byte samples a chunk", 2, 2},
        {"as written", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        // The sound track's tables are the second stsc and stsz.
        const size_t stsc = find_atom(bytes, "stsc", 1), stsz = find_atom(bytes, "stsz", 1);
        ASSERT_GT(stsc, 0u);
        ASSERT_GT(stsz, 0u);
        put32_at(bytes, stsz + 12, c.sample_size);
        if (c.samples_per_chunk) {
            const uint32_t entries = (uint32_t(bytes[stsc + 12]) << 24) | (uint32_t(bytes[stsc + 13]) << 16) |
                                     (uint32_t(bytes[stsc + 14]) << 8) | bytes[stsc + 15];
            for (uint32_t e = 0; e < entries; ++e) put32_at(bytes, stsc + 16 + 12 * e + 4, c.samples_per_chunk);
        }
        const std::string path = testsupport::scratch_dir("mov_sound") + "/f.mov";
        ASSERT_TRUE(testsupport::write_file(path, bytes));
        auto info = create_mov_info(path.c_str(), nullptr);
        ASSERT_TRUE(info);
        auto reader = create_mov_reader(path.c_str(), info.get());
        ASSERT_TRUE(reader);
        unsigned sound = info->tracks();
        for (unsigned i = 0; i < info->tracks(); ++i) {
            orvex_track_info t;
            if (info->track_info(i, &t) == 0 && t.kind == orvex_track_audio) sound = i;
        }
        ASSERT_LT(sound, info->tracks());
        orvex_audio_track_value select{orvex_role_audio, sound};
        orvex_property p{orvex_prop_audio_track, &select};
        ASSERT_EQ(reader->set_property(&p), 0);
        reader->seek(0, 0);
        // The track holds 9600 sound frames: whatever the tables say, far
        // fewer reads than that many bytes must end it.
        unsigned reads = 0;
        while (reader->read(0))
            if (++reads > 60000) break;
        EXPECT_LE(reads, 60000u) << "the sound reads never end";
        if (!c.samples_per_chunk) {
            EXPECT_GT(reads, 0u);
        }
    }
}
