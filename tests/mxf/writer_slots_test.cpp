// The in-place writer on every MXF fixture, at the first, a middle and the
// last frame: each slot lies inside one KLV value found by a plain walk of
// the file, and writes of the slot size, one byte less and one byte more
// touch nothing outside the slot.
#include "mxf_test_helpers.h"

#include "mxf/mxf_inplace_writer.h"
#include "mxf/mxf_reader.h"
#include "runtime/sample.h"

namespace {

// Half-open byte range of one KLV value: start is the first byte after the BER length field, end
// is one past the value's last byte.
struct Value {
    uint64_t start, end;
};

// Every KLV of the file from its first byte: 16-byte key, BER length.
std::vector<Value> klv_values(const std::vector<unsigned char>& b) {
    std::vector<Value> out;
    uint64_t at = 0;
    // A KLV needs at least the 16 key bytes and one length byte, so the walk stops when fewer
    // remain. In BER a first length byte with the high bit clear is the length itself (0 to 127).
    // Otherwise its low 7 bits count the big-endian length bytes that follow, and 1 to 8 are
    // accepted so the length fits in 64 bits. For example 0x83 00 01 00 gives n = 3 and length
    // 256, and the value starts 4 bytes after the key.
    while (at + 17 <= b.size()) {
        uint64_t p = at + 16;
        uint64_t length = b[p];
        if (length & 0x80) {
            const unsigned n = length & 0x7F;
            if (n == 0 || n > 8 || p + 1 + n > b.size()) break;
            length = 0;
            for (unsigned i = 0; i < n; ++i) length = (length << 8) | b[p + 1 + i];
            p += 1 + n;
        } else {
            p += 1;
        }
        // Comparing against the bytes left, not p + length, cannot overflow on a huge length. A
        // value running past the end breaks the walk short, and that fails the end check below.
        if (length > b.size() - p) break;
        out.push_back({p, p + length});
        at = p + length;
    }
    EXPECT_EQ(at, b.size()) << "the walk did not reach the end of the file";
    return out;
}

// The frame number given here picks which slot the writer fills, as the checks below rely on.
std::shared_ptr<orvex_sample> sample_of(std::vector<unsigned char>& bytes, unsigned int frame) {
    return create_basic_sample(bytes.data(), static_cast<unsigned int>(bytes.size()), orvex_sample_picture, frame);
}

}  // namespace

TEST(MXFWriterSlots, EverySlotStaysInsideItsOwnValueAndWritesStayInTheSlot) {
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        const std::string dir = testsupport::scratch_dir("mxf_slots");
        const std::string path = testsupport::scratch_copy(name, dir);
        const auto original = testsupport::read_file(path);
        const std::vector<Value> values = klv_values(original);
        auto info = mxftest::open_info(path);
        ASSERT_TRUE(info);
        MXFReader& idx = *info->reader();
        const unsigned frames = idx.frames();
        ASSERT_GE(frames, 2u);
        orvex_track_info track{};
        ASSERT_EQ(info->track_info(0, &track), 0);
        ASSERT_TRUE(track.info);
        EXPECT_EQ(static_cast<orvex_video_info*>(track.info)->frame_count, frames);

        // Slots never overlap and each lies inside one value.
        uint64_t previous_end = 0;
        for (unsigned f = 0; f < frames; ++f) {
            // Requiring each offset to be at least the previous slot's end proves the slots are in
            // ascending order and disjoint.
            const uint64_t off = idx.sample_offset(0, f, 1), slot = idx.sample_size(0, f);
            ASSERT_GT(slot, 0u) << "frame " << f;
            ASSERT_GE(off, previous_end) << "frame " << f << " overlaps the one before";
            previous_end = off + slot;
            bool inside = false;
            for (const Value& v : values) inside = inside || (v.start <= off && off + slot <= v.end);
            EXPECT_TRUE(inside) << "frame " << f << " at " << off << " +" << slot << " is not inside one value";
        }

        auto writer = create_mxf_inplace_writer(path.c_str(), info.get());
        ASSERT_TRUE(writer);
        std::vector<unsigned char> expected = original;
        // With only two frames the middle and last picks are both frame 1, so that slot is simply
        // written twice.
        for (unsigned f : {0u, frames / 2, frames - 1}) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const uint64_t off = idx.sample_offset(0, f, 1), slot = idx.sample_size(0, f);
            orvex_slot_size_value v{f, 0, 99};
            orvex_property p{orvex_prop_slot_size, &v};
            ASSERT_EQ(writer->get_property(&p), 0);
            // The writer's slot size must match the reader's sample size for the same frame.
            EXPECT_EQ(v.size, slot);

            // The refused oversized write must leave the file untouched, since the whole-file
            // comparison below expects no trace of it.
            std::vector<unsigned char> big(slot + 1, 0x5A);
            EXPECT_EQ(writer->process(sample_of(big, f)), orvex_error_code::frame_too_large);
            std::vector<unsigned char> exact(slot, static_cast<unsigned char>(0xA0 + f % 16));
            ASSERT_EQ(writer->process(sample_of(exact, f)), 0);
            // The short write lands after the exact one, so the slot ends as 0x3C bytes plus a
            // zero last byte. With slot 1000, bytes off..off+998 are 0x3C and off+999 is 0, not
            // 0xA0 + f % 16.
            std::vector<unsigned char> shorter(slot - 1, 0x3C);
            ASSERT_EQ(writer->process(sample_of(shorter, f)), 0);
            // Flushed before the file is read back, so the writes are in the file being compared.
            ASSERT_EQ(writer->flush(0), 0);
            std::copy(shorter.begin(), shorter.end(), expected.begin() + static_cast<long>(off));
            expected[off + slot - 1] = 0;
            const auto now = testsupport::read_file(path);
            ASSERT_EQ(now.size(), original.size());
            // The expected image accumulates, so every earlier frame's writes are checked again on
            // each pass.
            for (size_t i = 0; i < now.size(); ++i) ASSERT_EQ(now[i], expected[i]) << "byte " << i;
        }
        // Frame index frames is one past the last frame.
        std::vector<unsigned char> past(16, 1);
        EXPECT_EQ(writer->process(sample_of(past, frames)), orvex_error_code::frame_out_of_range);
    }
}
