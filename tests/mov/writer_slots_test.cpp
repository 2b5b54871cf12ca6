// The in-place writer only writes inside the media data: a chunk table
// that points a frame's slot at the movie atom (or past the media data)
// is refused with the file unchanged, instead of overwriting the index.
#include "file_test_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "runtime/sample.h"
#include "support/test_support.h"

#include <cstring>

using movfile::Bytes;

namespace {

// Writes v big-endian over the four bytes starting at `at`; those bytes must already exist.
void put32_at(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Returns the offset of the first match minus 4, the start of the atom whose type field it would
// be, or 0 when nothing matches; a match anywhere in the bytes counts.
size_t find_type(const Bytes& b, const char* type) {
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
    return 0;
}

}  // namespace

TEST(MovWriterSlots, SlotsOutsideTheMediaDataAreRefused) {
    movfile::FileShape shape;
    shape.layout = {"ftyp", "mdat", "moov"};
    const movfile::Built built = movfile::build(shape);
    const long long moov = movfile::atom_offset(built.bytes, "moov");
    const long long mdat = movfile::atom_offset(built.bytes, "mdat");
    ASSERT_GT(moov, 0);
    struct Case {
        const char* name;
        long long frame2_offset;  // where the chunk table puts frame 2
        bool refused;
    };
    // With a 100-byte frame, moov - 50 starts inside the media data but its last 50 bytes fall on
    // the movie atom.
    const Case cases[] = {
        {"as built", built.mdat_payload + 200, false},
        {"on the movie atom", moov + 8, true},
        {"on the media-data header", mdat, true},
        {"running past the media data", moov - 50, true},
        {"on the file type atom", 0, true},
    };
    const size_t stco = find_type(built.bytes, "stco");
    ASSERT_GT(stco, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = built.bytes;
        // The stco payload starts after the 8-byte header, then 4 bytes of version and flags and a
        // 4-byte entry count, so +16 is the first chunk offset and +16+8 the third, the one the
        // cases aim at frame 2.
        put32_at(bytes, stco + 16 + 8, static_cast<uint32_t>(c.frame2_offset));
        const std::string path = testsupport::scratch_dir("mov_writer_slot") + "/f.mov";
        ASSERT_TRUE(testsupport::write_file(path, bytes));
        auto info = create_mov_info(path.c_str(), nullptr);
        ASSERT_TRUE(info);
        auto writer = create_mov_inplace_writer(path.c_str(), info.get());
        ASSERT_TRUE(writer);
        Bytes frame(100, 0xEE);
        auto sample = create_basic_sample(frame.data(), 100, orvex_sample_picture, 2);
        const int result = writer->process(sample);
        // Flush returns 0 in every case, a refused frame included.
        EXPECT_EQ(writer->flush(0), 0);
        writer.reset();
        const Bytes after = testsupport::read_file(path);
        if (c.refused) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(after, bytes) << "a refused frame must leave the file byte-identical";
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), after.begin() + c.frame2_offset));
        }
        // Frame 0 still writes where the table is sound.
        auto again = create_mov_inplace_writer(path.c_str(), info.get());
        auto first = create_basic_sample(frame.data(), 100, orvex_sample_picture, 0);
        EXPECT_EQ(again->process(first), 0);
    }
}
