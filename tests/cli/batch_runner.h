// Runs the clipmend program as a real process for the batch-mode tests.
#pragma once

#include "support/test_support.h"

#include <cstdint>
#include <string>

inline std::string clipmend() { return std::string(CLIPMEND_BINARY_DIR) + "/app/clipmend"; }

// Runs the program in `dir` (it writes log.txt there) with no display,
// the job given as its one argument; `as_user` may prefix the program.
inline testsupport::RunResult batch(const std::string& dir, const std::string& argument,
                                    const std::string& as_user = "") {
    return testsupport::run("cd " + testsupport::shell_quote(dir) + " && env -u DISPLAY " + as_user + clipmend() +
                                " " + testsupport::shell_quote(argument),
                            120);
}

// A metadata job on `file`; `sections` are the JSON members after the path
// ("nclc": {...}, ...), or empty.
inline std::string meta_job(const std::string& file, const std::string& sections) {
    return R"({"processor": "mov_meta", "params": {"video_file": ")" + file + "\"" +
           (sections.empty() ? "" : ", " + sections) + "}}";
}

// A file-to-file job: `duration` frames from `src_in` of `src` onto
// `dst_in` of `dst`; `extra` adds members (", \"name\": value").
inline std::string f2f_job(const std::string& src, const std::string& dst, int src_in = 0, int dst_in = 0,
                           int duration = 1, const std::string& extra = "") {
    return R"({"processor": "f2f", "params": {"src_file": ")" + src + R"(", "dst_file": ")" + dst +
           R"(", "src_in_frame": )" + std::to_string(src_in) + R"(, "dst_in_frame": )" + std::to_string(dst_in) +
           R"(, "duration": )" + std::to_string(duration) + extra + "}}";
}

// A 25 fps ProRes file of `frames` pictures of `size` (WxH) whose free atom
// leaves exactly `room` bytes for the movie atom to grow, made with ffmpeg.
inline std::string file_with_room(const std::string& dir, const std::string& name, int room,
                                  const std::string& size = "320x180", int frames = 4) {
    const std::string measure = dir + "/measure.mov";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + size + ":r=25 -frames:v " +
                             std::to_string(frames) + " -c:v prores_ks -profile:v 1 ";
    testsupport::run(make + "-movflags +faststart " + testsupport::shell_quote(measure));
    auto bytes = testsupport::read_file(measure);
    // ftyp, then moov: its size decides how much to reserve.
    size_t moov_at = (size_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    uint32_t moov = (uint32_t(bytes[moov_at]) << 24) | (bytes[moov_at + 1] << 16) | (bytes[moov_at + 2] << 8) |
                    bytes[moov_at + 3];
    const std::string out = dir + "/" + name;
    testsupport::run(make + "-moov_size " + std::to_string(moov + room + 8) + " " + testsupport::shell_quote(out));
    return out;
}

// ffmpeg's framemd5 table of the stored video frames, a line of timing,
// size and hash each: equal only while no frame's bytes or timing change.
inline std::string framemd5_table(const std::string& file) {
    return testsupport::run("ffmpeg -nostdin -v error -i " + testsupport::shell_quote(file) +
                            " -map 0:v -c copy -f framemd5 - | grep -v '^#'")
        .out;
}
