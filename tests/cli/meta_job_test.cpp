/*
 * Runs metadata jobs through the batch runner on copies of ProRes movie fixtures and checks the
 * outcome with mediainfo, ffmpeg, ffprobe and the project's probe tool. Each test takes a hash or
 * a frame checksum table first, runs the job, then checks the new tags and that the media data is
 * unchanged. When a job does not fit and the headers may not move, the file must be byte-for-byte
 * unchanged and the status 255. The helpers flatten mediainfo's JSON, walk the top-level atoms
 * from the raw bytes and read the probe's free counter.
 */
#include "batch_runner.h"
#include "support/test_support.h"

#include <picojson.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

using testsupport::run;
using testsupport::shell_quote;

// mediainfo's fields of the first track of each type, e.g. "Video.colour_primaries".
std::map<std::string, std::string> mediainfo(const std::string& file) {
    std::map<std::string, std::string> fields;
    auto r = run("mediainfo --Output=JSON " + shell_quote(file));
    picojson::value v;
    // picojson::parse returns an error text, so a non-empty result means the output was not JSON;
    // the empty map then makes every lookup below yield "".
    if (!picojson::parse(v, r.out).empty()) return fields;
    for (const auto& track : v.get("media").get("track").get<picojson::array>()) {
        std::string type = track.get("@type").to_str();
        for (const auto& kv : track.get<picojson::object>()) {
            std::string key = type + "." + kv.first;
            // Only the first track of a type sets a key, so a second Video track cannot overwrite
            // the first one's fields.
            if (!fields.count(key)) fields[key] = kv.second.to_str();
        }
    }
    return fields;
}

std::string decode_errors(const std::string& file) {
    // stderr is folded into the captured output, so an empty string means every frame decoded
    // without an error line.
    return run("ffmpeg -nostdin -v error -i " + shell_quote(file) + " -f null - 2>&1").out;
}

// Top-level atoms as "type:size" in file order.
std::vector<std::string> top_level(const std::string& file) {
    auto bytes = testsupport::read_file(file);
    std::vector<std::string> atoms;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        // Each atom starts with a big-endian 32-bit size, followed by its four-character type;
        // only the type is collected.
        uint64_t size = (uint64_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        // A size of 1 means the real size is the 64-bit value in bytes 8 to 15, right after the
        // type.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | bytes[at + 8 + i];
        }
        // A size of 0 means the atom runs to the end of the file, e.g. 20 bytes left at `at` gives
        // size 20 and ends the walk.
        if (size == 0) size = bytes.size() - at;
        atoms.push_back(std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4));
        // A size below 8 cannot cover the atom's own header, and adding it would never move past
        // the atom, so the walk stops.
        if (size < 8) break;
        at += size;
    }
    return atoms;
}

std::string free_counter(const std::string& file) {
    // Yields the probe's line such as "free=10\n", or "" when the probe prints no free line.
    auto r = run(testsupport::probe_path() + " info " + shell_quote(file) + " | grep '^free='");
    return r.out;
}

TEST(MetadataJob, ColourFieldGammaAndTimecodeInEveryLayout) {
    REQUIRE_TOOL("mediainfo");
    REQUIRE_TOOL("ffmpeg");
    std::string dir = testsupport::scratch_dir("meta_layouts");
    const std::string sections =
        R"("nclc": {"primaries": 9, "transfer": 16, "matrix": 9}, "gama": {"gamma": 2.4},
           "fiel": {"order": 1}, "timecode": {"tc": "01:00:00:00"})";
    // The third fixture has no room in front of the media data, so its movie atom must end up
    // last; the other two must keep mdat at the same place in the atom list.
    for (const char* name : {"prores_std_free.mov", "prores_hq_moov_end.mov", "prores_lt_faststart.mov"}) {
        std::string file = testsupport::scratch_copy(name, dir);
        std::string md5 = framemd5_table(file);
        auto before = top_level(file);
        auto r = batch(dir, meta_job(file, sections));
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        EXPECT_EQ(r.out, "") << name;
        auto mi = mediainfo(file);
        EXPECT_EQ(mi["Video.colour_primaries"], "BT.2020") << name;
        EXPECT_EQ(mi["Video.transfer_characteristics"], "PQ") << name;
        EXPECT_EQ(mi["Video.matrix_coefficients"], "BT.2020 non-constant") << name;
        EXPECT_EQ(mi["Video.ScanOrder"], "TFF") << name;
        EXPECT_EQ(mi["Other.TimeCode_FirstFrame"], "01:00:00:00") << name;
        EXPECT_EQ(framemd5_table(file), md5) << name << ": media data changed";
        EXPECT_EQ(decode_errors(file), "") << name;
        auto probe = run(testsupport::probe_path() + " info " + shell_quote(file)).out;
        // Gamma is stored as 16.16 fixed point: 2.4 × 65536 = 157286.4, kept as 157286.
        EXPECT_NE(probe.find("gama.gamma=157286\n"), std::string::npos) << name << probe;
        auto after = top_level(file);
        if (std::string(name) == "prores_lt_faststart.mov") {
            EXPECT_EQ(after.back(), "moov") << "no room in front: the movie atom moved behind the media data";
        } else {
            EXPECT_EQ(std::find(after.begin(), after.end(), "mdat") - after.begin(),
                      std::find(before.begin(), before.end(), "mdat") - before.begin())
                << name;
        }
    }
}

TEST(MetadataJob, FieldOrdersAndRemovals) {
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_fields");
    struct Case { const char* sections; const char* scan_type; const char* scan_order; };
    // Order 0 reads as progressive with no scan order, 1 as top field first, 2 as bottom field
    // first.
    const Case cases[] = {
        {R"("fiel": {"order": 0})", "Progressive", ""},
        {R"("fiel": {"order": 1})", "Interlaced", "TFF"},
        {R"("fiel": {"order": 2})", "Interlaced", "BFF"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's field atom from affecting the next.
        std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
        auto r = batch(dir, meta_job(file, c.sections));
        ASSERT_EQ(r.status, 0) << r.out;
        auto mi = mediainfo(file);
        EXPECT_EQ(mi["Video.ScanType"], c.scan_type) << c.sections;
        EXPECT_EQ(mi["Video.ScanOrder"], c.scan_order) << c.sections;
    }
    // Adding and then removing the colour atom leaves no colour behind.
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    ASSERT_EQ(batch(dir, meta_job(file, R"("nclc": {"primaries": 1, "transfer": 1, "matrix": 1})")).status, 0);
    EXPECT_EQ(mediainfo(file)["Video.colour_primaries"], "BT.709");
    ASSERT_EQ(batch(dir, meta_job(file, R"("nclc": {"in_file": false})")).status, 0);
    // With the atom gone mediainfo has no such field, and operator[] then yields "".
    EXPECT_EQ(mediainfo(file)["Video.colour_primaries"], "");
}

TEST(MetadataJob, DropFrameTimecodeAt2997) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_drop");
    std::string file = testsupport::scratch_copy("prores_proxy_pcm_tc.mov", dir);
    // Both video and audio are stream-copied and hashed; lines starting with '#' are dropped so
    // that only the per-packet lines are compared.
    std::string all_md5 = run("ffmpeg -nostdin -v error -i " + shell_quote(file) +
                              " -map 0:v -map 0:a -c copy -f framemd5 - | grep -v '^#'").out;
    auto r = batch(dir, meta_job(file, R"("timecode": {"tc": "00:59:59;28", "drop_flag": true})"));
    ASSERT_EQ(r.status, 0) << r.out;
    auto tc = run("ffprobe -v error -show_entries stream_tags=timecode -of csv=p=0 " + shell_quote(file)).out;
    // The semicolon before the frames is the drop-frame separator, so its presence shows the flag
    // was kept at 29.97.
    EXPECT_NE(tc.find("00:59:59;28"), std::string::npos) << tc;
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shell_quote(file) +
                  " -map 0:v -map 0:a -c copy -f framemd5 - | grep -v '^#'").out,
              all_md5)
        << "video and sound untouched";
    EXPECT_EQ(decode_errors(file), "");
}

TEST(MetadataJob, NoRoomAndNoMoveLeavesTheFileAlone) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_no_room");
    std::string file = file_with_room(dir, "tight.mov", 10);
    ASSERT_EQ(free_counter(file), "free=10\n");
    std::string sha = testsupport::sha256(file);
    // The colour atom takes 18 bytes, more than the 10 free, and the headers may not move: one
    // line names the atom, one names the file, and nothing is written.
    auto r = batch(dir, meta_job(file, R"("headers_to_the_end": false, "nclc": {"primaries": 9}, "gama": {})"));
    EXPECT_EQ(r.out, "Not Enough space to add NCLC atom\n" + file + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testsupport::sha256(file), sha);

    // Room for the colour atom but not for the gamma atom after it: nothing
    // of the job is applied.
    std::string second = file_with_room(dir, "tight2.mov", 20);
    // 20 free bytes fit the colour atom (18) but leave 2 for the gamma atom (12); the job is
    // applied whole or not at all, so the hash stays.
    sha = testsupport::sha256(second);
    r = batch(dir, meta_job(second, R"("headers_to_the_end": false, "nclc": {"primaries": 9}, "gama": {})"));
    EXPECT_EQ(r.out, "Not Enough space to add GAMA atom\n" + second + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n");
    EXPECT_EQ(testsupport::sha256(second), sha);

    // The field atom is the third addition: the first two fit, the third
    // does not, and none is made.
    std::string third = file_with_room(dir, "tight3.mov", 20);
    // Removing the field atom (10 bytes) gives its room back: 20 + 10 = 30 free.
    ASSERT_EQ(batch(dir, meta_job(third, R"("headers_to_the_end": false, "fiel": {"in_file": false})")).status, 0);
    ASSERT_EQ(free_counter(third), "free=30\n");
    sha = testsupport::sha256(third);
    // Colour (18) and gamma (12) fill the 30 bytes exactly, so the field atom added third has no
    // room left.
    r = batch(dir, meta_job(third, R"("headers_to_the_end": false, "nclc": {}, "gama": {}, "fiel": {"order": 1})"));
    EXPECT_EQ(r.out, "Not Enough space to add FIEL atom\n" + third + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testsupport::sha256(third), sha);

    // Allowed to move: the movie atom goes behind the media data and the edit lands.
    std::string md5 = framemd5_table(file);
    // Without "headers_to_the_end": false the movie atom may move, so the same 10-byte file now
    // takes the edit.
    r = batch(dir, meta_job(file, R"("nclc": {"primaries": 9})"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(top_level(file).back(), "moov");
    EXPECT_EQ(mediainfo(file)["Video.colour_primaries"], "BT.2020");
    EXPECT_EQ(framemd5_table(file), md5);
    EXPECT_EQ(decode_errors(file), "");
}

TEST(MetadataJob, TimecodeTrackNeedsItsFullRoom) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("mediainfo");
    std::string dir = testsupport::scratch_dir("meta_tc_room");
    struct Case { int room; bool fits; };
    // The timecode track needs 520 bytes: 519 is one short and 517 three short, and both must be
    // refused.
    for (const Case& c : {Case{517, false}, Case{519, false}, Case{520, true}}) {
        std::string file = file_with_room(dir, "room" + std::to_string(c.room) + ".mov", c.room);
        ASSERT_EQ(free_counter(file), "free=" + std::to_string(c.room) + "\n");
        std::string sha = testsupport::sha256(file);
        std::string md5 = framemd5_table(file);
        // Moving the headers is forbidden, so a shortfall must be refused rather than solved by
        // relocating the movie atom.
        auto r = batch(dir, meta_job(file, R"("headers_to_the_end": false, "timecode": {"tc": "10:00:00:00"})"));
        if (c.fits) {
            EXPECT_EQ(r.status, 0) << c.room << ": " << r.out;
            EXPECT_EQ(mediainfo(file)["Other.TimeCode_FirstFrame"], "10:00:00:00");
            EXPECT_EQ(framemd5_table(file), md5);
            EXPECT_EQ(decode_errors(file), "");
        } else {
            EXPECT_EQ(r.out, "Not Enough space to add Timecode track\n" + file + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n") << c.room;
            EXPECT_EQ(testsupport::sha256(file), sha) << c.room;
        }
    }
}

TEST(MetadataJob, ReelNamesCountTheirUtf8Bytes) {
    REQUIRE_TOOL("ffprobe");
    std::string dir = testsupport::scratch_dir("meta_reel");
    const std::string reel = "B\xC3\xA4nd-\xC3\x84\x31";  // 9 bytes, 7 characters
    // The timecode track (520) and the reel name (15 + 9) need 544 bytes.
    for (int room : {543, 544}) {
        // The room is part of the file name, so each size gets its own file in the shared folder.
        std::string file = file_with_room(dir, "reel" + std::to_string(room) + ".mov", room);
        std::string sha = testsupport::sha256(file);
        // The reel bytes are spliced into the JSON unescaped; none of them needs escaping.
        auto r = batch(dir, meta_job(file, R"("headers_to_the_end": false, "timecode": {"tc": "01:00:00:00", "reel": {"reel": ")" +
                                               reel + R"("}})"));
        // 543 is one byte short of the 544 needed, which shows the reel is counted in bytes, not
        // in its 7 characters.
        if (room == 543) {
            EXPECT_EQ(r.out, "Not Enough space to add REEL\n" + file + ": no room in front of the media data and \"headers_to_the_end\" is false (true moves the movie atom behind the media data)\n");
            EXPECT_EQ(testsupport::sha256(file), sha);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            auto tags = run("ffprobe -v error -show_entries stream_tags -of default " + shell_quote(file)).out;
            // The raw UTF-8 bytes must come back unchanged among ffprobe's tags.
            EXPECT_NE(tags.find(reel), std::string::npos) << tags;
            EXPECT_EQ(decode_errors(file), "");
        }
    }
}

}  // namespace

namespace {

// Root writes anything, so the job runs as an unprivileged user on a file
// it may read but not write.
TEST(MetadataJob, ReadOnlyFileIsReportedNotPatched) {
    std::string dir = testsupport::scratch_dir("meta_read_only");
    std::string file = testsupport::scratch_copy("prores_std_free.mov", dir);
    // The returned prefix makes batch run the job as a user that may read the file but not write
    // it.
    const std::string as_user = testsupport::read_only_for(dir, file);
    std::string sha = testsupport::sha256(file);
    auto r = batch(dir, meta_job(file, R"("nclc": {"primaries": 9})"), as_user);
    // 126 and 127 are the shell's cannot-execute and not-found statuses, taken here as the user
    // switch failing, not as the job's result.
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
    // Two lines, the fixed message and then the file named as read-only, with status 255 and an
    // unchanged hash.
    EXPECT_EQ(r.out, "Video file is read-only\n" + file + ": read-only\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testsupport::sha256(file), sha);
}

}  // namespace
