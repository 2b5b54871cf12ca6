// Runs the clipmend program as a real process for the batch-mode tests.
#pragma once

#include "support/test_support.h"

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
