// Entropy decoding of slice components: the decoder that reads common
// run/level/sign triples with one table lookup against the one that reads
// code by code, on components with known coefficients, on ffmpeg's frames
// of every profile and slice width, and on damaged copies of both. Each
// component sits in a heap buffer of its exact size and each area holds
// exactly its blocks, so AddressSanitizer sees any access outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/prores_entropy.h"
#include "codecs/prores_picture.h"
#include "codecs/prores_slice_reader.h"
#include "codecs/prores_tables.h"
#include "prores_test_util.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ProRes;

// Both decoders over one component; the areas and results must agree.
struct Outcome {
    bool ok_table = false, ok_reference = false;
    std::vector<int16_t> table, reference;
};

Outcome decode_both(const Bytes& component, int log2_blocks, int field) {
    const int blocks = 1 << log2_blocks;
    std::vector<uint16_t> offsets(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) offsets[size_t(b)] = uint16_t(64 * b);
    std::vector<uint16_t> places(size_t(64) << log2_blocks);
    coefficient_places(offsets.data(), scan_for(field), log2_blocks, places.data());
    // An exact copy: nothing behind the last byte to read by accident.
    const std::vector<uint8_t> data(component.begin(), component.end());
    const uint8_t* p = data.empty() ? nullptr : data.data();
    const int size = int(data.size());
    Outcome o;
    o.table.assign(size_t(64) * blocks, 0);
    o.reference.assign(size_t(64) * blocks, 0);
    o.ok_table = decode_component(p, size, o.table.data(), log2_blocks, places.data());
    o.ok_reference = decode_component_reference(p, size, o.reference.data(), log2_blocks, offsets.data(),
                                                scan_for(field));
    return o;
}

void expect_same(const Bytes& component, int log2_blocks, int field, const std::string& what) {
    const Outcome o = decode_both(component, log2_blocks, field);
    EXPECT_EQ(o.ok_table, o.ok_reference) << what;
    if (o.table != o.reference) {
        size_t at = 0;
        while (o.table[at] == o.reference[at]) ++at;
        ADD_FAILURE() << what << ": first difference at block " << at / 64 << " index " << at % 64 << ": "
                      << o.table[at] << " against " << o.reference[at];
    }
}

// A slice's three components read side by side (decode_components)
// against one after the other (decode_component): the same areas and
// results, whichever component ends or fails first.
void expect_side_by_side_alike(const Bytes* const components[3], const int log2_blocks[3], int field,
                               const std::string& what) {
    std::vector<uint16_t> places[3];
    std::vector<uint8_t> data[3];
    std::vector<int16_t> alone[3], together[3];
    ComponentJob jobs[3];
    bool ok_alone[3], ok_together[3];
    for (int c = 0; c < 3; ++c) {
        const int blocks = 1 << log2_blocks[c];
        std::vector<uint16_t> offsets(static_cast<size_t>(blocks));
        for (int b = 0; b < blocks; ++b) offsets[size_t(b)] = uint16_t(64 * b);
        places[c].resize(size_t(64) << log2_blocks[c]);
        coefficient_places(offsets.data(), scan_for(field), log2_blocks[c], places[c].data());
        data[c].assign(components[c]->begin(), components[c]->end());
        alone[c].assign(size_t(64) * blocks, 0);
        together[c].assign(size_t(64) * blocks, 0);
        const uint8_t* p = data[c].empty() ? nullptr : data[c].data();
        ok_alone[c] = decode_component(p, int(data[c].size()), alone[c].data(), log2_blocks[c], places[c].data());
        jobs[c] = {p, int(data[c].size()), together[c].data(), log2_blocks[c], places[c].data()};
    }
    decode_components(jobs, ok_together);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(ok_together[c], ok_alone[c]) << what << " component " << c;
        EXPECT_TRUE(together[c] == alone[c]) << what << " component " << c;
    }
}

// A component written by the coding rules from known coefficients, and
// the area a decoder must leave for it.
struct Written {
    Bytes bytes;
    std::vector<int16_t> area;  // 64 per block, raster order
};

// coefficients[b][k]: block b at scan position k.
Written write_component(const std::vector<std::vector<int>>& coefficients, int field) {
    const int blocks = int(coefficients.size());
    std::vector<uint8_t> out(size_t(blocks) * 64 * 8 + 64);
    BitWriter w(out.data(), out.size());
    const auto put = [&](uint32_t value, uint8_t codebook) {
        const Codeword c = rice_exp_code(value, codebook);
        w.put(c.bits, c.length);
    };
    // DC: the first folded to unsigned; the others as differences whose
    // low bit flips the running sign.
    constexpr uint8_t dc_books[4] = {0x04, 0x28, 0x4D, 0x70};
    const int first = coefficients[0][0];
    put(first >= 0 ? uint32_t(2 * first) : uint32_t(-2 * first - 1), kFirstDcCodebook);
    int index = 3;
    bool negative = false;
    for (int b = 1; b < blocks; ++b) {
        const int delta = coefficients[size_t(b)][0] - coefficients[size_t(b - 1)][0];
        uint32_t code = 0;
        if (delta != 0) {
            const bool now_negative = delta < 0;
            const uint32_t magnitude = uint32_t(now_negative ? -delta : delta);
            code = 2 * magnitude - (now_negative != negative ? 1u : 0u);
            negative = now_negative;
        } else {
            negative = false;
        }
        put(code, dc_books[index]);
        index = delta == 0 ? 0 : std::min(std::abs(delta), 3);
    }
    // AC: scan position by scan position, block by block within each.
    uint32_t previous_run = kRunStart, previous_level = kLevelStart;
    int last = blocks - 1;
    for (int k = 1; k < 64; ++k)
        for (int b = 0; b < blocks; ++b) {
            const int v = coefficients[size_t(b)][size_t(k)];
            if (!v) continue;
            const int p = k * blocks + b;
            const uint32_t run = uint32_t(p - last - 1), level = uint32_t(std::abs(v));
            put(run, codebook_for_run(previous_run));
            put(level - 1, codebook_for_level(previous_level));
            w.put(v < 0 ? 1 : 0, 1);
            previous_run = run;
            previous_level = level;
            last = p;
        }
    out.resize(w.finish());
    EXPECT_FALSE(w.overflowed());
    Written result{out, std::vector<int16_t>(size_t(64) * blocks, 0)};
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < 64; ++k)
            result.area[size_t(64 * b + scan_for(field)[k])] = int16_t(coefficients[size_t(b)][size_t(k)]);
    return result;
}

// Random coefficients: `percent` of the AC values non-zero, magnitudes
// mostly small with a tail up to `largest`.
std::vector<std::vector<int>> random_blocks(std::mt19937& rng, int blocks, int percent, int largest) {
    std::vector<std::vector<int>> c(size_t(blocks), std::vector<int>(64, 0));
    std::uniform_int_distribution<int> dc(-2048, 2047);
    std::geometric_distribution<int> small(0.45);
    const int base = dc(rng);
    for (auto& block : c) {
        block[0] = (rng() % 4 == 0) ? base : dc(rng);
        for (int k = 1; k < 64; ++k) {
            if (int(rng() % 100) >= percent) continue;
            int m = 1 + small(rng);
            if (rng() % 50 == 0) m = 1 + int(rng() % uint32_t(largest));
            m = std::min(m, largest);
            block[size_t(k)] = (rng() & 1) ? -m : m;
        }
    }
    return c;
}

TEST(ComponentDecoding, WrittenComponentsDecodeToTheirCoefficients) {
    std::mt19937 rng(2026);
    struct Case {
        int percent, largest;
    };
    const Case cases[] = {{0, 1}, {3, 4}, {30, 20}, {70, 300}, {100, 3}, {100, 32767}, {10, 32767}};
    for (int log2_blocks = 0; log2_blocks <= 5; ++log2_blocks)
        for (int field = 0; field < 2; ++field)
            for (const Case& c : cases)
                for (int round = 0; round < 3; ++round) {
                    const std::string what = "blocks 2^" + std::to_string(log2_blocks) + " field " +
                                             std::to_string(field) + " " + std::to_string(c.percent) + "% up to " +
                                             std::to_string(c.largest);
                    const Written w = write_component(random_blocks(rng, 1 << log2_blocks, c.percent, c.largest),
                                                      field);
                    const Outcome o = decode_both(w.bytes, log2_blocks, field);
                    EXPECT_TRUE(o.ok_table) << what;
                    EXPECT_TRUE(o.ok_reference) << what;
                    EXPECT_TRUE(o.table == w.area) << what;
                    EXPECT_TRUE(o.reference == w.area) << what;
                }
}

// Damage of the kinds a bad transfer or a wrong slice size leaves: bits
// flipped, a tail cut off or left behind, bytes overwritten, long runs of
// zero or one bits (the codes with the longest prefixes), pure noise.
std::vector<Bytes> damaged_copies(const Bytes& good, std::mt19937& rng) {
    std::vector<Bytes> out;
    for (int i = 0; i < 6 && !good.empty(); ++i) {
        Bytes b = good;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        out.push_back(b);
    }
    for (size_t cut : {size_t(1), size_t(3), size_t(7), size_t(9), good.size() / 2})
        if (cut <= good.size()) out.emplace_back(good.begin(), good.end() - long(cut));
    Bytes longer = good;
    for (int i = 0; i < 11; ++i) longer.push_back(uint8_t(rng()));
    out.push_back(longer);
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
        Bytes b = good;
        if (b.size() > 4) {
            const size_t at = rng() % (b.size() - 4);
            const size_t n = std::min(b.size() - at, size_t(1 + rng() % 12));
            std::fill(b.begin() + long(at), b.begin() + long(at + n), fill);
        }
        out.push_back(b);
    }
    Bytes noise(good.size() + rng() % 40);
    for (auto& v : noise) v = uint8_t(rng());
    out.push_back(noise);
    return out;
}

TEST(ComponentDecoding, DamagedComponentsLeaveWhatTheReferenceLeaves) {
    std::mt19937 rng(7);
    for (int log2_blocks = 0; log2_blocks <= 5; ++log2_blocks)
        for (int field = 0; field < 2; ++field)
            for (int round = 0; round < 40; ++round) {
                const int percent = int(rng() % 101), largest = round % 3 ? 40 : 32767;
                const Written w =
                    write_component(random_blocks(rng, 1 << log2_blocks, percent, largest), field);
                int n = 0;
                for (const Bytes& bad : damaged_copies(w.bytes, rng))
                    expect_same(bad, log2_blocks, field,
                                "blocks 2^" + std::to_string(log2_blocks) + " round " + std::to_string(round) +
                                    " copy " + std::to_string(n++));
            }
    // Short and degenerate components.
    for (int log2_blocks = 0; log2_blocks <= 5; ++log2_blocks)
        for (size_t size = 0; size < 24; ++size)
            for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x55), uint8_t(0x01)})
                expect_same(Bytes(size, fill), log2_blocks, 0,
                            "size " + std::to_string(size) + " fill " + std::to_string(fill));
}

// Zeros near a component's end: the last bytes are read from a padded
// copy only where that reads them as the code-by-code reading does, so
// runs of zero bytes (one to five) laid over the last 24 bytes, before
// set bits or at the very end, leave what the reference leaves.
TEST(ComponentDecoding, ZeroRunsNearTheEndLeaveWhatTheReferenceLeaves) {
    std::mt19937 rng(29);
    const int rounds = std::getenv("COMPONENT_ZERO_ROUNDS") ? std::atoi(std::getenv("COMPONENT_ZERO_ROUNDS")) : 1500;
    for (int round = 0; round < rounds; ++round) {
        const int log2_blocks = int(rng() % 6), field = round % 2;
        const int percent = int(rng() % 101), largest = rng() % 3 ? 40 : 32767;
        Bytes bytes = write_component(random_blocks(rng, 1 << log2_blocks, percent, largest), field).bytes;
        if (bytes.empty()) continue;
        for (int runs = 1 + int(rng() % 2); runs > 0; --runs) {
            const size_t length = 1 + rng() % 5;
            const size_t from = bytes.size() > 24 ? bytes.size() - 24 : 0;
            const size_t at = from + rng() % (bytes.size() - from);
            for (size_t i = at; i < std::min(bytes.size(), at + length); ++i) bytes[i] = 0;
        }
        if (rng() % 2) bytes[bytes.size() - 1 - rng() % std::min<size_t>(bytes.size(), 4)] |= uint8_t(1u << (rng() % 8));
        expect_same(bytes, log2_blocks, field, "round " + std::to_string(round));
    }
}

// Components of a slice of unlike lengths and kinds (long, short, empty,
// damaged, noise) read side by side, so each of them is the first, the
// second or the last to leave the shared loop.
TEST(ComponentDecoding, SideBySideComponentsLeaveWhatOneAtATimeLeaves) {
    std::mt19937 rng(19);
    for (int round = 0; round < 300; ++round) {
        const int field = round % 2;
        int log2s[3];
        Bytes parts[3];
        for (int c = 0; c < 3; ++c) {
            log2s[c] = int(rng() % 6);
            const int percent = int(rng() % 101), largest = rng() % 3 ? 40 : 32767;
            parts[c] = write_component(random_blocks(rng, 1 << log2s[c], percent, largest), field).bytes;
            switch (rng() % 6) {
                case 0: parts[c].clear(); break;
                case 1: {
                    const std::vector<Bytes> bad = damaged_copies(parts[c], rng);
                    parts[c] = bad[rng() % bad.size()];
                    break;
                }
                case 2: parts[c].resize(std::min(parts[c].size(), size_t(rng() % 12))); break;
                default: break;
            }
        }
        const Bytes* three[3] = {&parts[0], &parts[1], &parts[2]};
        expect_side_by_side_alike(three, log2s, field, "round " + std::to_string(round));
    }
}

// ffmpeg's frames: every component of every slice, as stored and damaged.
struct FfmpegCase {
    const char* name;
    int profile;
    int mbs;
    const char* extra;
};

TEST(ComponentDecoding, FfmpegFramesOfEveryProfileAndSliceWidth) {
    REQUIRE_TOOL("ffmpeg");
    const FfmpegCase cases[] = {
        {"proxy_8", 0, 8, ""},      {"lt_8", 1, 8, ""},          {"standard_4", 2, 4, ""},
        {"hq_8", 3, 8, ""},         {"hq_2", 3, 2, ""},          {"hq_1", 3, 1, ""},
        {"hq_tff_4", 3, 4, "-flags +ildct+ilme -field_order tt"},
        {"4444_8", 4, 8, "-pix_fmt yuv444p10le"},   {"4444_1", 4, 1, "-pix_fmt yuv444p10le"},
        {"4444xq_2", 5, 2, "-pix_fmt yuv444p10le"}, {"4444xq_q1_8", 5, 8, "-pix_fmt yuv444p10le -qscale:v 1"},
    };
    const std::string dir = testsupport::scratch_dir("component_decode");
    std::mt19937 rng(3);
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Grain makes the long codes of large levels and short runs.
        const std::string path = dir + "/" + c.name + ".prores";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=200x96:r=25 "
                                "-vf noise=alls=30:allf=t -frames:v 2 -c:v prores_ks -profile:v " +
                                std::to_string(c.profile) + " -mbs_per_slice " + std::to_string(c.mbs) + " " +
                                c.extra + " -f rawvideo " + testsupport::shell_quote(path) + " 2>&1";
        const auto r = testsupport::run(cmd, 120);
        ASSERT_EQ(r.status, 0) << r.out;
        const auto frames = prores_test::split_frames(testsupport::read_file(path));
        ASSERT_EQ(frames.size(), 2u);
        int components = 0;
        for (const auto& f : frames) {
            const int width = (f[16] << 8) | f[17], height = (f[18] << 8) | f[19];
            const bool is444 = (f[20] >> 6) == 3;
            const int interlace = (f[20] >> 2) & 3;
            size_t at = 156;
            for (int picture = 0; picture < (interlace ? 2 : 1); ++picture) {
                const uint8_t* h = &f[at];
                const int header = h[0] >> 3, log2 = h[7] >> 4;
                const uint32_t picture_size = (uint32_t(h[1]) << 24) | (h[2] << 16) | (h[3] << 8) | h[4];
                const auto grid = PRPicture::grid(width, interlace ? height / 2 : height, log2);
                ASSERT_EQ(int(grid.size()), (h[5] << 8) | h[6]);
                size_t slice = at + size_t(header) + 2 * grid.size();
                for (size_t k = 0; k < grid.size(); ++k) {
                    const int size = (h[header + 2 * k] << 8) | h[header + 2 * k + 1];
                    const uint8_t* s = &f[slice];
                    const int sh = s[0] >> 3, luma = (s[2] << 8) | s[3], cb = (s[4] << 8) | s[5];
                    const int cr = size - sh - luma - cb;
                    ASSERT_GE(cr, 0);
                    const int mbs = grid[k].macroblocks;
                    const int luma_log2 = mbs == 8 ? 5 : mbs == 4 ? 4 : mbs == 2 ? 3 : 2;
                    const int chroma_log2 = luma_log2 - (is444 ? 0 : 1);
                    const uint8_t* parts[3] = {s + sh, s + sh + luma, s + sh + luma + cb};
                    const int sizes[3] = {luma, cb, cr};
                    const int log2s[3] = {luma_log2, chroma_log2, chroma_log2};
                    Bytes whole[3];
                    for (int p = 0; p < 3; ++p) whole[p].assign(parts[p], parts[p] + sizes[p]);
                    const Bytes* three[3] = {&whole[0], &whole[1], &whole[2]};
                    expect_side_by_side_alike(three, log2s, interlace ? 1 : 0, "slice " + std::to_string(k));
                    if (rng() % 8 == 0) {
                        // One component damaged, the others whole.
                        const int p = int(rng() % 3);
                        for (const Bytes& bad : damaged_copies(whole[p], rng)) {
                            const Bytes* mixed[3] = {&whole[0], &whole[1], &whole[2]};
                            mixed[p] = &bad;
                            expect_side_by_side_alike(mixed, log2s, interlace ? 1 : 0,
                                                      "damaged slice " + std::to_string(k));
                        }
                    }
                    for (int p = 0; p < 3; ++p) {
                        const Bytes component(parts[p], parts[p] + sizes[p]);
                        const int l = p ? chroma_log2 : luma_log2;
                        const Outcome o = decode_both(component, l, interlace ? 1 : 0);
                        EXPECT_TRUE(o.ok_table && o.ok_reference);
                        EXPECT_TRUE(o.table == o.reference) << "slice " << k << " component " << p;
                        ++components;
                        if (rng() % 8 == 0)
                            for (const Bytes& bad : damaged_copies(component, rng))
                                expect_same(bad, l, interlace ? 1 : 0, "damaged slice " + std::to_string(k));
                    }
                    slice += size_t(size);
                }
                at += picture_size;
            }
        }
        EXPECT_GT(components, 0);
    }
}

}  // namespace
