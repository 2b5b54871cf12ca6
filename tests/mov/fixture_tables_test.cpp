// The sample tables and sample entries of the committed fixtures, checked
// against what ffprobe reads from the same files.
#include "support/test_support.h"
#include "table_test_util.h"

#include "mov/aclr_atom.h"
#include "mov/aprg_atom.h"
#include "mov/audio_atom.h"
#include "mov/fourcc.h"
#include "mov/hdlr_atom.h"
#include "mov/moov_atom.h"
#include "mov/stco_atom.h"
#include "mov/stsc_atom.h"
#include "mov/stsd_atom.h"
#include "mov/stsz_atom.h"
#include "mov/video_atom.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace movtest;

namespace {

// Test names may hold only letters, digits and '_', so "a.mov" becomes "a_mov".
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// Follows the child IDs from `from` and returns null once any step is missing; a null start gives
// null.
MOVAtom* path(MOVAtom* from, std::initializer_list<int> ids) {
    for (int id : ids) from = from ? from->get_child(id) : nullptr;
    return from;
}

// Pointers into the tree read by the test. Each is null when that atom is absent or has another
// type, and handler holds the hdlr subtype, or 0.
struct Track {
    int handler = 0;
    STSDAtom* stsd = nullptr;
    STSCAtom* stsc = nullptr;
    STSZAtom* stsz = nullptr;
    STCOAtom* stco = nullptr;
};

// Returns one entry per moov track in moov order; the test pairs entry i with ffprobe stream i.
// The result is empty when there is no moov atom.
std::vector<Track> tracks_of(MOVAtom* root) {
    std::vector<Track> out;
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(mov::atom_id::moov));
    if (!moov) return out;
    using namespace mov::atom_id;
    for (unsigned long i = 0; i < moov->tracks_count(); ++i) {
        MOVAtom* trak = moov->get_track(i);
        Track t;
        if (auto* h = dynamic_cast<HDLRAtom*>(path(trak, {mdia, hdlr}))) t.handler = h->get_sub_type();
        MOVAtom* table = path(trak, {mdia, minf, stbl});
        t.stsd = dynamic_cast<STSDAtom*>(path(table, {stsd}));
        t.stsc = dynamic_cast<STSCAtom*>(path(table, {stsc}));
        t.stsz = dynamic_cast<STSZAtom*>(path(table, {stsz}));
        t.stco = dynamic_cast<STCOAtom*>(path(table, {stco}));
        // 64-bit offset tables are read through the same STCOAtom type when no stco is found.
        if (!t.stco) t.stco = dynamic_cast<STCOAtom*>(path(table, {co64}));
        out.push_back(t);
    }
    return out;
}

// File offset of one sample: its chunk's offset plus the sizes of the
// samples before it in that chunk.
uint64_t sample_offset(const Track& t, unsigned sample) {
    // Sample 0 is taken to open the first chunk. An index at or past the entry count gives 0,
    // which the test checks for one past the end.
    if (sample == 0) return t.stco->get_chunk_offset(0);
    if (sample >= t.stsz->entries_count()) return 0;
    STSCAtom::Location l{};
    if (!t.stsc->locate(sample, &l)) return 0;
    uint64_t offset = t.stco->get_chunk_offset(l.chunk);
    // A chunk at 1000 that holds samples 4 to 7 puts sample 6 at 1000 + size(4) + size(5).
    for (unsigned s = l.first_sample; s < sample; ++s) offset += t.stsz->get_sample_size(s);
    return offset;
}

struct Packet {
    uint64_t pos;
    uint64_t size;
};

// ffprobe's packets per stream, in file order.
std::map<int, std::vector<Packet>> probe_packets(const std::string& file) {
    // Each output line is "stream,size,pos". Lines that do not parse as three numbers are dropped,
    // and packets are grouped per stream in output order.
    const auto r = testsupport::run("ffprobe -v error -show_entries packet=stream_index,size,pos -of csv=p=0 " +
                                        testsupport::shell_quote(file),
                                    60);
    EXPECT_EQ(r.status, 0);
    std::map<int, std::vector<Packet>> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        int stream = -1;
        unsigned long long size = 0, pos = 0;
        // csv prints the size before the position.
        if (std::sscanf(line.c_str(), "%d,%llu,%llu", &stream, &size, &pos) == 3) out[stream].push_back({pos, size});
    }
    return out;
}

class FixtureTables : public ::testing::TestWithParam<std::string> {};

// Requires ffprobe. Variable-size tracks must match ffprobe packet for packet; fixed-size tracks
// must be covered chunk by chunk.
TEST_P(FixtureTables, EverySampleAndChunkLiesWhereFfprobeFindsIt) {
    REQUIRE_TOOL("ffprobe");
    const std::string file = testsupport::fixture(GetParam());
    auto root = read_tree_file(file);
    ASSERT_TRUE(root) << atom_read_error();
    const auto packets = probe_packets(file);
    const std::vector<Track> tracks = tracks_of(root.get());
    ASSERT_FALSE(tracks.empty());
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const Track& t = tracks[i];
        ASSERT_TRUE(t.stsc && t.stsz && t.stco);
        const auto found = packets.find(static_cast<int>(i));
        ASSERT_NE(found, packets.end());
        const std::vector<Packet>& p = found->second;
        const unsigned count = t.stsz->entries_count();
        if (!t.stsz->is_fixed_size()) {
            // One packet per sample.
            ASSERT_EQ(p.size(), count);
            for (unsigned s = 0; s < count; ++s) {
                ASSERT_EQ(sample_offset(t, s), p[s].pos) << "sample " << s;
                ASSERT_EQ(t.stsz->get_sample_size(s), p[s].size) << "sample " << s;
            }
            EXPECT_EQ(sample_offset(t, count), 0u);
            continue;
        }
        // Fixed-size (sound, timecode) samples: ffprobe cuts each chunk into
        // packets; together they must cover the chunk exactly.
        size_t next = 0;
        unsigned chunks = 0;
        // s moves by whole chunks, so locate must land on each chunk's first sample; chunks counts
        // the chunks visited.
        for (unsigned s = 0; s < count; ++chunks) {
            STSCAtom::Location l{};
            ASSERT_TRUE(t.stsc->locate(s, &l)) << "sample " << s;
            ASSERT_EQ(l.first_sample, s);
            // The last chunk may list more samples than remain. With 1000 samples at 512 per
            // chunk, the second chunk holds min(512, 488) = 488.
            const unsigned in_chunk = std::min(l.samples_per_chunk, count - s);
            const uint64_t start = t.stco->get_chunk_offset(l.chunk);
            const uint64_t bytes = static_cast<uint64_t>(in_chunk) * t.stsz->get_sample_size(s);
            ASSERT_EQ(sample_offset(t, s), start);
            // The last sample of the chunk starts one sample size before the chunk's end.
            ASSERT_EQ(sample_offset(t, s + in_chunk - 1), start + bytes - t.stsz->get_sample_size(s));
            uint64_t covered = 0;
            // ffprobe packets must follow one another with no gap from the chunk start, and the
            // check after the loop forbids one running past the chunk end.
            while (covered < bytes) {
                ASSERT_LT(next, p.size()) << "chunk " << l.chunk;
                ASSERT_EQ(p[next].pos, start + covered) << "chunk " << l.chunk;
                covered += p[next].size;
                ++next;
            }
            ASSERT_EQ(covered, bytes) << "chunk " << l.chunk;
            s += in_chunk;
        }
        // Every packet must be used, and the number of chunks walked must equal the chunks in the
        // offset table.
        EXPECT_EQ(next, p.size());
        EXPECT_EQ(chunks, t.stco->chunks());
    }
}

TEST_P(FixtureTables, VideoEntriesAreTypedAndMatchFfprobe) {
    REQUIRE_TOOL("ffprobe");
    const std::string file = testsupport::fixture(GetParam());
    auto root = read_tree_file(file);
    ASSERT_TRUE(root);
    // Width and height of the first video stream; only the first track with the video handler is
    // compared, since the loop returns after it.
    const auto r = testsupport::run("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 " +
                                        testsupport::shell_quote(file),
                                    60);
    ASSERT_EQ(r.status, 0);
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%u,%u", &w, &h), 2);
    for (const Track& t : tracks_of(root.get())) {
        if (t.handler != mov::atom_id::vide) continue;
        auto* v = dynamic_cast<VideoAtom*>(t.stsd->get_sub_atom());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->width(), w);
        EXPECT_EQ(v->height(), h);
        // These files carry names shorter than 31 characters in NUL padding,
        // which the byte-exact round trip keeps.
        EXPECT_LT(testsupport::read_file(file)[static_cast<size_t>(v->position()) + 50], 31);
        // Entries of this type must expose these children as their typed atom classes.
        if (v->id() == mov::fourcc("AVdn")) {
            EXPECT_NE(dynamic_cast<ACLRAtom*>(v->get_child(mov::atom_id::ACLR)), nullptr);
            EXPECT_NE(dynamic_cast<APRGAtom*>(v->get_child(mov::atom_id::APRG)), nullptr);
        }
        return;
    }
    FAIL() << "no video track";
}

INSTANTIATE_TEST_SUITE_P(AllFixtures, FixtureTables, ::testing::ValuesIn(quicktime_fixtures()), test_name);

// A fixture file and the fourcc its sound sample entry must carry.
struct SoundFixture {
    const char* file;
    const char* fourcc;
};

class SoundFormats : public ::testing::TestWithParam<SoundFixture> {};

TEST_P(SoundFormats, RateChannelsBitsAndByteOrderMatchFfprobe) {
    REQUIRE_TOOL("ffprobe");
    const std::string file = testsupport::fixture(GetParam().file);
    auto root = read_tree_file(file);
    ASSERT_TRUE(root) << atom_read_error();
    const auto r = testsupport::run(
        "ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels,bits_per_sample "
        "-of csv=p=0 " + testsupport::shell_quote(file),
        60);
    ASSERT_EQ(r.status, 0);
    char codec[64] = {0};
    int rate = 0, channels = 0, bits = 0;
    // %63[^,] reads the codec name up to the first comma without overrunning the buffer.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%63[^,],%d,%d,%d", codec, &rate, &channels, &bits), 4) << r.out;
    const std::string name = codec;
    // A codec name ending in "be" counts as big-endian: "pcm_s24be" gives 1 and "pcm_s24le" gives
    // 0.
    const int big_endian = name.size() > 2 && name.compare(name.size() - 2, 2, "be") == 0 ? 1 : 0;

    AudioAtom* sound = nullptr;
    // If there are several sound tracks, the last one is checked.
    for (const Track& t : tracks_of(root.get()))
        if (t.handler == mov::atom_id::soun) sound = dynamic_cast<AudioAtom*>(t.stsd->get_sub_atom());
    ASSERT_NE(sound, nullptr);
    // The four-letter literal and its NUL are viewed as a five-char array to pass to mov::fourcc.
    EXPECT_EQ(sound->id(), mov::fourcc(*reinterpret_cast<const char(*)[5]>(GetParam().fourcc)));
    EXPECT_EQ(sound->frequency(), rate);
    EXPECT_EQ(sound->channels(), channels);
    EXPECT_EQ(sound->bps(), bits);
    EXPECT_EQ(sound->endianness(), big_endian) << name;
}

INSTANTIATE_TEST_SUITE_P(PcmLayouts, SoundFormats,
                         ::testing::Values(SoundFixture{"audio_s16le.mov", "sowt"},
                                           SoundFixture{"audio_s16be.mov", "twos"},
                                           SoundFixture{"audio_s24le.mov", "in24"},
                                           SoundFixture{"audio_s24be.mov", "in24"},
                                           SoundFixture{"audio_f32be.mov", "fl32"},
                                           SoundFixture{"audio_s24be_96k.mov", "lpcm"},
                                           SoundFixture{"audio_s24le_96k.mov", "lpcm"},
                                           SoundFixture{"prores_proxy_pcm_tc.mov", "sowt"}),
                         [](const ::testing::TestParamInfo<SoundFixture>& info) {
                             // Same renaming as test_name, applied to the fixture file name.
                             std::string n = info.param.file;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
