// The QuickTime media information against outside tools: track records
// match ffprobe, metadata commands on copies of the fixtures leave every
// media byte as it was and show up in mediainfo, and a new timecode track
// is read by both tools with the start written into it.
#include "file_test_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_meta.h"
#include "mov/mov_reader.h"
#include "runtime/media_id.h"
#include "support/media_checks.h"
#include "support/test_support.h"

#include <cmath>
#include <cstring>
#include <map>

using testsupport::run;
using testsupport::shell_quote;

namespace {

// The fixture files whose tracks are compared with ffprobe stream by stream.
const std::vector<std::string> kFixtures = {
    "prores_hq_moov_end.mov", "prores_std_free.mov", "prores_lt_faststart.mov", "prores_proxy_pcm_tc.mov",
    "prores_4444.mov",        "prores_hq_tff.mov",   "prores_std_bff_720x486.mov", "mpeg4_aac.mp4",
    "dnxhr_lb.mov",           "dnxhd_1080.mov",      "audio_s16le.mov",         "audio_s16be.mov",
    "audio_s24le.mov",        "audio_s24be.mov",     "audio_s24be_96k.mov",     "audio_f32be.mov"};

// Values of "key": "value" or "key": number pairs inside one JSON object
// text (the tools' output is flat enough for this).
std::map<std::string, std::string> flat_values(const std::string& object) {
    // Scans for a quoted key followed by a colon. A string value runs to the next quote; any other
    // value runs to the next comma, closing brace or newline, with trailing spaces and carriage
    // returns trimmed. For example, {"width": 1920, "codec_name": "prores"} gives width=1920 and
    // codec_name=prores. Keys of nested objects land in the same map, and a later key overwrites
    // an earlier one.
    std::map<std::string, std::string> out;
    size_t at = 0;
    while ((at = object.find('"', at)) != std::string::npos) {
        const size_t key_end = object.find('"', at + 1);
        if (key_end == std::string::npos) break;
        const std::string key = object.substr(at + 1, key_end - at - 1);
        size_t v = object.find_first_not_of(" \t\r\n", key_end + 1);
        if (v == std::string::npos || object[v] != ':') {
            // This quoted text is not a key, so the search resumes just past it.
            at = key_end + 1;
            continue;
        }
        v = object.find_first_not_of(" \t\r\n", v + 1);
        if (v == std::string::npos) break;
        if (object[v] == '"') {
            const size_t end = object.find('"', v + 1);
            out[key] = object.substr(v + 1, end - v - 1);
            at = end + 1;
        } else {
            const size_t end = object.find_first_of(",}\n", v);
            std::string value = object.substr(v, end - v);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
            out[key] = value;
            // The search resumes at the delimiter; after a string value it resumes past the
            // closing quote.
            at = end;
        }
    }
    return out;
}

// The objects of a JSON array of flat objects, such as ffprobe's streams
// or mediainfo's tracks.
std::vector<std::map<std::string, std::string>> objects(const std::string& json, const std::string& array) {
    // Finds the named array and collects each brace-balanced object whose opening brace comes
    // before the array's closing bracket, passing each one through flat_values. For example,
    // "streams": [{...}, {...}] gives two maps in stream order.
    std::vector<std::map<std::string, std::string>> out;
    size_t at = json.find("\"" + array + "\"");
    if (at == std::string::npos) return out;
    at = json.find('[', at);
    while (true) {
        size_t open = json.find('{', at);
        size_t close_array = json.find(']', at);
        // The loop stops when no object is left or when the next ']' comes first, which ends the
        // array.
        if (open == std::string::npos || close_array < open) break;
        int depth = 0;
        size_t i = open;
        // Counting depth keeps nested objects inside the one being cut out.
        for (; i < json.size(); ++i) {
            if (json[i] == '{') ++depth;
            if (json[i] == '}' && --depth == 0) break;
        }
        out.push_back(flat_values(json.substr(open, i - open + 1)));
        at = i + 1;
    }
    return out;
}

// Copies the selected streams through ffmpeg's framemd5 muxer, which writes one line per packet
// with its checksum. Lines starting with '#' are dropped and each line is cut at ", S=", so only
// the packet fields and the hash are compared. The default map "0" selects every stream of the
// input.
std::string framemd5(const std::string& path, const std::string& map = "0") {
    auto r = run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -map " + map + " -c copy -f framemd5 -", 60);
    EXPECT_EQ(r.status, 0);
    std::string out;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        // Packet side data (mastering display, light level) carries the
        // values we set; the packets themselves must not change.
        if (!line.empty() && line[0] != '#') out += line.substr(0, line.find(", S=")) + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Offset of the first mdat atom in the file on disk.
long long mdat_offset(const std::string& path) { return movfile::atom_offset(testsupport::read_file(path), "mdat"); }

// A file's QuickTime metadata as its media information reads it, and the
// commands that change it.
struct MetaSession {
    // The media information is empty when the file does not open.
    std::shared_ptr<MOVInfo> info;
    // One buffer shared by every call; commands receive it and update it, for example meta.free
    // after each add.
    orvex_mov_meta meta{};
    explicit MetaSession(const std::string& path) : info(create_mov_info(path.c_str(), nullptr)) {}
    // The file opened and its values were read.
    bool opened() { return info && read() == 0; }
    // Fills meta from the file's current metadata.
    int read() {
        orvex_property p{orvex_prop_mov_meta, &meta};
        return info->get_property(&p);
    }
    // Writes meta's values back as the file's metadata.
    int store() {
        orvex_property p{orvex_prop_mov_meta, &meta};
        return info->set_property(&p);
    }
    // Runs an add, remove or move command, passing meta in and out.
    int command(uint32_t id) {
        orvex_property p{id, &meta};
        return info->set_property(&p);
    }
    // Writes the edits to the file; this property takes no value.
    int save() {
        orvex_property p{orvex_mov_save, nullptr};
        return info->set_property(&p);
    }
};

// Builds a fourcc from a four-character tag such as ffprobe's codec_tag_string; any other length
// gives 0.
uint32_t tag_of(const std::string& s) { return s.size() == 4 ? orvex_fourcc({s[0], s[1], s[2], s[3], 0}) : 0; }

}  // namespace

// For every fixture the track count must equal the length of ffprobe's stream list, and each track
// record is compared with the stream at the same index.
TEST(MovInfo, TrackRecordsMatchFfprobe) {
    REQUIRE_TOOL("ffprobe");
    for (const std::string& name : kFixtures) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::fixture(name);
        std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
        ASSERT_TRUE(info);
        auto probe = run("ffprobe -v error -show_streams -of json " + shell_quote(path), 60);
        ASSERT_EQ(probe.status, 0);
        auto streams = objects(probe.out, "streams");
        ASSERT_EQ(streams.size(), info->tracks());
        for (unsigned i = 0; i < info->tracks(); ++i) {
            orvex_track_info t;
            ASSERT_EQ(info->track_info(i, &t), 0);
            auto& s = streams[i];
            if (s["codec_type"] == "video") {
                ASSERT_EQ(t.kind, orvex_track_video);
                auto* v = static_cast<orvex_video_info*>(t.info);
                EXPECT_EQ(std::to_string(v->width), s["width"]);
                EXPECT_EQ(std::to_string(v->height), s["height"]);
                EXPECT_EQ(std::to_string(v->frame_count), s["nb_frames"]);
                const std::string rate = s["r_frame_rate"];
                ASSERT_NE(rate.find('/'), std::string::npos);
                // ffprobe gives the rate as "num/den" text, for example "30000/1001", so both
                // rates are compared as quotients within 0.001.
                EXPECT_NEAR(double(v->fps_num) / v->fps_den,
                            std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1)), 1e-3);
                const std::string tag = s["codec_tag_string"];
                // By ffprobe's codec name, family 1 is prores, 2 is dnxhd and 0 is anything else.
                // A fourcc is expected only for families 1 and 2.
                const uint32_t family = s["codec_name"] == "prores" ? 1 : s["codec_name"] == "dnxhd" ? 2 : 0;
                EXPECT_EQ(v->codec, family);
                EXPECT_EQ(v->fourcc, family ? tag_of(tag) : 0u);
                // Only ProRes tracks carry a prores record.
                EXPECT_EQ(t.prores != nullptr, family == 1);
                if (family == 1) {
                    // The stored frame header decides a ProRes field order.
                    auto frame = run("ffprobe -v error -select_streams " + std::to_string(i) +
                                         " -read_intervals %+#1 -show_frames -of json " + shell_quote(path), 60);
                    auto f = objects(frame.out, "frames").at(0);
                    // 0 means progressive, 1 top field first and 2 bottom field first.
                    const int expected = f["interlaced_frame"] == "0" ? 0 : f["top_field_first"] == "1" ? 1 : 2;
                    EXPECT_EQ(v->field_layout, expected);
                    // Chroma format 3 is expected when the pixel format name contains 444,
                    // otherwise 2.
                    EXPECT_EQ(v->chroma_format, s["pix_fmt"].find("444") != std::string::npos ? 3u : 2u);
                    EXPECT_EQ(v->bit_depth, 12u);
                } else if (family == 2) {
                    EXPECT_EQ(v->bit_depth, 10u);
                    EXPECT_EQ(v->field_layout, -1);  // no field atom in these files
                }
            } else if (s["codec_type"] == "audio") {
                ASSERT_EQ(t.kind, orvex_track_audio);
                auto* a = static_cast<orvex_audio_info*>(t.info);
                // PCM codec names start with "pcm_", and the byte order is taken from "be" in the
                // name, as in pcm_s24be.
                if (s["codec_name"].rfind("pcm_", 0) == 0) {
                    EXPECT_EQ(std::to_string(a->rate_num), s["sample_rate"]);
                    EXPECT_EQ(std::to_string(a->channels), s["channels"]);
                    EXPECT_EQ(std::to_string(a->bits), s["bits_per_sample"]);
                    EXPECT_EQ(a->fourcc, tag_of(s["codec_tag_string"]));
                    EXPECT_EQ(a->big_endian, s["codec_name"].find("be") != std::string::npos ? 1u : 0u);
                } else {
                    // A compressed sound entry offers no sample layout.
                    EXPECT_EQ(a->bits, 0u);
                    EXPECT_EQ(a->channels, 0u);
                }
            } else if (s["codec_tag_string"] == "tmcd") {
                ASSERT_EQ(t.kind, orvex_track_timecode);
                auto* c = static_cast<orvex_timecode_info*>(t.info);
                ASSERT_EQ(s["timecode"], "01:00:00:00");
                // 01:00:00:00 is 3600 seconds, so at timebase 30 the start frame is 108000.
                EXPECT_EQ(c->start_frame, 3600u * c->timebase);
                EXPECT_EQ(c->timebase, 30u);
                EXPECT_EQ(c->reel_language, 0xFFFF);
            }
        }
    }
}

TEST(MovInfo, PropertiesAndOpening) {
    const std::string path = testsupport::fixture("prores_lt_faststart.mov");
    std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
    ASSERT_TRUE(info);
    // The name and container kind are fixed values of this media information.
    EXPECT_STREQ(info->name(), "ORVEX MOV Info");
    orvex_property kind{orvex_prop_container_kind, nullptr};
    ASSERT_EQ(info->get_property(&kind), 0);
    EXPECT_EQ(*static_cast<unsigned*>(kind.value), 1u);
    orvex_property index{orvex_prop_offset_reader, nullptr};
    ASSERT_EQ(info->get_property(&index), 0);
    // The offset-reader property hands out the file model itself.
    EXPECT_EQ(index.value, static_cast<orvex_offset_reader*>(info->file_model()));
    orvex_property meta_null{orvex_prop_mov_meta, nullptr};
    // A metadata read without a buffer, a null property and a command without meta are each
    // refused with bad_argument.
    EXPECT_EQ(info->get_property(&meta_null), orvex_error_code::bad_argument);
    EXPECT_EQ(info->get_property(nullptr), orvex_error_code::bad_argument);
    EXPECT_EQ(info->set_property(nullptr), orvex_error_code::bad_argument);
    orvex_property command_null{orvex_mov_add_gama, nullptr};
    EXPECT_EQ(info->set_property(&command_null), orvex_error_code::bad_argument);
    orvex_property unknown{99, nullptr};
    // An unknown id such as 99 is ignored: both get and set return 0.
    EXPECT_EQ(info->get_property(&unknown), 0);
    EXPECT_EQ(info->set_property(&unknown), 0);

    // The factory returns null for a missing file, for a null path and for a file holding only an
    // mdat atom.
    EXPECT_FALSE(create_mov_info("/nonexistent/file.mov", nullptr));
    EXPECT_FALSE(create_mov_info(nullptr, nullptr));
    // A file without a movie atom.
    std::string dir = testsupport::scratch_dir("mov_info_open");
    ASSERT_TRUE(testsupport::write_file(dir + "/x.mov", movfile::atom("mdat", movtest::zeros(16))));
    EXPECT_FALSE(create_mov_info((dir + "/x.mov").c_str(), nullptr));
}

struct CommandCase {
    const char* fixture;
    bool moves;  // the movie atom has to go behind the media data first
};

class MovMetaCommands : public ::testing::TestWithParam<CommandCase> {
protected:
    // A copy of the case's fixture in a directory of its own, and what the
    // commands must leave as it is.
    void copy_fixture(const std::string& dir_prefix) {
        // Each instance copies its fixture into a directory named from the prefix and the fixture,
        // so no two cases share a file. The packet checksums and the mdat offset are recorded
        // before any command runs.
        path = testsupport::scratch_copy(GetParam().fixture, testsupport::scratch_dir(dir_prefix + GetParam().fixture));
        md5_before = framemd5(path);
        mdat_before = mdat_offset(path);
    }
    std::string path;
    std::string md5_before;
    long long mdat_before = 0;
};

TEST_P(MovMetaCommands, SavedValuesShowInMediainfoAndMediaIsUntouched) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    const CommandCase c = GetParam();
    copy_fixture("mov_meta_");
    const size_t length_before = testsupport::read_file(path).size();

    MetaSession session(path);
    ASSERT_TRUE(session.opened());
    orvex_mov_meta& meta = session.meta;
    auto command = [&](uint32_t id) { return session.command(id); };
    if (c.moves) {
        // 18 + 32 + 12 + 10 = 72 bytes is the growth the adds below need. The faststart copy must
        // have less than that, so the move is what makes room for them.
        ASSERT_LT(meta.free, 18 + 32 + 12 + 10);
        ASSERT_EQ(command(orvex_mov_move_moov), 0);
        EXPECT_EQ(meta.free, orvex_mov_free_unlimited);
    }
    // Each command must leave the counter at zero or above. pasp is removed and then added back.
    for (uint32_t id : {orvex_mov_remove_fiel, orvex_mov_add_fiel, orvex_mov_add_colr, orvex_mov_add_mdcv,
                        orvex_mov_add_clli, orvex_mov_remove_pasp, orvex_mov_add_pasp}) {
        ASSERT_EQ(command(id), 0);
        ASSERT_GE(meta.free, 0);
    }
    // Reading again makes meta show the atoms the commands put in place.
    ASSERT_EQ(session.read(), 0);
    ASSERT_TRUE(meta.nclc.present && meta.fiel.present && meta.mdcv.present && meta.clli.present && meta.pasp.present);
    // mediainfo reports these nclc values below as BT.2020 primaries, PQ transfer and BT.2020
    // non-constant matrix. pasp 4:3 shows as 1.333, and clli as 1000 and 400 cd/m2.
    meta.nclc = {1, 9, 16, 9};
    meta.fiel = {1, 2, 9};
    meta.pasp = {1, 4, 3};
    meta.clli = {1, 1000, 400};
    ASSERT_EQ(session.store(), 0);
    ASSERT_EQ(session.save(), 0);

    // The mdat header stays where it was in all three layouts.
    EXPECT_EQ(mdat_offset(path), mdat_before);
    // Only the free-atom layout is checked for an unchanged length; a file whose movie atom is
    // last may grow.
    if (!c.moves && std::string(c.fixture) != "prores_hq_moov_end.mov") {
        EXPECT_EQ(testsupport::read_file(path).size(), length_before);
    }
    // Unchanged packet checksums and a clean decode show the media was left alone.
    EXPECT_EQ(framemd5(path), md5_before);
    media::expect_clean_decode(path, 60);

    auto mi = run("mediainfo --Output=JSON " + shell_quote(path), 60);
    ASSERT_EQ(mi.status, 0);
    std::map<std::string, std::string> video;
    for (auto& t : objects(mi.out, "track"))
        if (t["@type"] == "Video") video = t;
    // mediainfo names the container's colour values beside the stream's.
    auto value = [&](const std::string& key) {
        return video.count(key + "_Original") ? video[key + "_Original"] : video[key];
    };
    EXPECT_EQ(value("colour_primaries"), "BT.2020");
    EXPECT_EQ(value("transfer_characteristics"), "PQ");
    EXPECT_EQ(value("matrix_coefficients"), "BT.2020 non-constant");
    EXPECT_EQ(video["ScanType"], "Interlaced");
    EXPECT_EQ(video["PixelAspectRatio"], "1.333");
    EXPECT_EQ(video["MaxCLL"], "1000 cd/m2");
    EXPECT_EQ(video["MaxFALL"], "400 cd/m2");
    // The mastering display values are the ones the add command wrote, since this test never sets
    // them.
    EXPECT_EQ(video["MasteringDisplay_ColorPrimaries"], "Display P3");
    EXPECT_NE(video["MasteringDisplay_Luminance"].find("max: 1000"), std::string::npos);

    // The saved file reads back with the same values.
    MetaSession again(path);
    ASSERT_TRUE(again.opened());
    const orvex_mov_meta& back = again.meta;
    EXPECT_EQ(back.nclc.primaries, 9u);
    EXPECT_EQ(back.fiel.detail, 9u);
    EXPECT_EQ(back.pasp.h_spacing, 4u);
    EXPECT_EQ(back.pasp.v_spacing, 3u);
    // After reopening, the counter is unlimited when the movie atom is last, and otherwise equals
    // what the commands left.
    EXPECT_EQ(back.free, c.moves || std::string(c.fixture) == "prores_hq_moov_end.mov" ? orvex_mov_free_unlimited
                                                                                         : meta.free);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovMetaCommands,
                         ::testing::Values(CommandCase{"prores_std_free.mov", false},
                                           CommandCase{"prores_lt_faststart.mov", true},
                                           CommandCase{"prores_hq_moov_end.mov", false}),
                         [](const auto& info) {
                             // Each test name uses the fixture name up to its first dot.
                             std::string n = info.param.fixture;
                             return n.substr(0, n.find('.'));
                         });

class MovTimecodeTrack : public ::testing::TestWithParam<const char*> {};

// The new track's sample is on disk when the command returns, so a start
// written into it (as the metadata editor does) survives the final save.
TEST_P(MovTimecodeTrack, ToolsReadTheNewTrackWithItsStart) {
    REQUIRE_TOOL("ffprobe");
    REQUIRE_TOOL("mediainfo");
    const std::string dir = testsupport::scratch_dir(std::string("mov_tc_") + GetParam());
    const std::string path = testsupport::scratch_copy(GetParam(), dir);
    const std::string video_md5 = framemd5(path, "0:v");
    const long long mdat_before = mdat_offset(path);
    MetaSession session(path);
    ASSERT_TRUE(session.opened());
    MOVInfo* info = session.info.get();
    // The new track gets the next index, which equals the old track count.
    const unsigned track = info->tracks();
    ASSERT_EQ(session.command(orvex_mov_add_timecode_track), 0);
    ASSERT_EQ(info->tracks(), track + 1);
    orvex_track_info t;
    info->track_info(track, &t);
    ASSERT_EQ(t.kind, orvex_track_timecode);
    auto* tc = static_cast<orvex_timecode_info*>(t.info);
    EXPECT_EQ(tc->start_frame, 0u);
    EXPECT_EQ(tc->timebase, 25u);
    EXPECT_EQ(tc->reel_language, 0xFFFF);

    // A nonzero sample offset means the new sample has a chunk offset, and the length check below
    // shows the sample is already in the file.
    const uint64_t at = info->file_model()->sample_offset(track, 0, 1);
    ASSERT_NE(at, 0u);
    ASSERT_GE(testsupport::read_file(path).size(), at + 4) << "the sample must be on disk";
    {
        FILE* f = std::fopen(path.c_str(), "rb+");
        ASSERT_NE(f, nullptr);
        const unsigned char start[4] = {0x00, 0x01, 0x5F, 0x90};  // 90000 = 01:00:00:00 at 25 fps
        // The start is written in place, around the model, at the sample's offset.
        fseeko(f, static_cast<off_t>(at), SEEK_SET);
        ASSERT_EQ(std::fwrite(start, 1, 4, f), 4u);
        std::fclose(f);
    }
    // The save must keep the start patched into the sample.
    ASSERT_EQ(session.save(), 0);

    EXPECT_EQ(mdat_offset(path), mdat_before);
    // Only the video stream is compared, because the new track adds a stream.
    EXPECT_EQ(framemd5(path, "0:v"), video_md5);
    auto probe = run("ffprobe -v error -show_streams -of json " + shell_quote(path), 60);
    auto streams = objects(probe.out, "streams");
    ASSERT_EQ(streams.size(), track + 1);
    EXPECT_EQ(streams[track]["codec_tag_string"], "tmcd");
    EXPECT_EQ(streams[track]["timecode"], "01:00:00:00");
    auto mi = run("mediainfo --Output=JSON " + shell_quote(path), 60);
    bool found = false;
    for (auto& o : objects(mi.out, "track"))
        if (o["@type"] == "Other" && o["Type"] == "Time code") {
            found = true;
            EXPECT_EQ(o["TimeCode_FirstFrame"], "01:00:00:00");
        }
    EXPECT_TRUE(found);
    std::shared_ptr<MOVInfo> again = create_mov_info(path.c_str(), nullptr);
    ASSERT_TRUE(again);
    again->track_info(track, &t);
    // Reopening reads the patched start, 90000.
    EXPECT_EQ(static_cast<orvex_timecode_info*>(t.info)->start_frame, 90000u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovTimecodeTrack,
                         ::testing::Values("prores_std_free.mov", "prores_hq_moov_end.mov"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// Regression: the track takes its whole 520 bytes or is not added.
TEST(MovTimecodeTrack, NeedsTheWholeTrackSizeInFrontOfTheMediaData) {
    // A free atom of 527 offers 519 bytes, one short of the 520-byte track, so the command fails
    // with orvex_mov_no_room, adds no track and leaves the file unchanged. A free atom of 528
    // offers exactly 520, and the counter drops to 0.
    for (int free_size : {527, 528}) {
        SCOPED_TRACE(free_size);
        movfile::FileShape shape;
        shape.layout = {"ftyp", "moov", "free:" + std::to_string(free_size), "mdat"};
        movfile::Built built = movfile::build(shape);
        std::string path = testsupport::scratch_dir("mov_tc_room_" + std::to_string(free_size)) + "/f.mov";
        ASSERT_TRUE(testsupport::write_file(path, built.bytes));
        MOVInfo info(nullptr);
        ASSERT_TRUE(info.open(path.c_str()));
        orvex_mov_meta meta{};
        orvex_property read{orvex_prop_mov_meta, &meta};
        // The read fills meta.free before the command runs.
        info.get_property(&read);
        orvex_property add{orvex_mov_add_timecode_track, &meta};
        if (free_size == 527) {
            EXPECT_EQ(info.set_property(&add), orvex_mov_no_room);
            EXPECT_EQ(info.tracks(), 1u);
            EXPECT_EQ(meta.free, 519);
            EXPECT_EQ(testsupport::read_file(path), built.bytes);
        } else {
            EXPECT_EQ(info.set_property(&add), 0);
            EXPECT_EQ(info.tracks(), 2u);
            EXPECT_EQ(meta.free, 0);
            // When the track fits, the mdat header stays at its offset.
            EXPECT_EQ(movfile::atom_offset(testsupport::read_file(path), "mdat"),
                      movfile::atom_offset(built.bytes, "mdat"));
        }
    }
}

// Every add and remove command, each followed by a save, on the three
// layouts: the packets never change and the files keep decoding.
TEST_P(MovMetaCommands, EveryCommandKeepsTheMediaBytes) {
    REQUIRE_TOOL("ffmpeg");
    const CommandCase c = GetParam();
    copy_fixture("mov_meta_all_");
    MetaSession session(path);
    ASSERT_TRUE(session.opened());
    orvex_mov_meta& meta = session.meta;
    auto command = [&](uint32_t id) { return session.command(id); };
    if (c.moves) {
        ASSERT_EQ(command(orvex_mov_move_moov), 0);
    }
    // The clap command is given these aperture values through meta.
    meta.clap.width_num = 300;
    meta.clap.height_num = 160;
    // Each pair adds an atom, saves, reads back and checks mdat, then removes the atom and saves
    // again, so every add and every remove goes through a save.
    const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
        {orvex_mov_add_colr, orvex_mov_remove_colr}, {orvex_mov_add_gama, orvex_mov_remove_gama},
        {orvex_mov_add_clap, orvex_mov_remove_clap}, {orvex_mov_add_clli, orvex_mov_remove_clli},
        {orvex_mov_add_mdcv, orvex_mov_remove_mdcv}, {orvex_mov_add_adhr, orvex_mov_remove_adhr},
        {orvex_mov_add_aclr, orvex_mov_remove_aclr}, {orvex_mov_add_aprg, orvex_mov_remove_aprg},
        {orvex_mov_add_pasp, orvex_mov_remove_pasp}, {orvex_mov_add_fiel, orvex_mov_remove_fiel}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first);
        ASSERT_EQ(command(pair.first), 0);
        ASSERT_EQ(session.save(), 0);
        // Reading back keeps meta in step with the saved file before the removal.
        ASSERT_EQ(session.read(), 0);
        EXPECT_EQ(mdat_offset(path), mdat_before);
        ASSERT_EQ(command(pair.second), 0);
        ASSERT_EQ(session.save(), 0);
    }
    ASSERT_EQ(session.read(), 0);
    // After all the pairs none of these eight atoms remains; pasp and fiel are not part of this
    // check.
    EXPECT_FALSE(meta.nclc.present || meta.gama.present || meta.clap.present || meta.clli.present ||
                 meta.mdcv.present || meta.adhr.present || meta.aclr.present || meta.aprg.present);
    EXPECT_EQ(mdat_offset(path), mdat_before);
    EXPECT_EQ(framemd5(path), md5_before);
    media::expect_clean_decode(path, 60);
}

TEST(MovMetaCommands, ReelNameAndDropFlagAreSavedAndReadByFfprobe) {
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("mov_meta_reel");
    const std::string path = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    const std::string md5_before = framemd5(path);
    MetaSession session(path);
    ASSERT_TRUE(session.opened());
    // This fixture's counter is unlimited, and the reel atom costs 12 bytes.
    ASSERT_EQ(session.command(orvex_mov_add_reel), 0);
    EXPECT_EQ(session.meta.free, orvex_mov_free_unlimited - 12);
    // A zeroed timecode record that carries a reel name, a drop flag of 0 and a reel language of
    // 0.
    auto tc = std::make_unique<orvex_timecode_info>();
    std::memset(tc.get(), 0, sizeof(*tc));
    tc->drop = 0;
    tc->reel_language = 0;
    std::strcpy(tc->reel_name, "A001_C002");
    orvex_property set{orvex_mov_set_timecode, tc.get()};
    // No save is called: ffprobe reads the file right after this set, so the set must already have
    // written the change.
    ASSERT_EQ(session.info->set_property(&set), 0);
    auto probe = run("ffprobe -v error -show_streams -of json " + shell_quote(path), 60);
    auto streams = objects(probe.out, "streams");
    // Three streams, with the timecode track third at index 2.
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[2]["reel_name"], "A001_C002");
    EXPECT_EQ(streams[2]["timecode"], "01:00:00:00");
    EXPECT_EQ(framemd5(path), md5_before);
    std::shared_ptr<MOVInfo> again = create_mov_info(path.c_str(), nullptr);
    orvex_track_info t;
    again->track_info(2, &t);
    // Reopening reads back the reel name and the language 0.
    EXPECT_STREQ(static_cast<orvex_timecode_info*>(t.info)->reel_name, "A001_C002");
    EXPECT_EQ(static_cast<orvex_timecode_info*>(t.info)->reel_language, 0);
}
