// Kernel levels: encoder frames made from the decoded fixtures in every
// profile and source format keep hashes recorded before the kernels were
// gathered into tables, and decoded samples stay the same, at every level
// this processor can run.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/prores_decoder.h"
#include "codecs/prores_encoder.h"
#include "codecs/prores_kernels.h"
#include "prores_test_util.h"
#include "runtime/instruction_set.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 64-bit FNV-1a over the bytes, with that hash's standard offset basis and prime. A byte-exact
// check of one encoded frame then needs only this single number.
uint64_t fnv1a(const Bytes& b) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : b) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A decoded fixture as 12-bit planes (4:2:2 and 4:4:4 reads) padded to
// whole macroblocks, 64-byte aligned rows.
struct Source {
    int width = 0, height = 0, interlace = 0;
    // Each component's 4:2:2 read and 4:4:4 read; all six planes share one pitch.
    std::vector<uint16_t> p422[3], p444[3];
    int pitch = 0;  // words per row, luma and 4:4:4 chroma
};

// Decodes the fixture, where a return of 1 from decode means success, and reads its samples into
// both layouts. The pitch is the width rounded up to 16 plus 32 words, and the row count is the
// height rounded up to 32. A 720×32 frame gives 752 words by 32 rows; an 80×48 frame gives 112 by
// 64.
bool load_source(const char* name, Source& s) {
    const Bytes frame = testsupport::read_file(testsupport::fixture(name));
    ORVEXPRDecoder d;
    if (d.decode(frame.data(), int(frame.size())) != 1) return false;
    s.width = d.width();
    s.height = d.height();
    s.interlace = d.field_order();
    s.pitch = ((s.width + 15) & ~15) + 32;
    const size_t rows = size_t((s.height + 31) & ~31);
    for (int i = 0; i < 3; ++i) {
        s.p422[i].assign(size_t(s.pitch) * rows, 0);
        s.p444[i].assign(size_t(s.pitch) * rows, 0);
    }
    void* a[3] = {s.p422[0].data(), s.p422[1].data(), s.p422[2].data()};
    void* b[3] = {s.p444[0].data(), s.p444[1].data(), s.p444[2].data()};
    // read422 and read444 take pitches in bytes, two per 16-bit word. The chroma planes use the
    // luma pitch too.
    const int pitches[3] = {2 * s.pitch, 2 * s.pitch, 2 * s.pitch};
    d.read422(a, pitches, 3);
    d.read444(b, pitches, 3);
    return true;
}

// The source in encoder format `format` (0 8-bit 4:2:2, 2 10-bit 4:2:2,
// 3 10-bit 4:4:4, 4 12-bit 4:2:2, 5 12-bit 4:4:4, 7 packed 8-bit 4:2:2).
struct Converted {
    std::vector<uint8_t> bytes[3];
    void* planes[3] = {};
    int pitches[3] = {};
    int count = 3;
};

// Brings the 12-bit planes down to the encoder's input formats by a right shift: 4 for the 8-bit
// formats, 2 for the 10-bit ones and 0 for 12-bit. Formats 3 and 5 take the 4:4:4 read and the
// rest take the 4:2:2 one.
Converted convert(const Source& s, int format) {
    Converted c;
    const bool wide = format == 3 || format == 5;
    const std::vector<uint16_t>* src = wide ? s.p444 : s.p422;
    // The row count comes from the plane size, so the padding rows are converted too.
    const size_t rows = src[0].size() / size_t(s.pitch);
    const int shift = (format == 0 || format == 7) ? 4 : (format == 2 || format == 3) ? 2 : 0;
    // Packed format 7 keeps one plane with two bytes per luma sample. Each luma pair is written as
    // Cb, Y, Cr, Y, with the chroma sample taken at x / 2. The last pair, at x = pitch − 2, ends
    // on the row's final byte.
    if (format == 7) {
        c.count = 1;
        c.pitches[0] = 2 * s.pitch;
        c.bytes[0].assign(size_t(c.pitches[0]) * rows, 0);
        for (size_t y = 0; y < rows; ++y)
            for (int x = 0; x + 1 < s.pitch; x += 2) {
                uint8_t* o = c.bytes[0].data() + y * size_t(c.pitches[0]) + 2 * x;
                o[0] = uint8_t(src[1][y * s.pitch + x / 2] >> shift);
                o[1] = uint8_t(src[0][y * s.pitch + x] >> shift);
                o[2] = uint8_t(src[2][y * s.pitch + x / 2] >> shift);
                o[3] = uint8_t(src[0][y * s.pitch + x + 1] >> shift);
            }
        c.planes[0] = c.bytes[0].data();
        return c;
    }
    const int bytes_per = format == 0 ? 1 : 2;
    for (int i = 0; i < 3; ++i) {
        c.pitches[i] = bytes_per * s.pitch;
        c.bytes[i].assign(size_t(c.pitches[i]) * rows, 0);
        // Every word of the padded plane is copied, and 16-bit samples are written in the
        // machine's byte order through memcpy.
        for (size_t k = 0; k < src[i].size(); ++k) {
            const uint16_t v = uint16_t(src[i][k] >> shift);
            if (bytes_per == 1)
                c.bytes[i][k] = uint8_t(v);
            else
                std::memcpy(&c.bytes[i][2 * k], &v, 2);
        }
        c.planes[i] = c.bytes[i].data();
    }
    return c;
}

// Returns the encoded frame, or an empty vector when init fails, when encode reports a negative
// size, or when read hands back a different byte count. A target of 0 keeps the encoder's own
// size.
Bytes encode(const Source& s, int format, int profile, int target) {
    Converted c = convert(s, format);
    ORVEXPREcnoder enc;
    if (target) enc.set_target_size(target);
    if (!enc.init(s.width, s.height, format, profile, s.interlace)) return {};
    const int32_t size = enc.encode(c.planes, c.pitches, c.count, true);
    if (size < 0) return {};
    Bytes out(static_cast<size_t>(size));
    if (enc.read(out.data()) != uint32_t(size)) return {};
    return out;
}

struct Case {
    const char* fixture;
    int format;
    int profile;
    int target;  // 0: the profile's own
};

// Every profile from the 12-bit planes, the other source formats (each its
// own fetch kernel) once, and squeezed targets that drive the rate loop to
// high scales.
const std::vector<Case>& cases() {
    // The list is built once, on first use. Each fixture adds 12 cases: profiles 0 to 3 from
    // format 4 and profiles 4 and 5 from format 5, then formats 0, 2 and 7 with profile 2 and
    // format 3 with profile 4, then two squeezed targets. The 4 fixtures give the 48 entries of
    // kRecorded, whose order must follow this list.
    static const std::vector<Case> list = [] {
        std::vector<Case> v;
        for (const char* f : {"decode_hq_96x64.prores", "decode_hq_tff_96x64.prores", "decode_4444_80x48.prores",
                              "decode_lt_720x32.prores"}) {
            for (int profile = 0; profile < 6; ++profile) v.push_back({f, profile < 4 ? 4 : 5, profile, 0});
            for (int format : {0, 2, 3, 7}) v.push_back({f, format, format == 3 ? 4 : 2, 0});
            v.push_back({f, 4, 3, 2500});
            v.push_back({f, 5, 4, 3000});
        }
        return v;
    }();
    return list;
}

std::vector<uint64_t> hash_all() {
    std::vector<uint64_t> out;
    Source s;
    std::string loaded;
    for (const Case& c : cases()) {
        // Cases are grouped by fixture, so a fixture is decoded only when the name changes. A load
        // failure empties the result, which then fails the size check.
        if (loaded != c.fixture) {
            if (!load_source(c.fixture, s)) return {};
            loaded = c.fixture;
        }
        out.push_back(fnv1a(encode(s, c.format, c.profile, c.target)));
    }
    return out;
}

// Recorded from the encoder before its kernels moved into tables, in the
// order of cases().
const uint64_t kRecorded[] = {
    0x78160654a00c3fc6ull,  // decode_hq_96x64.prores 4 0 0
    0x8cca20610a980cbdull,  // decode_hq_96x64.prores 4 1 0
    0x8cca20610a980cbdull,  // decode_hq_96x64.prores 4 2 0
    0xf06bd4f0975a76f0ull,  // decode_hq_96x64.prores 4 3 0
    0xb3376ae38f6bd226ull,  // decode_hq_96x64.prores 5 4 0
    0x20c969300089b830ull,  // decode_hq_96x64.prores 5 5 0
    0x761d2f673fa287bcull,  // decode_hq_96x64.prores 0 2 0
    0xc02db764cde9c9e7ull,  // decode_hq_96x64.prores 2 2 0
    0x298f8531f24c0d4dull,  // decode_hq_96x64.prores 3 4 0
    0x761d2f673fa287bcull,  // decode_hq_96x64.prores 7 2 0
    0xce2cc407423ef8acull,  // decode_hq_96x64.prores 4 3 2500
    0xd4289f44cbcd14d0ull,  // decode_hq_96x64.prores 5 4 3000
    0xf71217c08dbf42cfull,  // decode_hq_tff_96x64.prores 4 0 0
    0x96393d8fcdee9363ull,  // decode_hq_tff_96x64.prores 4 1 0
    0x96393d8fcdee9363ull,  // decode_hq_tff_96x64.prores 4 2 0
    0xf4b44b5ba37990a1ull,  // decode_hq_tff_96x64.prores 4 3 0
    0xcd8049479391fceeull,  // decode_hq_tff_96x64.prores 5 4 0
    0xe730a06867d1ae68ull,  // decode_hq_tff_96x64.prores 5 5 0
    0x37caeac72ebb24dfull,  // decode_hq_tff_96x64.prores 0 2 0
    0xef8ec9815e452471ull,  // decode_hq_tff_96x64.prores 2 2 0
    0xa21cb1e0690c4686ull,  // decode_hq_tff_96x64.prores 3 4 0
    0x37caeac72ebb24dfull,  // decode_hq_tff_96x64.prores 7 2 0
    0xbca9bd23014794fcull,  // decode_hq_tff_96x64.prores 4 3 2500
    0x1d6851cfecdb7d00ull,  // decode_hq_tff_96x64.prores 5 4 3000
    0x7975edbe024a81fbull,  // decode_4444_80x48.prores 4 0 0
    0xe4b4337b13e26258ull,  // decode_4444_80x48.prores 4 1 0
    0xe4b4337b13e26258ull,  // decode_4444_80x48.prores 4 2 0
    0xa41c7eb8e852e7cbull,  // decode_4444_80x48.prores 4 3 0
    0x62aeef51eaf92b9bull,  // decode_4444_80x48.prores 5 4 0
    0x95967c5737f56586ull,  // decode_4444_80x48.prores 5 5 0
    0x8b7731efa4ab826dull,  // decode_4444_80x48.prores 0 2 0
    0x009db9b6868ebdd8ull,  // decode_4444_80x48.prores 2 2 0
    0x84288fd814a651b6ull,  // decode_4444_80x48.prores 3 4 0
    0x8b7731efa4ab826dull,  // decode_4444_80x48.prores 7 2 0
    0x28e9eba4bbb18ecaull,  // decode_4444_80x48.prores 4 3 2500
    0x72183d1a85efbdbbull,  // decode_4444_80x48.prores 5 4 3000
    0xa25851292845bb1dull,  // decode_lt_720x32.prores 4 0 0
    0x4661b1d8ea1d0c67ull,  // decode_lt_720x32.prores 4 1 0
    0x4661b1d8ea1d0c67ull,  // decode_lt_720x32.prores 4 2 0
    0xdfa4928a46e59f16ull,  // decode_lt_720x32.prores 4 3 0
    0xe70366141fbc5af7ull,  // decode_lt_720x32.prores 5 4 0
    0x741a6a1cdd85ddc0ull,  // decode_lt_720x32.prores 5 5 0
    0x5e287994e25b2a2full,  // decode_lt_720x32.prores 0 2 0
    0x41a2634de6f1ab2bull,  // decode_lt_720x32.prores 2 2 0
    0xf6f7b698c6a9d052ull,  // decode_lt_720x32.prores 3 4 0
    0x5e287994e25b2a2full,  // decode_lt_720x32.prores 7 2 0
    0xcd1cd31e7017e6c4ull,  // decode_lt_720x32.prores 4 3 2500
    0xbf3e2a575814bfe7ull,  // decode_lt_720x32.prores 5 4 3000
};

// Every KernelLevel whose integer value lies between 0 and the machine level, inclusive.
std::vector<KernelLevel> levels_here() {
    std::vector<KernelLevel> v;
    for (int l = 0; l <= int(InstructionSet::machine_level()); ++l) v.push_back(KernelLevel(l));
    return v;
}

// The planes of every decoded fixture frame, whole, in the three layouts.
std::vector<uint16_t> decode_all() {
    // For each fixture this appends each plane's 4:2:2 read, then its 4:4:4 read, then the three
    // planes from decode_read. Any decode failure gives an empty vector.
    std::vector<uint16_t> out;
    for (const char* name : {"decode_hq_96x64.prores", "decode_hq_tff_96x64.prores", "decode_4444_80x48.prores",
                             "decode_lt_720x32.prores"}) {
        Source s;
        if (!load_source(name, s)) return {};
        for (int i = 0; i < 3; ++i) {
            out.insert(out.end(), s.p422[i].begin(), s.p422[i].end());
            out.insert(out.end(), s.p444[i].begin(), s.p444[i].end());
        }
        // And written straight into planes while decoding.
        const Bytes frame = testsupport::read_file(testsupport::fixture(name));
        ORVEXPRDecoder d;
        std::vector<uint16_t> direct[3];
        void* planes[3];
        int pitches[3];
        for (int i = 0; i < 3; ++i) {
            // The direct planes are sized like the 4:4:4 planes and use the same byte pitch.
            direct[i].assign(s.p444[i].size(), 0);
            planes[i] = direct[i].data();
            pitches[i] = 2 * s.pitch;
        }
        if (d.decode_read(frame.data(), int(frame.size()), planes, pitches, 3) != 1) return {};
        for (int i = 0; i < 3; ++i) out.insert(out.end(), direct[i].begin(), direct[i].end());
    }
    return out;
}

}  // namespace

TEST(KernelLevels, EncoderFramesKeepTheirRecordedBytesAtEveryLevel) {
    // kRecorded and cases() must stay the same length, with one hash per case in the same order.
    ASSERT_EQ(sizeof kRecorded / sizeof kRecorded[0], cases().size());
    const std::vector<uint64_t> recorded(std::begin(kRecorded), std::end(kRecorded));
    for (KernelLevel level : levels_here()) {
        SCOPED_TRACE(int(level));
        InstructionSet::force_level(level);
        // levels_here only yields levels up to the machine's, so get() must report exactly the
        // forced level.
        EXPECT_EQ(InstructionSet::get().level(), level);
        const std::vector<uint64_t> hashes = hash_all();
        ASSERT_EQ(hashes.size(), recorded.size());
        for (size_t i = 0; i < hashes.size(); ++i)
            EXPECT_EQ(hashes[i], recorded[i]) << cases()[i].fixture << " format " << cases()[i].format << " profile "
                                              << cases()[i].profile << " target " << cases()[i].target;
    }
    // Forcing avx2 leaves the processor's own level in place, as the last test checks, so later
    // tests do not inherit a lowered level.
    InstructionSet::force_level(KernelLevel::avx2);
}

TEST(KernelLevels, DecoderSamplesAreTheSameAtEveryLevel) {
    // The plain level's samples are the baseline that every level, plain included, must match word
    // for word.
    InstructionSet::force_level(KernelLevel::plain);
    const std::vector<uint16_t> plain = decode_all();
    ASSERT_FALSE(plain.empty());
    for (KernelLevel level : levels_here()) {
        SCOPED_TRACE(int(level));
        InstructionSet::force_level(level);
        EXPECT_TRUE(decode_all() == plain);
    }
    InstructionSet::force_level(KernelLevel::avx2);
}

TEST(KernelLevels, ForcedLevelsNeverExceedTheProcessor) {
    const KernelLevel machine = InstructionSet::machine_level();
    for (KernelLevel level : {KernelLevel::plain, KernelLevel::sse41, KernelLevel::avx2}) {
        InstructionSet::force_level(level);
        const InstructionSet& is = InstructionSet::get();
        // A forced level above the machine's is held to the machine's level.
        EXPECT_EQ(is.level(), level < machine ? level : machine);
        if (level == KernelLevel::plain) {
            EXPECT_FALSE(is.ssse3 || is.sse41 || is.avx2);
        }
        if (level == KernelLevel::sse41) {
            EXPECT_FALSE(is.avx2);
        }
        // A table asked for a higher level than allowed gives the allowed one.
        EXPECT_EQ(ProRes::transform_kernels(KernelLevel::avx2).idct, ProRes::transform_kernels().idct);
        EXPECT_EQ(&ProRes::mb_fetch_ops(4, KernelLevel::avx2), &ProRes::mb_fetch_ops(4));
        EXPECT_EQ(ProRes::quantise_kernels(KernelLevel::avx2).component, ProRes::quantise_kernels().component);
    }
    InstructionSet::force_level(KernelLevel::avx2);
    EXPECT_EQ(InstructionSet::get().level(), machine);
}

namespace {

// ffmpeg's frames of the light profiles and of narrow slices, where the
// vector transform takes its short ways through sparse blocks and the
// entropy decoder reads the components of short slices side by side.
struct FfmpegLevelCase {
    const char* name;
    // Encoder options passed on to make_reference.
    const char* options;
    // Chooses the 4:4:4 reference pixel format and chroma planes as wide as luma.
    bool is444;
};

// One frame decoded straight into planes (decode_read) and through the
// decoder's own areas (decode, then read), one after the other.
std::vector<uint16_t> decode_both_ways(ORVEXPRDecoder& d, const Bytes& frame, int pw, int ph, int pcw) {
    // Both ways are appended in order, way 0 then way 1, so a single comparison covers both paths.
    std::vector<uint16_t> out;
    for (int way = 0; way < 2; ++way) {
        // Planes are prefilled with 0xBEEF, so words a path leaves unwritten still take part in
        // the comparison and must be left alike at every level.
        std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(pw) * ph, 0xBEEF),
                                           std::vector<uint16_t>(size_t(pcw) * ph, 0xBEEF),
                                           std::vector<uint16_t>(size_t(pcw) * ph, 0xBEEF)};
        void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        // Pitches are in bytes: pw luma words and pcw chroma words per row.
        const int pitches[3] = {2 * pw, 2 * pcw, 2 * pcw};
        if (way == 0) {
            // A decode that does not return 1 empties the result, which then cannot match the
            // plain output.
            if (d.decode_read(frame.data(), int(frame.size()), ptrs, pitches, 3) != 1) return {};
        } else {
            if (d.decode(frame.data(), int(frame.size())) != 1) return {};
            d.read(ptrs, pitches, 3, 0);
        }
        for (const auto& p : planes) out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace

TEST(KernelLevels, FfmpegLightProfilesAndNarrowSlicesDecodeAlikeAtEveryLevelAndLikeFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    // Light profiles and 1, 2 or 4 macroblocks per slice; the last case is 4:4:4 at 10 bits per
    // sample.
    const FfmpegLevelCase cases[] = {
        {"proxy_8", "-c:v prores_ks -profile:v 0", false},
        {"lt_8", "-c:v prores_ks -profile:v 1", false},
        {"hq_1", "-c:v prores_ks -profile:v 3 -mbs_per_slice 1", false},
        {"hq_2", "-c:v prores_ks -profile:v 3 -mbs_per_slice 2", false},
        {"hq_4", "-c:v prores_ks -profile:v 3 -mbs_per_slice 4", false},
        {"proxy_1", "-c:v prores_ks -profile:v 0 -mbs_per_slice 1", false},
        {"4444_1", "-c:v prores_ks -profile:v 4 -mbs_per_slice 1 -pix_fmt yuv444p10le", true},
    };
    const std::string dir = testsupport::scratch_dir("kernel_levels_ffmpeg");
    for (const FfmpegLevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Grain gives every block detail in a few rows and columns, more
        // in some; the light profiles quantise most of it away.
        prores_test::Reference ref;
        std::string error;
        ASSERT_TRUE(prores_test::make_reference(dir, c.name, "testsrc2=s=336x180:r=25,noise=alls=20:allf=t", c.options,
                                                2, c.is444 ? "yuv444p12le" : "yuv422p10le", ref, error))
            << error;
        const int w = ref.width, h = ref.height;
        // These are the padded sizes decode_both_ways fills: width rounded to 16, height to 32,
        // and 4:2:2 chroma half as wide. A 336×180 frame gives 336 by 192, with 168 chroma words
        // per row.
        const int pw = (w + 15) & ~15, ph = (h + 31) & ~31, pcw = c.is444 ? pw : pw / 2;
        const int cw = c.is444 ? w : (w + 1) / 2;
        // The reference holds tight planes. A 336×180 4:2:2 frame has 60480 luma words plus 2 ×
        // 30240 chroma words, 120960 in all.
        const size_t ref_frame_words = size_t(w) * h + 2 * size_t(cw) * h;
        // ref.decoded counts bytes, hence the factor of 2 per word.
        ASSERT_EQ(ref.decoded.size(), ref_frame_words * 2 * ref.frames.size());
        for (size_t f = 0; f < ref.frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            InstructionSet::force_level(KernelLevel::plain);
            ORVEXPRDecoder plain_decoder;
            const std::vector<uint16_t> plain = decode_both_ways(plain_decoder, ref.frames[f], pw, ph, pcw);
            ASSERT_FALSE(plain.empty());
            for (KernelLevel level : levels_here()) {
                SCOPED_TRACE(int(level));
                InstructionSet::force_level(level);
                // Each level uses a decoder created after that level is forced.
                ORVEXPRDecoder d;
                EXPECT_TRUE(decode_both_ways(d, ref.frames[f], pw, ph, pcw) == plain);
            }
            InstructionSet::force_level(KernelLevel::avx2);
            // And close to ffmpeg's decode: the transforms differ in
            // their last bit only.
            const uint16_t* r = reinterpret_cast<const uint16_t*>(ref.decoded.data()) + ref_frame_words * f;
            // Only the first way of the plain output is compared. ours walks three padded planes
            // of pitch × ph words, while r walks the reference's tight planes of width × h.
            const uint16_t* ours = plain.data();
            const int widths[3] = {w, cw, cw}, pitch_words[3] = {pw, pcw, pcw};
            for (int p = 0; p < 3; ++p) {
                SCOPED_TRACE("plane " + std::to_string(p));
                const auto s = prores_test::compare_plane(ours, pitch_words[p], r, widths[p], h, !c.is444);
                ours += size_t(pitch_words[p]) * ph;
                r += size_t(widths[p]) * h;
                // 4:4:4 may differ by up to 2 with a PSNR of at least 70, and 4:2:2 by up to 1
                // with at least 64. In both, at least 99% of samples must be within one of the
                // reference.
                EXPECT_GE(s.psnr, c.is444 ? 70.0 : 64.0);
                EXPECT_LE(s.max_diff, c.is444 ? 2 : 1);
                EXPECT_GE(s.within_one, 0.99);
            }
        }
    }
}
