// The in-place writer on damaged MXF files: whatever the flipped bytes of
// the header, index tables, system items, keys or lengths make of the frame
// index, frames written at their slot size change only bytes inside picture
// element values (of the file as it was, or as its damaged lengths say).
#include "mxf_test_helpers.h"
#include "support/slot_fill.h"

#include "mxf/mxf_inplace_writer.h"

#include <random>

namespace {

struct Range {
    size_t start, end;
};

// Values of the picture elements (generic container, item type 0x15 or
// 0x05), from a plain walk of the file's KLVs.
std::vector<Range> picture_values(const std::vector<unsigned char>& b) {
    static const unsigned char gc[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    std::vector<Range> out;
    size_t at = 0;
    while (at + 17 <= b.size()) {
        size_t p = at + 17;
        uint64_t length = b[at + 16];
        if (length & 0x80) {
            const unsigned n = length & 0x7F;
            if (n == 0 || n > 8 || at + 17 + n > b.size()) break;
            length = 0;
            for (unsigned i = 0; i < n; ++i) length = (length << 8) | b[at + 17 + i];
            p += n;
        }
        if (length > b.size() - p) break;
        if (std::equal(gc, gc + 12, b.begin() + static_cast<long>(at)) && (b[at + 12] == 0x15 || b[at + 12] == 0x05))
            out.push_back({p, p + static_cast<size_t>(length)});
        at = p + static_cast<size_t>(length);
    }
    return out;
}

}  // namespace

TEST(MXFDamagedFiles, WritesOnDamagedFilesStayInsidePictureValues) {
    std::mt19937 g(2026);
    const std::string dir = testsupport::scratch_dir("mxf_damaged_writer");
    const std::string path = dir + "/f.mxf";
    for (const std::string& name : mxftest::all_fixtures()) {
        SCOPED_TRACE(name);
        const auto original = testsupport::read_file(testsupport::fixture(name));
        const std::vector<Range> pictures = picture_values(original);
        ASSERT_FALSE(pictures.empty());
        auto inside = [](const std::vector<Range>& ranges, size_t i) {
            for (const Range& r : ranges)
                if (i >= r.start && i < r.end) return true;
            return false;
        };
        auto in_picture = [&](size_t i) { return inside(pictures, i); };
        std::vector<size_t> places;
        for (size_t i = 0; i < original.size(); ++i)
            if (!in_picture(i)) places.push_back(i);
        int opened = 0;
        for (int round = 0; round < 40; ++round) {
            auto bad = original;
            for (int k = 1 + static_cast<int>(g() % 3); k > 0; --k)
                bad[places[g() % places.size()]] ^= static_cast<unsigned char>(1u << (g() % 8));
            ASSERT_TRUE(testsupport::write_file(path, bad));
            auto info = mxftest::open_info(path);
            if (!info) continue;
            ++opened;
            auto writer = create_mxf_inplace_writer(path.c_str(), info.get());
            ASSERT_TRUE(writer);
            testsupport::fill_slots(*writer, 4);
            writer.reset();
            // A flipped length may lengthen a picture value: bytes that the
            // damaged file itself declares picture payload are the frame's.
            const std::vector<Range> declared = picture_values(bad);
            const auto after = testsupport::read_file(path);
            ASSERT_EQ(after.size(), bad.size()) << "round " << round;
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i] != bad[i]) {
                    ASSERT_TRUE(in_picture(i) || inside(declared, i))
                        << "round " << round << ": byte " << i << " outside a picture value";
                }
        }
        EXPECT_GT(opened, 5);
    }
}
