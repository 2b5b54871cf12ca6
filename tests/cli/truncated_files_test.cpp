// Files cut short (a transfer that stopped) are shown but never written:
// every save, header move and frame write is refused with a line naming
// the file, and the file keeps every byte and its length.
#include "batch_runner.h"
#include "mxf/mxf_info.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

std::string make(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    testsupport::write_file(path, bytes);
    return path;
}

std::string truncated_line(const std::string& path) {
    return path + ": the file is truncated";
}

}  // namespace

// Both QuickTime layouts: a fast-start file cut inside its media data, and
// a file with its movie atom at the end followed by a free atom that claims
// more than the file holds (written out whole as zeros, such an atom made a
// 2.5 KB file 33.5 MB). Jobs that would grow, move or only patch are all
// refused.
TEST(TruncatedFiles, MovMetadataJobsAreRefusedAndTheFileKeepsItsBytes) {
    const std::string dir = testsupport::scratch_dir("truncated_mov");
    Bytes faststart = testsupport::read_file(testsupport::fixture("prores_lt_faststart.mov"));
    faststart.resize(faststart.size() * 6 / 10);
    Bytes moov_end = testsupport::read_file(testsupport::fixture("prores_hq_moov_end.mov"));
    const size_t at = moov_end.size();
    moov_end.resize(at + 100, 0);
    put32(moov_end, at, 33u << 20);
    std::copy_n("free", 4, moov_end.begin() + at + 4);
    const std::vector<std::string> jobs = {
        R"("gama": {"gamma": 2.4})",
        R"("nclc": {"primaries": 9, "transfer": 16, "matrix": 9})",
        R"("timecode": {"tc": "01:00:00:00"})",
    };
    for (const auto& layout : {std::make_pair("cut_faststart.mov", faststart), std::make_pair("free_past_end.mov", moov_end)}) {
        const std::string path = make(dir, layout.first, layout.second);
        for (const std::string& sections : jobs) {
            auto r = batch(dir, R"({"processor": "mov_meta", "params": {"video_file": ")" + path + R"(", )" +
                                    sections + "}}");
            EXPECT_EQ(r.status, 255) << layout.first << " " << sections << "\n" << r.out;
            EXPECT_EQ(r.out.rfind(truncated_line(path), 0), 0u) << r.out;
            EXPECT_EQ(testsupport::read_file(path), layout.second) << layout.first << " " << sections;
        }
    }
}

TEST(TruncatedFiles, MxfColourSaveAndFrameCopyAreRefused) {
    const std::string dir = testsupport::scratch_dir("truncated_mxf");
    Bytes whole = testsupport::read_file(testsupport::fixture("mxf_dnxhd_op1a.mxf"));
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
    const std::string path = make(dir, "cut.mxf", cut);

    // The colour save through the media information.
    auto info = create_mxf_info(path.c_str(), nullptr);
    ASSERT_TRUE(info) << "a cut file is still shown";
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    ASSERT_EQ(info->get_property(&p), 0);
    EXPECT_TRUE(state.truncated);
    EXPECT_EQ(state.reason.rfind(truncated_line(path), 0), 0u) << state.reason;
    orvex_mxf_meta meta{};
    orvex_property read{orvex_prop_mxf_meta, &meta};
    info->get_property(&read);
    meta.primaries = meta.primaries == 1 ? 2 : 1;
    orvex_property apply{orvex_prop_mxf_apply, &meta};
    EXPECT_EQ(info->set_property(&apply), orvex_error_code::file_truncated);
    EXPECT_EQ(testsupport::read_file(path), cut);

    // A frame copy into it, through the batch.
    const std::string source = testsupport::scratch_copy("mxf_dnxhd_op1a.mxf", dir);
    auto r = batch(dir, R"({"processor": "f2f", "params": {"src_file": ")" + source + R"(", "dst_file": ")" + path +
                            R"(", "src_in_frame": 0, "dst_in_frame": 0, "duration": 1}})");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_EQ(r.out.rfind(truncated_line(path), 0), 0u) << r.out;
    EXPECT_EQ(testsupport::read_file(path), cut);

    // The same file whole is not truncated.
    auto whole_info = create_mxf_info(source.c_str(), nullptr);
    ASSERT_TRUE(whole_info);
    orvex_file_state whole_state;
    orvex_property q{orvex_prop_file_state, &whole_state};
    whole_info->get_property(&q);
    EXPECT_FALSE(whole_state.truncated);
}

// An atom behind the movie atom with a 64-bit size at the top of the range
// (2^63-1, 2^63, 2^64-1), for media data and for a free atom: no sum
// overflows and every job is refused with the file keeping its bytes.
TEST(TruncatedFiles, HugeAtomSizesAreRefused) {
    const std::string dir = testsupport::scratch_dir("truncated_huge_atoms");
    const Bytes original = testsupport::read_file(testsupport::fixture("prores_hq_moov_end.mov"));
    for (const char* type : {"mdat", "free"}) {
        for (const uint64_t size : {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
            Bytes bytes = original;
            const size_t at = bytes.size();
            bytes.resize(at + 64, 0);
            put32(bytes, at, 1);
            std::copy_n(type, 4, bytes.begin() + at + 4);
            put32(bytes, at + 8, uint32_t(size >> 32));
            put32(bytes, at + 12, uint32_t(size));
            const std::string path = make(dir, std::string(type) + "_" + std::to_string(size) + ".mov", bytes);
            for (const std::string& job :
                 {meta_job(path, R"("nclc": {"primaries": 9, "transfer": 16, "matrix": 9})"),
                  f2f_job(path, path, 0, 2, 1)}) {
                auto r = batch(dir, job);
                EXPECT_EQ(r.status, 255) << type << " " << size << "\n" << r.out;
                EXPECT_EQ(testsupport::read_file(path), bytes) << type << " " << size << " " << job;
            }
        }
    }
}

namespace {

void put64(Bytes& b, size_t at, uint64_t v) {
    put32(b, at, uint32_t(v >> 32));
    put32(b, at + 4, uint32_t(v));
}

size_t find_type(const Bytes& b, const char* type) {
    const auto it = std::search(b.begin(), b.end(), type, type + 4);
    return it == b.end() ? 0 : size_t(it - b.begin());
}

}  // namespace

// Damage that lies inside the file but points past its end: a partition
// pointer or byte count of MXF, a sample size or chunk offset of QuickTime,
// some at the top of the 64-bit range where an unchecked sum wraps. Every
// write is refused before it starts, with the truncated line alone, and the
// file keeps every byte (a sample size of 0xFFFFFFFF once let a copy
// rewrite three frames before it failed on the fourth).
TEST(TruncatedFiles, PointersPastTheEndAreRefusedBeforeAnyWrite) {
    const std::string dir = testsupport::scratch_dir("pointers_past_end");
    struct Case {
        const char* name;
        const char* fixture;
        // Field to damage: a type to find (its offset from there) or a
        // fixed byte position, and the value written there.
        const char* type;
        size_t at;
        bool wide;
        uint64_t value;
    };
    // mxf_prores_op1a.mxf: partition pack values at 20 (header), 5140
    // (body) and 69140 (footer); ThisPartition at +8, PreviousPartition
    // +16, HeaderByteCount +32, IndexByteCount +40.
    const Case cases[] = {
        {"mxf_header_byte_count_max", "mxf_prores_op1a.mxf", nullptr, 20 + 32, true, ~0ull},
        {"mxf_footer_this_partition_2^63", "mxf_prores_op1a.mxf", nullptr, 69140 + 8, true, 1ull << 63},
        {"mxf_footer_previous_past_end", "mxf_prores_op1a.mxf", nullptr, 69140 + 16, true, 70201 + 5120},
        {"mxf_body_this_partition_past_end", "mxf_prores_op1a.mxf", nullptr, 5140 + 8, true, 1ull << 40},
        {"mxf_footer_index_byte_count_2^40", "mxf_prores_op1a.mxf", nullptr, 69140 + 40, true, 1ull << 40},
        // stsz: type, version and flags, fixed size, count, then the sizes.
        {"mov_sample_size_max", "prores_hq_moov_end.mov", "stsz", 16 + 4 * 3, false, 0xFFFFFFFFull},
        // stco: type, version and flags, count, then the offsets; the last
        // chunk starting a few bytes before the end.
        {"mov_chunk_offset_near_end", "prores_hq_moov_end.mov", "stco", 12, false, 0},
    };
    const std::string source_mov = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    const std::string source_mxf = testsupport::scratch_copy("mxf_prores_op1a.mxf", dir);
    const std::string png = dir + "/picture.png";
    ASSERT_EQ(testsupport::run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 " +
                               testsupport::shell_quote(png) + " 2>&1")
                  .status,
              0);
    for (const Case& c : cases) {
        Bytes bytes = testsupport::read_file(testsupport::fixture(c.fixture));
        size_t at = c.at;
        uint64_t value = c.value;
        if (c.type) {
            const size_t type_at = find_type(bytes, c.type);
            ASSERT_NE(type_at, 0u) << c.name;
            at += type_at;
            if (value == 0) {
                // The last chunk offset, moved to 16 bytes before the end.
                const uint32_t count = (uint32_t(bytes[type_at + 8]) << 24) | (bytes[type_at + 9] << 16) |
                                       (bytes[type_at + 10] << 8) | bytes[type_at + 11];
                ASSERT_GT(count, 0u) << c.name;
                at = type_at + 12 + 4 * (count - 1);
                value = bytes.size() - 16;
            }
        }
        ASSERT_LE(at + (c.wide ? 8 : 4), bytes.size()) << c.name;
        if (c.wide)
            put64(bytes, at, value);
        else
            put32(bytes, at, uint32_t(value));
        const bool mxf = std::string(c.fixture).find(".mxf") != std::string::npos;
        const std::string path = make(dir, std::string(c.name) + (mxf ? ".mxf" : ".mov"), bytes);
        const std::string line =
            path + ": the file is truncated (its " + (mxf ? "partitions or essence" : "atoms") + " run past its end at " +
            std::to_string(bytes.size()) + " bytes); file unchanged\n";
        std::vector<std::string> jobs = {
            f2f_job(mxf ? source_mxf : source_mov, path, 0, 1, 1),
            R"({"processor": "frame", "params": {"video_file": ")" + path + R"(", "png_path": ")" + png +
                R"(", "in_point": 0, "duration": 2, "mode": "from_png",
                "rect": {"x": 0, "y": 0, "width": 64, "height": 64}}})",
        };
        if (!mxf) jobs.push_back(meta_job(path, R"("nclc": {"primaries": 9, "transfer": 16, "matrix": 9})"));
        for (const std::string& job : jobs) {
            auto r = batch(dir, job);
            EXPECT_EQ(r.status, 255) << c.name << " " << job << "\n" << r.out;
            EXPECT_EQ(r.out, line) << c.name << " " << job;
            EXPECT_EQ(testsupport::read_file(path), bytes) << c.name << " " << job;
        }
        // The colour save, through the editor's model.
        const std::string keys = mxf ? " mxf.primaries=1" : " nclc=9,16,9";
        auto model = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " meta " +
                                          testsupport::shell_quote(path) + keys + " 2>&1",
                                      120);
        EXPECT_EQ(model.status, 1) << c.name << "\n" << model.out;
        EXPECT_NE(model.out.find(line), std::string::npos) << c.name << "\n" << model.out;
        EXPECT_EQ(testsupport::read_file(path), bytes) << c.name << " colour save";
    }
}
