// Image-description and timecode atoms built or changed in memory, saved
// into a real file: ffprobe and mediainfo must read back the values we
// wrote, and the media must stay where it was.
#include "support/test_support.h"
#include "table_test_util.h"

#include "mov/clli_atom.h"
#include "mov/colr_atom.h"
#include "mov/fiel_atom.h"
#include "mov/fourcc.h"
#include "mov/gama_atom.h"
#include "mov/mdcv_atom.h"
#include "mov/moov_atom.h"
#include "mov/mov_reader.h"
#include "mov/name_atom.h"
#include "mov/pasp_atom.h"
#include "mov/stsd_atom.h"
#include "mov/tmcd_data_atom.h"
#include "mov/video_atom.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace movtest;

namespace {

// Walks from moov to the chosen track, then mdia, minf, stbl and stsd, giving nullptr as soon as
// any level is missing or the track index is out of range; the result is what the stsd's
// get_sub_atom returns.
MOVAtom* first_entry(MOVAtom* root, unsigned track) {
    auto* moov = dynamic_cast<MOOVAtom*>(root->get_child(mov::atom_id::moov));
    // Because the comparison is tracks_count() <= track, index 0 is also refused on a movie with
    // no tracks.
    if (!moov || moov->tracks_count() <= track) return nullptr;
    MOVAtom* a = moov->get_track(track);
    for (int id : {mov::atom_id::mdia, mov::atom_id::minf, mov::atom_id::stbl, mov::atom_id::stsd})
        a = a ? a->get_child(id) : nullptr;
    auto* stsd = dynamic_cast<STSDAtom*>(a);
    return stsd ? stsd->get_sub_atom() : nullptr;
}

// Takes track 0's first entry; the cast gives nullptr when that entry is not a video sample entry.
VideoAtom* first_video_entry(MOVAtom* root) { return dynamic_cast<VideoAtom*>(first_entry(root, 0)); }

// "Key   : value" lines of mediainfo's text output; the first match wins.
std::string mediainfo_value(const std::string& out, const std::string& key) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // " : " splits key from value. The spaces that pad keys into columns are trimmed before
        // comparing, and the value starts three characters after the split; no matching line gives
        // an empty string.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string k = line.substr(0, colon);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (k == key) return line.substr(colon + 3);
    }
    return "";
}

std::string ffprobe(const std::string& args, const std::string& file) {
    // A nonzero status is reported but is not fatal, so the caller still gets whatever output was
    // produced.
    const auto r = testsupport::run("ffprobe -v error " + args + " " + testsupport::shell_quote(file), 60);
    EXPECT_EQ(r.status, 0) << args;
    return r.out;
}

TEST(ImageAtomsInAFile, OutsideToolsReadTheValuesWeWrote) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    // The fixture is copied so the untouched original can be compared with the saved copy, packet
    // by packet and byte by byte, at the end.
    const std::string original = testsupport::fixture("prores_hq_moov_end.mov");
    const std::string dir = testsupport::scratch_dir("mov_image_atoms_tools");
    const std::string copy = testsupport::scratch_copy("prores_hq_moov_end.mov", dir);
    auto root = read_tree_file(copy);
    ASSERT_TRUE(root) << atom_read_error();
    VideoAtom* entry = first_video_entry(root.get());
    ASSERT_NE(entry, nullptr);
    // Sizes before the edit, so the growth of both the entry and moov can be checked against the
    // atoms added.
    const long long entry_size = entry->size();
    const long long moov_size = root->get_child(mov::atom_id::moov)->size();

    // Created at size 18 under the entry. The three setters replace the default 2, 2, 2 with 9,
    // 16, 9, which mediainfo must name below.
    auto colr = COLRAtom::create(mov::atom_id::colr, 0, 18, entry);
    auto* c = dynamic_cast<COLRAtom*>(colr.get());
    c->set_primaries(9);
    c->set_transfer(16);
    c->set_matrix(9);
    // A field count of 2 with dominance 14 is what ffprobe must report as field_order=bt.
    auto fiel = FIELAtom::create(mov::atom_id::fiel, 0, FIELAtom::kSize, entry);
    dynamic_cast<FIELAtom*>(fiel.get())->set_field_count(2);
    dynamic_cast<FIELAtom*>(fiel.get())->set_field_dominance(14);
    // Spacing of 4 by 3 must show up in ffprobe as sample_aspect_ratio=4:3.
    auto pasp = PASPAtom::create(mov::atom_id::pasp, 0, PASPAtom::kSize, entry);
    dynamic_cast<PASPAtom*>(pasp.get())->set_h_spacing(4);
    dynamic_cast<PASPAtom*>(pasp.get())->set_v_spacing(3);
    auto clli = CLLIAtom::create(mov::atom_id::clli, 0, CLLIAtom::kSize, entry);
    dynamic_cast<CLLIAtom*>(clli.get())->set_levels(1200, 300);
    auto mdcv = MDCVAtom::create(mov::atom_id::mdcv, 0, MDCVAtom::kSize, entry);  // P3 D65 defaults
    auto gama = GAMAAtom::create(mov::atom_id::gama, 0, GAMAAtom::kSize, entry);
    dynamic_cast<GAMAAtom*>(gama.get())->set_gama(0x00023333);  // 2.2
    long long added = 0;
    // Each atom's size is summed as it is pushed, and the checks after the loop expect the entry
    // and moov each to have grown by exactly that sum.
    for (const auto& a : {colr, fiel, pasp, clli, mdcv, gama}) {
        added += a->size();
        entry->push_back(a, true);
    }
    EXPECT_EQ(entry->size(), entry_size + added);
    EXPECT_EQ(root->get_child(mov::atom_id::moov)->size(), moov_size + added);
    ASSERT_TRUE(save_tree(root.get(), copy));

    // Read back by us.
    auto again = read_tree_file(copy);
    ASSERT_TRUE(again) << atom_read_error();
    VideoAtom* e = first_video_entry(again.get());
    ASSERT_NE(e, nullptr);
    // This code reads the file back first, so a failure here points at the write rather than at
    // the outside tools.
    auto* colr_back = dynamic_cast<COLRAtom*>(e->get_child(mov::atom_id::colr));
    ASSERT_NE(colr_back, nullptr);
    EXPECT_TRUE(colr_back->is_nclc());
    EXPECT_EQ(colr_back->get_transfer(), 16);

    // Read back by ffprobe: field order, aspect, mastering display, light level.
    const std::string streams = ffprobe("-select_streams v -show_streams", copy);
    EXPECT_NE(streams.find("sample_aspect_ratio=4:3"), std::string::npos) << streams;
    EXPECT_NE(streams.find("field_order=bt"), std::string::npos) << streams;
    EXPECT_NE(streams.find("max_content=1200"), std::string::npos) << streams;
    EXPECT_NE(streams.find("max_average=300"), std::string::npos) << streams;
    // These come from the unedited mdcv defaults: 34000, 34500 and 15635 are in its default
    // payload, and ffprobe shows them over 50000 and the luminances over 10000.
    EXPECT_NE(streams.find("red_x=34000/50000"), std::string::npos) << streams;
    EXPECT_NE(streams.find("green_y=34500/50000"), std::string::npos) << streams;
    EXPECT_NE(streams.find("white_point_x=15635/50000"), std::string::npos) << streams;
    EXPECT_NE(streams.find("max_luminance=10000000/10000"), std::string::npos) << streams;
    EXPECT_NE(streams.find("min_luminance=1/10000"), std::string::npos) << streams;

    // Read back by mediainfo: the nclc colour and the gamma.
    const auto mi = testsupport::run("mediainfo " + testsupport::shell_quote(copy), 60);
    ASSERT_EQ(mi.status, 0);
    // mediainfo's names for the colr values 9, 16 and 9 and for the gama value.
    EXPECT_EQ(mediainfo_value(mi.out, "Color primaries"), "BT.2020") << mi.out;
    EXPECT_EQ(mediainfo_value(mi.out, "Transfer characteristics"), "PQ");
    EXPECT_EQ(mediainfo_value(mi.out, "Matrix coefficients"), "BT.2020 non-constant");
    EXPECT_EQ(mediainfo_value(mi.out, "Gamma"), "2.200");
    EXPECT_EQ(mediainfo_value(mi.out, "Mastering display color primaries"), "Display P3");
    EXPECT_EQ(mediainfo_value(mi.out, "Maximum Content Light Level"), "1200 cd/m2");

    // The media did not move and was not touched.
    const std::string packets = "-show_entries packet=stream_index,size,pos -of csv=p=0";
    // The same packet sizes and positions as the original show that no sample moved.
    EXPECT_EQ(ffprobe(packets, copy), ffprobe(packets, original));
    const Bytes before = testsupport::read_file(original);
    const Bytes after = testsupport::read_file(copy);
    // root still holds the tree as read before the save, so mdat gives where the media ended in
    // the original.
    auto* mdat = root->get_child(mov::atom_id::mdat);
    ASSERT_NE(mdat, nullptr);
    const size_t media_end = static_cast<size_t>(mdat->position() + mdat->size());
    ASSERT_GE(after.size(), media_end);
    // Every byte up to the end of the media is unchanged and the file grew by exactly the added
    // sizes, so all the growth lies after the media.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(media_end), after.begin()));
    EXPECT_EQ(after.size(), before.size() + static_cast<size_t>(added));
}

// Colour atoms of other kinds than nclc, as MP4 writers make them: the file
// opens, the nclc colour reads as absent, and a save keeps every byte.
TEST(ColourKindsInAFile, NclxOpensReadsAsNoNclcAndSavesUnchanged) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("mov_colour_kinds");
    struct Case {
        const char* file;
        const char* codec;
        const char* kind;
        bool nclc;
    };
    // One MP4 written with nclx and one MOV with nclc, both asked by ffmpeg for the same colour
    // values.
    for (const Case& c : {Case{"nclx.mp4", "mpeg4", "nclx", false}, Case{"nclc.mov", "prores_ks", "nclc", true}}) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        const auto made = testsupport::run(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=64x36:r=25 -frames:v 2 -c:v " + std::string(c.codec) +
                " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -movflags +write_colr " +
                testsupport::shell_quote(path),
            60);
        ASSERT_EQ(made.status, 0);
        const Bytes before = testsupport::read_file(path);

        auto root = read_tree_file(path);
        ASSERT_TRUE(root) << atom_read_error();
        VideoAtom* entry = first_video_entry(root.get());
        ASSERT_NE(entry, nullptr);
        auto* colr = dynamic_cast<COLRAtom*>(entry->get_child(mov::atom_id::colr));
        ASSERT_NE(colr, nullptr);
        // kind holds four characters and a terminator, so it is cast to a reference to a five-char
        // array for fourcc.
        EXPECT_EQ(colr->colour_type(), static_cast<uint32_t>(mov::fourcc(*reinterpret_cast<const char(*)[5]>(c.kind))));
        EXPECT_EQ(colr->is_nclc(), c.nclc);
        // Primaries and transfer read as 9 and 16 for both kinds, so nclx values are read even
        // though is_nclc is false.
        EXPECT_EQ(colr->get_primaries(), 9);
        EXPECT_EQ(colr->get_transfer(), 16);

        MOVReader file;
        ASSERT_TRUE(file.open(path.c_str()));
        file.adjust_free_space();  // chooses the video track
        unsigned primaries = 0, transfer = 0, matrix = 0;
        // get_nclc gives 1 only for the nclc file; for nclx it gives 0 and the three outputs are
        // not checked.
        EXPECT_EQ(file.get_nclc(&primaries, &transfer, &matrix), c.nclc ? 1 : 0);
        if (c.nclc) {
            EXPECT_EQ(primaries, 9u);
            EXPECT_EQ(transfer, 16u);
            EXPECT_EQ(matrix, 9u);
        }
        // A save with no edits must leave the file exactly as ffmpeg wrote it.
        EXPECT_EQ(file.save(path.c_str()), 0);
        EXPECT_EQ(testsupport::read_file(path), before);
    }
}

TEST(TimecodeInAFile, FfprobeReadsTheReelNameAndDropFrameFlag) {
    REQUIRE_TOOL("ffprobe");
    const std::string original = testsupport::fixture("prores_proxy_pcm_tc.mov");
    const std::string dir = testsupport::scratch_dir("mov_timecode_tools");
    const std::string copy = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    auto root = read_tree_file(copy);
    ASSERT_TRUE(root) << atom_read_error();
    // Track index 2 in this fixture is the timecode track, and its first sample entry must be a
    // TMCDDataAtom.
    auto* tmcd = dynamic_cast<TMCDDataAtom*>(first_entry(root.get(), 2));
    ASSERT_NE(tmcd, nullptr);
    EXPECT_EQ(tmcd->timescale(), 30000u);
    EXPECT_EQ(tmcd->fame_duration(), 1001u);
    EXPECT_EQ(tmcd->timebase(), 30);
    // Only bit 0 of drop_frame() is checked, and it starts clear; no name child exists yet, so the
    // reel name added below is new.
    EXPECT_EQ(tmcd->drop_frame() & 1u, 0u);
    EXPECT_EQ(tmcd->get_child(mov::atom_id::name), nullptr);
    const std::string streams = ffprobe("-select_streams d -show_streams", copy);
    ASSERT_NE(streams.find("TAG:timecode=01:00:00:00"), std::string::npos) << streams;

    // Created at 12 bytes. set_text returns the length it stored, 8 for this reel name.
    auto name = NAMEAtom::create(mov::atom_id::name, 0, 12, tmcd);
    tmcd->push_back(name, true);
    const std::string reel = "A001C003";
    EXPECT_EQ(dynamic_cast<NAMEAtom*>(name.get())->set_text(reel.data(), reel.size()), 8);
    tmcd->set_drop_flag(1);
    ASSERT_TRUE(save_tree(root.get(), copy));

    const std::string after = ffprobe("-select_streams d -show_streams", copy);
    EXPECT_NE(after.find("TAG:reel_name=A001C003"), std::string::npos) << after;
    // The same frame number shown as drop-frame timecode.
    const size_t tc = after.find("TAG:timecode=");
    ASSERT_NE(tc, std::string::npos);
    // After "TAG:timecode=" (13 characters), a drop-frame timecode such as 01:00:00;00 has ';' at
    // index 8, before the frames, where the non-drop form has ':'.
    EXPECT_EQ(after.substr(tc + 13, 12).find(';'), 8u) << after.substr(tc, 25);
    const std::string packets = "-show_entries packet=stream_index,size,pos -of csv=p=0";
    // Adding the name child and setting the flag must not move or resize any packet.
    EXPECT_EQ(ffprobe(packets, copy), ffprobe(packets, original));
}

}  // namespace
