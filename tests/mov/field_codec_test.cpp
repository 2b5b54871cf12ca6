// Byte reader and big-endian field codecs.
#include "mov_test_util.h"
#include "support/test_support.h"

#include "mov/field_codec.h"
#include "mov/reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using movtest::Bytes;

namespace {

// Runs fn against an anonymous temporary file and returns exactly the bytes it wrote. The flush
// makes ftell and fread see what stdio still buffers, and the read is skipped when nothing was
// written.
Bytes write_with(void (*fn)(FILE*)) {
    FILE* f = std::tmpfile();
    fn(f);
    std::fflush(f);
    long n = std::ftell(f);
    Bytes out(static_cast<size_t>(n));
    std::rewind(f);
    if (n) {
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    }
    std::fclose(f);
    return out;
}

TEST(FieldCodec, BigEndianIntegersAndFixedPoint) {
    // Eighteen bytes: a 64-bit value, then a 16.16 word for 1.5 (integer 1, fraction 0x8000 = one
    // half), a 2.30 word for 1.0 (1 << 30) and an 8.8 word for 1.0. The readers return the raw
    // fixed-point words, not converted numbers.
    MemoryReader r(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x01, 0x80, 0x00, 0x40, 0x00, 0x00,
                         0x00, 0x01, 0x00});
    EXPECT_EQ(read_be64(&r), 0x123456789ABCDEF0ull);
    EXPECT_EQ(read_float16_16(&r), 0x00018000u);  // 1.5
    EXPECT_EQ(read_float2_30(&r), 0x40000000u);   // 1.0
    EXPECT_EQ(read_float8_8(&r), 0x0100u);        // 1.0
    EXPECT_EQ(r.position(), 18);

    // The writers emit the same words big-endian in call order, so here the 64-bit value lands
    // last: 4 + 4 + 2 + 8 = 18 bytes.
    Bytes w = write_with([](FILE* f) {
        write_float16_16(f, 0x00018000u);
        write_float2_30(f, 0x40000000u);
        write_float8_8(f, 0x0100u);
        write_be64(f, 0x0102030405060708ull);
    });
    EXPECT_EQ(w, (Bytes{0, 1, 0x80, 0, 0x40, 0, 0, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(FieldCodec, ReadCountedString) {
    struct Case {
        Bytes in;
        int minimum;
        std::string want;
        long long end;
    };
    // Each case gives the input, the minimum field width, the expected string and the reader
    // position afterwards. The reader consumes the count byte plus max(count, minimum) bytes, so
    // {2, 'h', 'i', 0, 0, 0} with minimum 5 ends at 1 + 5 = 6.
    const Case cases[] = {
        {{3, 'a', 0, 'b'}, 0, "a b", 4},                         // zero bytes read as spaces
        {{0, 'x', 'y'}, 0, "", 1},                               // count 0 reads nothing more
        {{2, 'h', 'i', 0, 0, 0}, 5, "hi   ", 6},                 // minimum pads with spaces
        {{1, 'q'}, 0, "q", 2},
    };
    for (const Case& c : cases) {
        MemoryReader r(c.in);
        EXPECT_EQ(read_counted_string(&r, c.minimum), c.want);
        EXPECT_EQ(r.position(), c.end);
    }
}

TEST(FieldCodec, ReadCString) {
    const Bytes in{'a', 'b', 0, 'c', 'd'};
    {
        MemoryReader r(in);
        EXPECT_EQ(read_c_string(&r, 10), "ab");
        EXPECT_EQ(r.position(), 3);  // after the terminator
    }
    {
        MemoryReader r(in);
        EXPECT_EQ(read_c_string(&r, 2), "ab");
        EXPECT_EQ(r.position(), 2);  // on the terminator
    }
    {
        MemoryReader r(Bytes{'x', 'y'});
        EXPECT_EQ(read_c_string(&r, 10), "xy");  // source ends before a terminator
    }
}

TEST(FieldCodec, WriteStrings) {
    // The count byte records the padded length (5 for "abc" padded to 5), and a minimum shorter
    // than the text does not cut it.
    EXPECT_EQ(write_with([](FILE* f) { write_counted_string(f, "abc", 5); }), (Bytes{5, 'a', 'b', 'c', ' ', ' '}));
    EXPECT_EQ(write_with([](FILE* f) { write_counted_string(f, "abcdef", 2); }),
              (Bytes{6, 'a', 'b', 'c', 'd', 'e', 'f'}));
    // A 300-character string is clamped to 255 characters behind a count of 255, which makes 256
    // bytes in all.
    Bytes longer = write_with([](FILE* f) { write_counted_string(f, std::string(300, 'z'), 0); });
    ASSERT_EQ(longer.size(), 256u);
    EXPECT_EQ(longer[0], 255);
    EXPECT_EQ(longer[255], 'z');
    EXPECT_EQ(write_with([](FILE* f) { write_c_string(f, "ab"); }), (Bytes{'a', 'b', 0}));
}

TEST(FileReaderTest, OpensMeasuresAndSeeks) {
    // A path that cannot be opened gives an empty reader pointer.
    EXPECT_FALSE(create_file_reader("/nonexistent/clipmend/none.mov"));
    const std::string dir = testsupport::scratch_dir("mov_file_reader");
    const std::string path = dir + "/ten.bin";
    ASSERT_TRUE(testsupport::write_file(path, Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    auto r = create_file_reader(path.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length(), 10);
    EXPECT_EQ(r->position(), 0);
    unsigned char b[4];
    // From offset 8 of 10 only two of the four requested bytes exist, and the short read sets
    // end-of-file.
    EXPECT_EQ(r->seek(8), 0);
    EXPECT_EQ(r->read(b, 4), 2u);
    EXPECT_TRUE(r->eof());
    // A seek, even one past the length, clears the end-of-file state.
    EXPECT_EQ(r->seek(100), 0);  // past the end is allowed
    EXPECT_FALSE(r->eof());
    EXPECT_EQ(r->position(), 100);

    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto byfd = create_file_reader(fd);  // the reader owns the descriptor now
    ASSERT_TRUE(byfd);
    EXPECT_EQ(byfd->length(), 10);
    // The file's first two bytes, 0 and 1, read big-endian as 0x0001.
    EXPECT_EQ(read_be16(byfd.get()), 0x0001);
}

// Offsets past 4 GiB must survive: a sparse file with an atom far out.
TEST(FileReaderTest, SixtyFourBitOffsets) {
    const std::string dir = testsupport::scratch_dir("mov_file_reader_big");
    const std::string path = dir + "/sparse.bin";
    // 5 GiB + 3 = 5368709123 is beyond any 32-bit offset. fseeko puts the four tail bytes there
    // and leaves a hole in front of them, so the file length is 5368709127.
    const long long far = (5ll << 30) + 3;
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(fseeko(f, far, SEEK_SET), 0);
        const unsigned char tail[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(std::fwrite(tail, 1, 4, f), 4u);
        std::fclose(f);
    }
    auto r = create_file_reader(path.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length(), far + 4);
    EXPECT_EQ(r->seek(far), 0);
    EXPECT_EQ(r->position(), far);
    EXPECT_EQ(read_be32(r.get()), 0xDEADBEEFu);
    std::remove(path.c_str());
}

}  // namespace

namespace {

// The compressor name field of a sample entry is fixed at 32 bytes and must
// come back exactly as read, whatever its count byte says.
TEST(FieldCodec, NameField32KeepsItsBytes) {
    // The counts lie below, at and above the 31 name bytes, plus zero. The returned name is always
    // the 31 bytes after the count with zero bytes shown as spaces, whatever the count says.
    for (int count : {3, 0, 31, 200}) {
        Bytes field(32, 0);
        field[0] = static_cast<unsigned char>(count);
        field[1] = 'a';
        field[2] = 'b';
        field[3] = 'c';
        Bytes in = field;
        in.push_back(0x77);  // the byte after the field stays unread
        MemoryReader r(in);
        unsigned char raw[32];
        bool complete = false;
        const std::string name = read_name_field32(&r, raw, &complete);
        EXPECT_TRUE(complete);
        EXPECT_EQ(r.position(), 32);
        EXPECT_EQ(name, "abc" + std::string(28, ' ')) << count;
        FILE* f = std::tmpfile();
        // Given the raw bytes kept by the read, the writer reproduces the original field byte for
        // byte, count and zero bytes included, even though the name string holds spaces.
        write_name_field32(f, name, raw);
        std::rewind(f);
        Bytes out(32);
        ASSERT_EQ(std::fread(out.data(), 1, 32, f), 32u);
        std::fclose(f);
        EXPECT_EQ(out, field) << count;
    }
    FILE* f = std::tmpfile();
    write_name_field32(f, "ProRes", nullptr);  // built in memory: a counted name padded to 31
    // Without raw bytes the field is still exactly 32 bytes long.
    EXPECT_EQ(std::ftell(f), 32);
    std::fclose(f);
    // Two bytes cannot fill the 32-byte field, so the read reports it incomplete.
    MemoryReader shortr(Bytes{5, 'x'});
    unsigned char raw[32];
    bool complete = true;
    read_name_field32(&shortr, raw, &complete);
    EXPECT_FALSE(complete);
}

}  // namespace
